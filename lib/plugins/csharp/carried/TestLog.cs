using System;
using System.Collections.Generic;
using System.Linq;
using System.Xml;
using System.Xml.Linq;

namespace Velk.CSharpRunner;

/// The TRX log that `dotnet test` writes: every test's outcome, message and
/// stack trace, and where its class and method are.
internal sealed class TestLog
{
    private static readonly XNamespace Trx = "http://microsoft.com/schemas/VisualStudio/TeamTest/2010";

    private readonly XDocument _document;

    private TestLog(XDocument document)
    {
        _document = document;
    }

    /// The log names tests after the exercise's code: no DTD is read from it.
    public static TestLog Read(string path)
    {
        var settings = new XmlReaderSettings { DtdProcessing = DtdProcessing.Prohibit, XmlResolver = null };
        using XmlReader reader = XmlReader.Create(path, settings);
        return new TestLog(XDocument.Load(reader));
    }

    /// The test platform's own messages (a crashed test host), when any.
    public string? RunMessage
    {
        get
        {
            string[] texts = _document.Descendants(Trx + "RunInfo")
                .Select(info => info.Element(Trx + "Text")?.Value.Trim() ?? "")
                .Where(text => text.Length > 0)
                .ToArray();
            return texts.Length == 0 ? null : string.Join("\n", texts);
        }
    }

    /// One record per test that ran; skipped tests are left out.
    public List<TestRecord> Records(TestPoints points)
    {
        var methods = new Dictionary<string, XElement>();
        foreach (XElement test in _document.Descendants(Trx + "UnitTest"))
        {
            XElement? method = test.Element(Trx + "TestMethod");
            string? id = test.Attribute("id")?.Value;
            if (method != null && id != null)
            {
                methods[id] = method;
            }
        }
        var records = new List<TestRecord>();
        foreach (XElement result in _document.Descendants(Trx + "UnitTestResult"))
        {
            string outcome = result.Attribute("outcome")?.Value ?? "";
            if (outcome == "NotExecuted")
            {
                continue;
            }
            string display = result.Attribute("testName")?.Value ?? "";
            string className = "";
            string methodName = "";
            string assembly = "";
            if (methods.TryGetValue(result.Attribute("testId")?.Value ?? "", out XElement? method))
            {
                className = method.Attribute("className")?.Value ?? "";
                methodName = method.Attribute("name")?.Value ?? "";
                assembly = method.Attribute("codeBase")?.Value ?? "";
            }
            XElement? error = result.Element(Trx + "Output")?.Element(Trx + "ErrorInfo");
            bool passed = outcome == "Passed";
            records.Add(new TestRecord(
                TestName(display, className, methodName),
                passed,
                passed ? "" : error?.Element(Trx + "Message")?.Value ?? "",
                points.Of(assembly, className, methodName),
                passed ? new List<string>() : Lines(error?.Element(Trx + "StackTrace")?.Value)));
        }
        return records;
    }

    // xUnit shows a test as Class.Method with a theory case's arguments after
    // it; a display name of the test's own keeps only those arguments.
    private static string TestName(string display, string className, string methodName)
    {
        if (className.Length == 0)
        {
            return display;
        }
        string name = className + "." + methodName;
        if (display.StartsWith(name, StringComparison.Ordinal))
        {
            return display;
        }
        int open = display.LastIndexOf('(');
        return open >= 0 && display.EndsWith(')') ? name + display.Substring(open) : name;
    }

    private static List<string> Lines(string? text)
    {
        if (text == null)
        {
            return new List<string>();
        }
        return text.Split('\n')
            .Select(line => line.TrimEnd('\r'))
            .Where(line => line.Trim().Length > 0)
            .ToList();
    }
}
