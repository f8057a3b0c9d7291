package lab.velk.testscanner;

import java.io.File;
import java.io.IOException;
import java.lang.annotation.Annotation;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.Enumeration;
import java.util.List;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Lists the JUnit 4 test methods of compiled test classes, with the points of
 * their {@code Points} annotations, without running them. The sources say
 * which classes to look at: a .java file names one top-level class (its
 * package declaration and file name), a .jar file all the classes inside.
 * The classes themselves are loaded from the class path.
 */
public final class TestScanner {
    private static final Pattern PACKAGE =
            Pattern.compile("^\\s*package\\s+([\\w.]+)\\s*;", Pattern.MULTILINE);

    private final List<File> sources = new ArrayList<>();
    private String classPath = "";

    /** Entries separated by the platform's path separator or by ";". */
    public void setClassPath(String classPath) {
        this.classPath = classPath;
    }

    public void addSource(File source) {
        sources.add(source);
    }

    public void clearSources() {
        sources.clear();
    }

    public List<TestMethod> findTests() throws IOException, ClassNotFoundException {
        List<TestMethod> found = new ArrayList<>();
        try (URLClassLoader loader = new URLClassLoader(classPathUrls(), TestScanner.class.getClassLoader())) {
            for (File source : sources) {
                for (String className : classNamesOf(source)) {
                    Class<?> cls;
                    try {
                        cls = Class.forName(className, false, loader);
                    } catch (ClassNotFoundException | LinkageError e) {
                        if (source.getName().endsWith(".jar")) {
                            continue;  // a library's class whose dependencies are elsewhere
                        }
                        throw e;
                    }
                    addTests(cls, found);
                }
            }
        }
        return found;
    }

    private URL[] classPathUrls() throws MalformedURLException {
        List<URL> urls = new ArrayList<>();
        for (String entry : classPath.split("[;" + Pattern.quote(File.pathSeparator) + "]")) {
            if (!entry.isEmpty()) {
                urls.add(new File(entry).toURI().toURL());
            }
        }
        return urls.toArray(new URL[0]);
    }

    private static List<String> classNamesOf(File source) throws IOException {
        List<String> names = new ArrayList<>();
        String fileName = source.getName();
        if (source.isDirectory()) {
            return names;
        }
        if (fileName.endsWith(".java")) {
            String text = new String(Files.readAllBytes(source.toPath()), StandardCharsets.UTF_8);
            String simple = fileName.substring(0, fileName.length() - ".java".length());
            Matcher m = PACKAGE.matcher(text);
            names.add(m.find() ? m.group(1) + "." + simple : simple);
        } else if (fileName.endsWith(".jar")) {
            try (JarFile jar = new JarFile(source)) {
                Enumeration<JarEntry> entries = jar.entries();
                while (entries.hasMoreElements()) {
                    String entry = entries.nextElement().getName();
                    if (entry.endsWith(".class") && !entry.contains("$") && !entry.endsWith("module-info.class")) {
                        names.add(entry.substring(0, entry.length() - ".class".length()).replace('/', '.'));
                    }
                }
            }
        }
        return names;
    }

    private static void addTests(Class<?> cls, List<TestMethod> found) {
        if (Modifier.isAbstract(cls.getModifiers()) || cls.isInterface()) {
            return;
        }
        List<String> classPoints = pointsOf(cls.getAnnotations());
        Method[] methods = cls.getMethods();
        // Reflection gives no stable order; the source order is not known here.
        Arrays.sort(methods, Comparator.comparing(Method::getName));
        for (Method method : methods) {
            if (!hasAnnotation(method.getAnnotations(), "org.junit.Test")) {
                continue;
            }
            List<String> points = new ArrayList<>(classPoints);
            points.addAll(pointsOf(method.getAnnotations()));
            found.add(new TestMethod(cls.getName(), method.getName(), points));
        }
    }

    private static boolean hasAnnotation(Annotation[] annotations, String name) {
        for (Annotation a : annotations) {
            if (a.annotationType().getName().equals(name)) {
                return true;
            }
        }
        return false;
    }

    /** Read by name: the exercise may carry its own copy of the annotation. */
    static List<String> pointsOf(Annotation[] annotations) {
        List<String> points = new ArrayList<>();
        for (Annotation a : annotations) {
            if (!a.annotationType().getName().equals("lab.velk.Points")) {
                continue;
            }
            try {
                Object value = a.annotationType().getMethod("value").invoke(a);
                for (String point : String.valueOf(value).trim().split("\\s+")) {
                    if (!point.isEmpty()) {
                        points.add(point);
                    }
                }
            } catch (ReflectiveOperationException e) {
                throw new IllegalStateException("unreadable points annotation: " + e, e);
            }
        }
        return points;
    }
}
