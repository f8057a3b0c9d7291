package lab.velk.testrunner;

import java.io.File;
import java.io.IOException;
import java.io.OutputStream;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;

import org.junit.runner.JUnitCore;
import org.junit.runner.Request;
import org.junit.runner.Result;
import org.junit.runner.notification.Failure;

/**
 * Runs the JUnit 4 test methods given as arguments, one at a time, each as
 * "package.Class.method{point,point}". After every change of state the whole
 * results file (system property velk.results_file, default "results.txt") is
 * written anew, so a run that dies part-way still tells which tests had
 * finished and which one was running.
 */
public final class Main {
    private Main() {}

    static final class Test {
        final String className;
        final String methodName;
        final List<String> points;
        String status = "NOTSTARTED";
        String message;
        Throwable exception;

        Test(String className, String methodName, List<String> points) {
            this.className = className;
            this.methodName = methodName;
            this.points = points;
        }
    }

    public static void main(String[] args) throws IOException {
        File results = new File(System.getProperty("velk.results_file", "results.txt"));
        List<Test> tests = new ArrayList<>();
        for (String arg : args) {
            tests.add(parse(arg));
        }
        write(results, tests);
        for (Test test : tests) {
            test.status = "RUNNING";
            write(results, tests);
            run(test);
            write(results, tests);
        }
        System.out.flush();
        System.err.flush();
        // Tests may leave threads of their own running.
        System.exit(0);
    }

    static Test parse(String arg) {
        String name = arg;
        List<String> points = new ArrayList<>();
        int brace = arg.indexOf('{');
        if (brace >= 0 && arg.endsWith("}")) {
            name = arg.substring(0, brace);
            for (String point : arg.substring(brace + 1, arg.length() - 1).split(",")) {
                if (!point.isEmpty()) {
                    points.add(point);
                }
            }
        }
        int dot = name.lastIndexOf('.');
        if (dot < 0) {
            return new Test("", name, points);
        }
        return new Test(name.substring(0, dot), name.substring(dot + 1), points);
    }

    private static void run(Test test) {
        Class<?> cls;
        try {
            cls = Class.forName(test.className);
        } catch (ClassNotFoundException | LinkageError e) {
            test.status = "FAILED";
            test.message = "Test class not found: " + test.className;
            test.exception = e;
            return;
        }
        Result result = new JUnitCore().run(Request.method(cls, test.methodName));
        if (result.wasSuccessful()) {
            test.status = "PASSED";
            return;
        }
        test.status = "FAILED";
        List<Failure> failures = result.getFailures();
        if (!failures.isEmpty()) {
            Failure failure = failures.get(0);
            test.message = failure.getMessage();
            test.exception = failure.getException();
        }
    }

    private static void write(File results, List<Test> tests) throws IOException {
        StringBuilder out = new StringBuilder("[");
        for (int i = 0; i < tests.size(); i++) {
            Test t = tests.get(i);
            if (i > 0) {
                out.append(',');
            }
            out.append("{\"className\":").append(quote(t.className));
            out.append(",\"methodName\":").append(quote(t.methodName));
            out.append(",\"pointNames\":[");
            for (int j = 0; j < t.points.size(); j++) {
                if (j > 0) {
                    out.append(',');
                }
                out.append(quote(t.points.get(j)));
            }
            out.append("],\"status\":\"").append(t.status).append('"');
            out.append(",\"message\":").append(quote(t.message));
            out.append(",\"exception\":");
            appendException(out, t.exception);
            out.append('}');
        }
        out.append("]\n");
        // Written beside the target and renamed over it: a reader never sees half a file.
        File dir = results.getAbsoluteFile().getParentFile();
        File partial = new File(dir, results.getName() + ".partial");
        try (OutputStream stream = Files.newOutputStream(partial.toPath());
                Writer writer = new OutputStreamWriter(stream, StandardCharsets.UTF_8)) {
            writer.write(out.toString());
        }
        Files.move(partial.toPath(), results.toPath(), StandardCopyOption.REPLACE_EXISTING);
    }

    private static void appendException(StringBuilder out, Throwable e) {
        if (e == null) {
            out.append("null");
            return;
        }
        String message = e.getMessage() == null ? e.getClass().getName() : e.getClass().getName() + ": " + e.getMessage();
        out.append("{\"message\":").append(quote(message)).append(",\"stackTrace\":[");
        StackTraceElement[] frames = e.getStackTrace();
        for (int i = 0; i < frames.length; i++) {
            StackTraceElement f = frames[i];
            if (i > 0) {
                out.append(',');
            }
            out.append("{\"declaringClass\":").append(quote(f.getClassName()));
            out.append(",\"fileName\":").append(quote(f.getFileName()));
            out.append(",\"lineNumber\":").append(f.getLineNumber());
            out.append(",\"methodName\":").append(quote(f.getMethodName())).append('}');
        }
        out.append("]}");
    }

    static String quote(String s) {
        if (s == null) {
            return "null";
        }
        StringBuilder out = new StringBuilder("\"");
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            switch (c) {
                case '"': out.append("\\\""); break;
                case '\\': out.append("\\\\"); break;
                case '\n': out.append("\\n"); break;
                case '\r': out.append("\\r"); break;
                case '\t': out.append("\\t"); break;
                default:
                    if (c < 0x20) {
                        out.append(String.format("\\u%04x", (int) c));
                    } else {
                        out.append(c);
                    }
            }
        }
        return out.append('"').toString();
    }
}
