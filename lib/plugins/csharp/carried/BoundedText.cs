using System.Collections.Generic;
using System.Linq;
using System.Text;

namespace Velk.CSharpRunner;

/// Cuts a long text as velk cuts a test's message: the first and the last
/// bytes of its UTF-8 form, at whole characters, with one line between them
/// saying how many bytes were left out. velk keeps the first 8 MiB and the
/// last 1 MiB less 1 KiB; the last part here is 1 KiB shorter still, so that
/// a cut text, its left-out line included, fits within what velk keeps and is
/// never cut a second time. Without the cut, a huge assertion message would
/// be too long for the JSON writer and the run would end without results.
internal static class BoundedText
{
    public const long Head = 8L << 20;
    public const long Tail = (1L << 20) - 2048;

    public static string Text(string text, long head = Head, long tail = Tail)
    {
        // No character takes more than three bytes (a pair of surrogates
        // takes four for its two).
        if (3L * text.Length <= head + tail)
        {
            return text;
        }
        long total = 0;
        for (int i = 0; i < text.Length; i += CharsAt(text, i))
        {
            total += BytesAt(text, i);
        }
        if (total <= head + tail)
        {
            return text;
        }
        int headEnd = 0;
        long headBytes = 0;
        while (headEnd < text.Length && headBytes + BytesAt(text, headEnd) <= head)
        {
            headBytes += BytesAt(text, headEnd);
            headEnd += CharsAt(text, headEnd);
        }
        int tailStart = text.Length;
        long tailBytes = 0;
        while (tailStart > headEnd)
        {
            int start = StartBefore(text, tailStart);
            long bytes = BytesAt(text, start);
            if (tailBytes + bytes > tail)
            {
                break;
            }
            tailBytes += bytes;
            tailStart = start;
        }
        long leftOut = total - headBytes - tailBytes;
        var cut = new StringBuilder();
        cut.Append(text, 0, headEnd);
        if (headEnd > 0 && text[headEnd - 1] != '\n')
        {
            cut.Append('\n');
        }
        cut.Append(LeftOutLine(leftOut)).Append('\n');
        cut.Append(text, tailStart, text.Length - tailStart);
        return cut.ToString();
    }

    /// The lines cut as one text, joined with line feeds, and split again.
    public static List<string> Lines(List<string> lines, long head = Head, long tail = Tail)
    {
        string joined = string.Join("\n", lines);
        string cut = Text(joined, head, tail);
        return ReferenceEquals(cut, joined) ? lines : cut.Split('\n').ToList();
    }

    /// The line that stands where `count` bytes were left out, as velk writes it.
    public static string LeftOutLine(long count)
    {
        return $"[... {count} {(count == 1 ? "byte" : "bytes")} left out ...]";
    }

    private static bool IsPair(string text, int i)
    {
        return char.IsHighSurrogate(text[i]) && i + 1 < text.Length && char.IsLowSurrogate(text[i + 1]);
    }

    private static int CharsAt(string text, int i)
    {
        return IsPair(text, i) ? 2 : 1;
    }

    // A lone surrogate is written as U+FFFD, three bytes.
    private static long BytesAt(string text, int i)
    {
        char c = text[i];
        return c < 0x80 ? 1 : c < 0x800 ? 2 : IsPair(text, i) ? 4 : 3;
    }

    private static int StartBefore(string text, int end)
    {
        int start = end - 1;
        if (start > 0 && char.IsLowSurrogate(text[start]) && IsPair(text, start - 1))
        {
            start--;
        }
        return start;
    }
}
