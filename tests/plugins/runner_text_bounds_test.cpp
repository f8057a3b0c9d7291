#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "framework/plugin/bounded_test_result.h"
#include "framework/plugin/results_file.h"
#include "plugins/csharp/csharp_test_result.h"
#include "plugins/java/test_case.h"
#include "plugins/make/available_points.h"
#include "plugins/make/make_plugin.h"
#include "plugins/make/make_test_results.h"
#include "plugins/make/valgrind_log.h"
#include "plugins/make/xml_api.h"
#include "plugins/python3/python_test_result.h"
#include "plugins/r/r_run_result.h"
#include "plugins/results_shapes.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"
#include "util/error.h"

// What the runners report of one test, read from each plugin's result
// format, is cut to the test bound; a runaway result file is refused before
// it is read whole.

namespace velk {
namespace {

using Lines = std::vector<std::string>;

constexpr size_t kMiB = size_t{1} << 20;

// 12 MiB: the first 8 MiB are kept, then 3 MiB and 1 KiB are left out.
std::string long_message() {
  return std::string(8 * kMiB, 'h') + std::string(3 * kMiB, 'm') + std::string(kMiB, 't');
}

std::string cut_message() {
  return std::string(8 * kMiB, 'h') + "\n" + left_out_line(3 * kMiB + 1024) + "\n" +
         std::string(kMiB - 1024, 't');
}

Lines long_lines(const std::string& last) { return {std::string(12 * kMiB, 'x'), last}; }

// The lines are cut as one text, inside the long line; the last stays whole.
Lines cut_lines(const std::string& last) {
  const size_t kept_tail = kMiB - 1024;
  return {std::string(8 * kMiB, 'x'),
          left_out_line(12 * kMiB + 1 + last.size() - 8 * kMiB - kept_tail),
          std::string(kept_tail - 1 - last.size(), 'x'), last};
}

std::string json_list(const Lines& lines) {
  std::string out = "[";
  for (const auto& line : lines) out += (out.size() > 1 ? ",\"" : "\"") + line + "\"";
  return out + "]";
}

// A short account of a long text, for failure messages.
std::string outline(const std::string& text) {
  return std::to_string(text.size()) + " bytes: " + text.substr(0, 20) + " ... " +
         text.substr(text.size() - std::min<size_t>(text.size(), 20));
}

template <typename T>
T must(std::expected<T, DecodeError> value) {
  if (!value) ADD_FAILURE() << error_chain(value.error());
  return value ? std::move(*value) : T{};
}

TEST(RunnerTextBoundsTest, EachFormatCutsALongMessageAndLongExceptionLines) {
  struct Case {
    const char* format;
    // The test read from a file whose one test has this message and lines.
    std::function<TestResult(const std::string& message, const Lines& lines)> read;
    bool cuts_message;
    // The last exception line as the format gives it.
    std::string last_line;
  };
  const Case cases[] = {
      {"python3",
       [](const std::string& message, const Lines& lines) {
         const std::string text =
             "[{\"name\":\"a.b.C.t\",\"passed\":false,\"points\":[],\"message\":\"" + message +
             "\",\"backtrace\":" + json_list(lines) + "}]";
         auto records = must(parse_python_test_results(text));
         return records.empty() ? TestResult{}
                                : convert_python_test_result(std::move(records[0]), {});
       },
       true, "last"},
      {"csharp",
       [](const std::string& message, const Lines& lines) {
         const std::string text = "[{\"Name\":\"T\",\"Passed\":false,\"Message\":\"" + message +
                                  "\",\"Points\":[],\"ErrorStackTrace\":" + json_list(lines) + "}]";
         MemoryReader file(text);
         auto run = convert_cs_test_results(must(read_cs_test_results(file)));
         return run.test_results.empty() ? TestResult{} : run.test_results[0];
       },
       true, "last"},
      {"r",
       [](const std::string& message, const Lines& lines) {
         const std::string text =
             "{\"runStatus\":\"success\",\"backtrace\":[],\"testResults\":[{\"status\":\"fail\","
             "\"name\":\"t\",\"message\":\"" +
             message + "\",\"backtrace\":" + json_list(lines) + ",\"points\":[]}]}";
         MemoryReader file(text);
         auto run = convert_r_run_result(must(read_r_run_result(file)));
         return run.test_results.empty() ? TestResult{} : run.test_results[0];
       },
       true, "last"},
      {"java",
       [](const std::string& message, const Lines& lines) {
         // The exception's message is the first line, each frame one more.
         const std::string text =
             "[{\"className\":\"C\",\"methodName\":\"m\",\"pointNames\":[],\"status\":\"FAILED\","
             "\"message\":\"" +
             message + "\",\"exception\":{\"message\":\"" + lines[0] +
             "\",\"stackTrace\":[{\"declaringClass\":\"a.B\",\"lineNumber\":1,"
             "\"methodName\":\"m\"}]}}]";
         MemoryReader file(text);
         auto records = must(java::read_test_cases(file));
         return records.empty() ? TestResult{} : java::test_case_to_result(std::move(records[0]));
       },
       true, "1: a.B.m"},
      {"make results",
       [](const std::string& message, const Lines&) {
         const std::string text =
             "<testsuites><datetime>d</datetime><suite><title>s</title><test><result>failure"
             "</result><path>p</path><fn>f</fn><id>t</id><iteration>0</iteration><duration>0"
             "</duration><description>t</description><message>" +
             message + "</message></test></suite><duration>1</duration></testsuites>";
         auto suites = parse_test_results_xml(text);
         if (!suites) {
           ADD_FAILURE() << suites.error().message();
           return TestResult{};
         }
         auto run = test_suites_into_run_result(std::move(*suites), {}, {});
         return run.test_results.empty() ? TestResult{} : run.test_results[0];
       },
       true, ""},
      {"valgrind log",
       [](const std::string&, const Lines& lines) {
         RunResult run;
         run.test_results.emplace_back().name = "t";
         ValgrindLog log;
         log.header = {"1", {}};
         log.errors = true;
         log.results = {ValgrindResult{.pid = "2", .errors = true, .log = lines}};
         merge_valgrind_log(run, log);
         return run.test_results[0];
       },
       false, "last"},
  };
  const std::string message = long_message();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const TestResult test = c.read(message, long_lines(c.last_line));
    if (c.cuts_message) {
      EXPECT_TRUE(test.message == cut_message()) << outline(test.message);
    }
    if (!c.last_line.empty()) {
      EXPECT_TRUE(test.exception == cut_lines(c.last_line))
          << test.exception.size() << " lines, the second "
          << (test.exception.size() > 1 ? outline(test.exception[1]) : "missing");
    }
  }
}

// Yields `prefix`, then 'x' without end, as a runner stuck in a loop would.
class EndlessReader final : public ByteReader {
 public:
  explicit EndlessReader(std::string prefix) : prefix_(std::move(prefix)) {}
  std::expected<size_t, IoError> read(std::span<char> buffer) override {
    size_t n = 0;
    for (; n < buffer.size() && at_ < prefix_.size(); ++n) buffer[n] = prefix_[at_++];
    std::fill(buffer.begin() + static_cast<ptrdiff_t>(n), buffer.end(), 'x');
    return buffer.size();
  }

