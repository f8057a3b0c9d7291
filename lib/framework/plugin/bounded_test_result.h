#pragma once

#include <string>
#include <vector>

#include "framework/plugin/run_result.h"
#include "util/bounded_text.h"

namespace velk {

/// How much of a test's message and of its exception lines is kept: the
/// first 8 MiB and the last 1 MiB less 1 KiB. The KiB leaves room for the
/// left-out line and for a note added later (valgrind's), so that a cut text
/// stays within the 9 MiB of a default `TextBound` and printing it never cuts
/// it a second time, which would hide the true count behind a tiny one.
inline constexpr TextBound kTestTextBound{.head = size_t{8} << 20,
                                          .tail = (size_t{1} << 20) - 1024};

/// The lines cut as one text would be: joined with line feeds, bounded, and
/// split again. Unchanged when the joined text fits; otherwise the first
/// lines, the left-out line as a line of its own, and the last lines, with a
/// line at either cut kept in part.
[[nodiscard]] std::vector<std::string> bounded_lines(std::vector<std::string> lines,
                                                     TextBound bound);

/// The test with its message and its exception lines bounded, so that one
/// runaway test neither exhausts memory nor floods the terminal.
[[nodiscard]] TestResult bounded_test_result(TestResult test, TextBound bound = kTestTextBound);

}  // namespace velk
