// The C# test runner that velk carries and starts as
// `dotnet Skelvo.CSharp.Bootstrap.dll --run-tests` in an exercise directory.
//
// Discovery: the test projects are the *.csproj files in the directories
// `test` and `tests` of the exercise, directly or one directory down
// (test/X.csproj, test/X/X.csproj), taken in ordinal order of their paths.
// The student's projects under `src` are built as their references. An
// exercise without a test project gets an empty results list.
//
// Design: each test project goes through `dotnet test` of the SDK on the
// machine, which restores as the machine's NuGet configuration says, builds
// and runs the xUnit tests; its output goes straight to ours. Its TRX log
// (in a temporary directory) gives each test's outcome, assertion message
// and stack trace; the built test assembly, read as metadata only (nothing
// of the exercise is loaded into this process), gives the points. A points
// attribute is any attribute named `Points` or `PointsAttribute` whose one
// argument is a string of point names separated by white space; the points
// of a test are those of its class followed by those of its method, so an
// exercise declares points without any package of ours.
//
// Names: a test is named `Namespace.Class.Method` (nested classes joined
// with "+"), and a theory's case adds its arguments as xUnit shows them,
// `Namespace.Class.Method(a: 2, b: 3)`. Skipped tests are left out: they
// neither pass nor fail. Records are sorted by name.
//
// Exit: 0 once `.velk_test_results.json` is written, whether or not the
// tests passed. When a project yields no test log (its build failed, or the
// test platform could not start), nothing is written and the exit code is 1:
// the build's output on standard output and error is what the user needs.
// A run that ended badly after some tests (a crashed test host) with no
// failed test among them adds one failed record for the project, so that a
// crash never passes for success.

using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Xml;

namespace Velk.CSharpRunner;

internal static class Program
{
    private const string ResultsFileName = ".velk_test_results.json";

    private static int Main(string[] args)
    {
        if (args.Length != 1 || args[0] != "--run-tests")
        {
            Console.Error.WriteLine("usage: dotnet Skelvo.CSharp.Bootstrap.dll --run-tests");
            return 2;
        }
        string exerciseDir = Directory.GetCurrentDirectory();
        string work = Directory.CreateTempSubdirectory("velk-csharp-").FullName;
        try
        {
            List<TestRecord>? records = RunAll(exerciseDir, work);
            if (records == null)
            {
                return 1;
            }
            ResultsFile.Write(Path.Combine(exerciseDir, ResultsFileName), records);
            return 0;
        }
        finally
        {
            try
            {
                Directory.Delete(work, true);
            }
            catch (IOException)
            {
                // A temporary directory left behind harms nothing.
            }
        }
    }

    private static List<TestRecord>? RunAll(string exerciseDir, string work)
    {
        var records = new List<TestRecord>();
        List<string> projects = FindTestProjects(exerciseDir);
        if (projects.Count == 0)
        {
            Console.WriteLine("No test project in test/ or tests/ of " + exerciseDir);
        }
        for (int i = 0; i < projects.Count; i++)
        {
            string trxName = $"tests{i}.trx";
            int exitCode = RunDotnetTest(exerciseDir, projects[i], work, trxName);
            string trx = Path.Combine(work, trxName);
            if (!File.Exists(trx))
            {
                Console.Error.WriteLine($"dotnet test of {projects[i]} ended with code {exitCode} and ran no tests");
                return null;
            }
            TestLog log;
            try
            {
                log = TestLog.Read(trx);
            }
            catch (XmlException e)
            {
                Console.Error.WriteLine($"The test log of {projects[i]} could not be read: {e.Message}");
                return null;
            }
            List<TestRecord> found = log.Records(new TestPoints());
            if (exitCode != 0 && found.All(r => r.Passed))
            {
                string[] why = (log.RunMessage ?? $"dotnet test ended with code {exitCode}").Split('\n');
                found.Add(new TestRecord(
                    Path.GetFileNameWithoutExtension(projects[i]) + " test run", false, why[0],
                    new List<string>(), why.Skip(1).Where(line => line.Trim().Length > 0).ToList()));
            }
            records.AddRange(found);
        }
        records.Sort((a, b) => string.CompareOrdinal(a.Name, b.Name));
        return records;
    }

    internal static List<string> FindTestProjects(string exerciseDir)
    {
        var projects = new List<string>();
        foreach (string name in new[] { "test", "tests" })
        {
            string dir = Path.Combine(exerciseDir, name);
            if (!Directory.Exists(dir))
            {
                continue;
            }
            projects.AddRange(Directory.EnumerateFiles(dir, "*.csproj"));
            foreach (string sub in Directory.EnumerateDirectories(dir))
            {
                projects.AddRange(Directory.EnumerateFiles(sub, "*.csproj"));
            }
        }
        projects.Sort(string.CompareOrdinal);
        return projects;
    }

    // The log's name goes into the logger's parameters, where ";" separates:
    // a plain name, placed in the results directory.
    private static int RunDotnetTest(string exerciseDir, string project, string work, string trxName)
    {
        var start = new ProcessStartInfo(DotnetHost())
        {
            UseShellExecute = false,
            WorkingDirectory = exerciseDir,
        };
        foreach (string arg in new[] {
            "test", project, "--nologo", "--results-directory", work, "--logger", "trx;LogFileName=" + trxName })
        {
            start.ArgumentList.Add(arg);
        }
        // Our own lines come before the child's on the shared streams.
        Console.Out.Flush();
        Console.Error.Flush();
        using Process child = Process.Start(start)
            ?? throw new InvalidOperationException("dotnet could not be started");
        child.WaitForExit();
        return child.ExitCode;
    }

    // The host that started this runner, so that the tests are built with the
    // same installation; "dotnet" from PATH when that cannot be told.
    private static string DotnetHost()
    {
        string? path = Environment.ProcessPath;
        if (path != null && Path.GetFileNameWithoutExtension(path) == "dotnet")
        {
            return path;
        }
        return "dotnet";
    }
}