 private:
  std::string prefix_;
  size_t at_ = 0;
};

TEST(RunnerTextBoundsTest, AnEndlessResultStreamIsRefusedAtTheLimit) {
  constexpr uint64_t kLimit = 64 * 1024;
  const struct {
    const char* format;
    std::function<std::string(ByteReader&)> error_of;
  } cases[] = {
      {"csharp",
       [](ByteReader& file) {
         auto read = read_cs_test_results(file, kLimit);
         return read ? std::string("read") : error_chain(read.error());
       }},
      {"r",
       [](ByteReader& file) {
         auto read = read_r_run_result(file, kLimit);
         return read ? std::string("read") : error_chain(read.error());
       }},
      {"java",
       [](ByteReader& file) {
         auto read = java::read_test_cases(file, kLimit);
         return read ? std::string("read") : error_chain(read.error());
       }},
      {"valgrind log",
       [](ByteReader& file) {
         auto read = read_valgrind_log(file, "valgrind.log", kLimit);
         return read ? std::string("read") : error_chain(read.error());
       }},
      {"make results",
       [](ByteReader& file) {
         // Text outside every field is dropped as it comes, so only the
         // limit ends this stream.
         auto read = read_test_results_xml(file, {}, {}, kLimit);
         return read ? std::string("read")
                     : std::visit([](const auto& e) { return e.message(); }, read.error());
       }},
  };
  const std::string too_large = results_file_too_large(kLimit).message();
  for (const auto& c : cases) {
    EndlessReader file(c.format == std::string_view("make results") ? "<testsuites>"
                                                                    : "[{\"Message\":\"");
    const std::string error = c.error_of(file);
    EXPECT_NE(error.find(too_large), std::string::npos) << c.format << ": " << error;
  }
}

// The address space this process maps now.
rlim_t mapped_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    rlim_t kib = 0;
    if (std::sscanf(line.c_str(), "VmSize: %lu kB", &kib) == 1) return kib * 1024;
  }
  return 0;
}

