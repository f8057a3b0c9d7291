using System.Collections.Generic;
using System.IO;
using System.Text.Encodings.Web;
using System.Text.Json;

namespace Velk.CSharpRunner;

/// One test as velk reads it from the results file.
internal sealed record TestRecord(
    string Name, bool Passed, string Message, List<string> Points, List<string> ErrorStackTrace);

internal static class ResultsFile
{
    /// Writes the records as a JSON list beside the target and renames it
    /// over the target, so that no reader ever sees half a file.
    public static void Write(string path, List<TestRecord> records)
    {
        string partial = path + ".partial";
        using (FileStream stream = File.Create(partial))
        using (var json = new Utf8JsonWriter(stream, new JsonWriterOptions
        {
            Indented = true,
            // The file is read by velk, never shown in a web page.
            Encoder = JavaScriptEncoder.UnsafeRelaxedJsonEscaping,
        }))
        {
            json.WriteStartArray();
            foreach (TestRecord record in records)
            {
                json.WriteStartObject();
                json.WriteString("Name", record.Name);
                json.WriteBoolean("Passed", record.Passed);
                json.WriteString("Message", BoundedText.Text(record.Message));
                WriteStrings(json, "Points", record.Points);
                WriteStrings(json, "ErrorStackTrace", BoundedText.Lines(record.ErrorStackTrace));
                json.WriteEndObject();
            }
            json.WriteEndArray();
        }
        File.Move(partial, path, true);
    }

    private static void WriteStrings(Utf8JsonWriter json, string key, List<string> values)
    {
        json.WriteStartArray(key);
        foreach (string value in values)
        {
            json.WriteStringValue(value);
        }
        json.WriteEndArray();
    }
}
