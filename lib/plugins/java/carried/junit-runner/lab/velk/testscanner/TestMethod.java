package lab.velk.testscanner;

import java.util.List;

/** One test method found by the scanner; written out as JSON by its public fields. */
public final class TestMethod {
    public final String className;
    public final String methodName;
    public final List<String> points;

    public TestMethod(String className, String methodName, List<String> points) {
        this.className = className;
        this.methodName = methodName;
        this.points = points;
    }
}