// Lets this process map at most `room` more than it maps now.
void limit_address_space_to(rlim_t room) {
  const rlim_t limit = mapped_bytes() + room;
  const rlimit memory{limit, limit};
  ::setrlimit(RLIMIT_AS, &memory);
}

// The file of a runner stuck in a loop, read at the real limit, ends in an
// error where it used to end the process with std::bad_alloc.
TEST(RunnerTextBoundsTest, AnEndlessResultFileFitsInAThreeGigabyteAddressSpace) {
  testing::ForkedChild child([](const testing::ChildChannel&) {
    // 3 GiB beyond what the test process already maps (a Java machine an
    // earlier test started in it reserves a lot).
    limit_address_space_to(rlim_t{3} << 30);
    EndlessReader file("[{\"Message\":\"");
    auto read = read_cs_test_results(file);
    const std::string too_large = results_file_too_large(kResultsFileLimit).message();
    return !read && error_chain(read.error()).find(too_large) != std::string::npos ? 0 : 1;
  });
  EXPECT_EQ(child.wait(), 0);
}

// A file at the byte limit of one-letter points holds 67 million of them,
// which took more than 2 GiB to hold and ended the process with
// std::bad_alloc: each JSON reader, as its plugin reads, refuses it at the
// item limit within an address space of 3 GiB beyond what the test maps.
TEST(RunnerTextBoundsTest, AFileOfTinyPointsAtTheByteLimitFitsInAThreeGigabyteAddressSpace) {
  const struct {
    const char* runner;
    std::function<std::string(ByteReader&)> error_of;
  } cases[] = {
      {"python3",
       [](ByteReader& file) {
         auto text = read_results_text(file);
         if (!text) return text.error().message();
         auto read = parse_python_test_results(*text);
         return read ? std::string("read") : error_chain(read.error());
       }},
      {"csharp",
       [](ByteReader& file) {
         auto read = read_cs_test_results(file);
         return read ? std::string("read") : error_chain(read.error());
       }},
      {"r",
       [](ByteReader& file) {
         auto read = read_r_run_result(file);
         return read ? std::string("read") : error_chain(read.error());
       }},
      {"java",
       [](ByteReader& file) {
         auto read = java::read_run_result(file);
         return read ? std::string("read") : error_chain(read.error());
       }},
  };
  const std::string too_many = results_too_many_items("items").message();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runner);
    const auto shaped = testing::shaped_results(c.runner, testing::ResultsShape::Points)
                            .with_bytes_within(kResultsFileLimit);
    ASSERT_GT(shaped.count, uint64_t{60'000'000});
    testing::ForkedChild child([&](const testing::ChildChannel&) {
      limit_address_space_to(rlim_t{3} << 30);
      testing::ShapedReader file(shaped);
      return c.error_of(file).find(too_many) != std::string::npos ? 0 : 1;
    });
    EXPECT_EQ(child.wait(), 0);
  }
}

// A points file at the byte limit that gives one test 134 million points of
// one letter is refused by its number of points, where it used to end the
// process with std::bad_alloc.
TEST(RunnerTextBoundsTest, APointsFileOfTinyPointsFitsInAThreeGigabyteAddressSpace) {
  testing::ForkedChild child([](const testing::ChildChannel&) {
    limit_address_space_to(rlim_t{3} << 30);
    testing::ShapedReader file(testing::ShapedResults{
        .head = "[test] [t] ", .element = "a", .tail = "", .count = 0, .separator = ' '}
                                   .with_bytes_within(kResultsFileLimit));
    auto read = read_points_map(file, "velk_available_points.txt");
    const std::string too_many = results_too_many_items("points").message();
    return !read && error_chain(read.error()).find(too_many) != std::string::npos ? 0 : 1;
  });
  EXPECT_EQ(child.wait(), 0);
}

// A valgrind log after its header process of `count` processes of one line
// each, with distinct ids of `kValgrindPidDigits` digits counted from the
// digit `zero` and lines of `width` bytes, made as it is read.
class ValgrindProcessesReader final : public ByteReader {
 public:
  ValgrindProcessesReader(uint64_t count, std::string zero, size_t width)
      : count_(count), zero_(std::move(zero)), width_(width) {
    chunk_ = "==1== Memcheck\n";
  }

  std::expected<size_t, IoError> read(std::span<char> buffer) override {
    while (at_ == chunk_.size() && made_ < count_) next_chunk();
    const size_t n = std::min(buffer.size(), chunk_.size() - at_);
    std::copy_n(chunk_.data() + at_, n, buffer.data());
    at_ += n;
    return n;
  }

 private:
  void next_chunk() {
    chunk_.clear();
    at_ = 0;
    for (; made_ < count_ && chunk_.size() < (size_t{1} << 20); ++made_) {
      const size_t start = chunk_.size();
      chunk_ += "==";
      const std::string digits = fmt::format("{:0{}}", made_ + 2, kValgrindPidDigits);
      for (const char digit : digits) {
        chunk_ += zero_;
        chunk_.back() = static_cast<char>(chunk_.back() + (digit - '0'));
      }
      chunk_ += "== ";
      chunk_.resize(start + width_, 'x');
      chunk_ += '\n';
    }
  }

  uint64_t count_;
  std::string zero_;
  size_t width_;
  std::string chunk_;
  size_t at_ = 0;
  uint64_t made_ = 0;
};

// A valgrind log at the item limit whose every line is a process of its
// own, of the longest id taken (digits of four bytes each, U+1D7CE on), in
// lines as long as the byte limit allows, is read within 1 GiB beyond what
// the test maps: each id is held once, and the processes never twice as
// their list grows.
TEST(RunnerTextBoundsTest, AValgrindLogOfTheMostProcessesFitsInOneGigabyte) {
  testing::ForkedChild child([](const testing::ChildChannel&) {
    limit_address_space_to(rlim_t{1} << 30);
    ValgrindProcessesReader file(kResultsItemLimit - 1, "\xF0\x9D\x9F\x8E",
                                 (kResultsFileLimit - kMiB) / kResultsItemLimit - 1);
    auto read = read_valgrind_log(file, "valgrind.log");
    return read && read->results.size() == kResultsItemLimit - 1 ? 0 : 1;
  });
  EXPECT_EQ(child.wait(), 0);
}

// A file over the limit is refused by its size before it is read: each
// reader, opened as its plugin opens it, refuses a sparse file of zeros
// larger than the limit with the limit's error in an address space that
// could not hold a fraction of it.
TEST(RunnerTextBoundsTest, AResultsFileOverTheLimitIsRefusedBeforeItIsRead) {
  testing::TempDir dir;
  const std::filesystem::path path = dir / "results";
  std::ofstream(path).close();
  std::filesystem::resize_file(path, kResultsFileLimit + (uint64_t{44} << 20));
  // Loaded before the limit is set, as it would be by an earlier run.
  ASSERT_TRUE(detail::xml_api().has_value());

  using Reader = std::function<std::string(const std::filesystem::path&)>;
  const auto opened = [](const std::function<std::string(ResultsFile&)>& read) -> Reader {
    return [read](const std::filesystem::path& at) {
      auto file = ResultsFile::open(at);
      return file ? read(*file) : file.error().message();
    };
  };
  const struct {
    const char* format;
    Reader error_of;
  } cases[] = {
      {"make results", opened([](ResultsFile& file) {
         auto read = read_test_results_xml(file, {}, {});
         return read ? std::string("read")
                     : std::visit([](const auto& e) { return e.message(); }, read.error());
       })},
      {"valgrind log",
       [](const std::filesystem::path& at) {
         auto read = parse_valgrind_log(at);
         return read ? std::string("read") : error_chain(read.error());
       }},
      {"points file",
       [](const std::filesystem::path& at) {
         auto read = parse_available_points(at);
         return read ? std::string("read") : error_chain(read.error());
       }},
      {"python3 (the whole text)",
       [](const std::filesystem::path& at) {
         auto read = read_results_file(at);
         return read ? std::string("read") : error_chain(read.error());
       }},
      {"csharp", opened([](ResultsFile& file) {
         auto read = read_cs_test_results(file);
         return read ? std::string("read") : error_chain(read.error());
       })},
      {"r", opened([](ResultsFile& file) {
         auto read = read_r_run_result(file);
         return read ? std::string("read") : error_chain(read.error());
       })},
      {"java", opened([](ResultsFile& file) {
         auto read = java::read_test_cases(file);
         return read ? std::string("read") : error_chain(read.error());
       })},
  };
  const std::string too_large = results_file_too_large(kResultsFileLimit).message();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    testing::ForkedChild child([&](const testing::ChildChannel&) {
      limit_address_space_to(rlim_t{64} << 20);
      return c.error_of(path).find(too_large) != std::string::npos ? 0 : 1;
    });
    EXPECT_EQ(child.wait(), 0);
  }
}

}  // namespace
}  // namespace velk
