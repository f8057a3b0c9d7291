#include "framework/tar_sparse.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk::detail::tar {

bool operator==(const SparseSegment& a, const SparseSegment& b) {
  return a.offset == b.offset && a.length == b.length;
}

void PrintTo(const SparseSegment& s, std::ostream* os) {
  *os << "{" << s.offset << ", " << s.length << "}";
}

namespace {

using namespace std::literals;

constexpr std::string_view kMalformed = "!malformed tar sparse map";
constexpr std::string_view kTooLarge = "!tar sparse map is too large";

// What feeding `pieces` in turn gives: the segments once the map is whole,
// "!" and the error's message on failure, "more" when it waits for more.
std::string outcome(const std::vector<std::string_view>& pieces,
                    std::vector<SparseSegment>* segments = nullptr) {
  SparseMapTextParser parser;
  for (const std::string_view piece : pieces) {
    auto whole = parser.feed(piece);
    if (!whole) return fmt::format("!{}", whole.error().message());
    if (*whole) {
      if (segments != nullptr) *segments = std::move(parser).take_segments();
      return "whole";
    }
  }
  return "more";
}

// The map arrives in blocks, so a number may be cut anywhere: every cut
// gives the same map, and so does a byte at a time.
TEST(SparseMapTextParserTest, AMapCutAnywhereReadsTheSame) {
  const std::string text = "3\n0\n5\n00010\n1\n18446744073709551615\n0\npadding\0\0"s;
  const std::vector<SparseSegment> expected{{0, 5}, {10, 1}, {18446744073709551615u, 0}};
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::vector<SparseSegment> segments;
    const std::string_view all(text);
    EXPECT_EQ(outcome({all.substr(0, cut), all.substr(cut)}, &segments), "whole");
    EXPECT_EQ(segments, expected);
  }
  SparseMapTextParser parser;
  size_t fed = 0;
  for (; fed < text.size(); ++fed) {
    auto whole = parser.feed(std::string_view(text).substr(fed, 1));
    ASSERT_TRUE(whole) << whole.error().message();
    if (*whole) break;
  }
  // Whole at the newline of the last number, before the padding.
  EXPECT_EQ(fed, text.find("\npadding"));
  EXPECT_EQ(std::move(parser).take_segments(), expected);
}

TEST(SparseMapTextParserTest, WaitsForTheRestAndRefusesWhatIsNoMap) {
  const struct {
    const char* name;
    std::vector<std::string_view> pieces;
    std::string_view expected;
  } cases[] = {
      {"no segments", {"0\n"}, "whole"},
      {"nothing yet", {""}, "more"},
      {"a number cut at the end", {"2\n1", "0"}, "more"},
      {"an offset without its length", {"1\n4\n"}, "more"},
      {"the most segments", {"65536\n"}, "more"},
      {"a letter", {"1\nx\n1\n"}, kMalformed},
      {"a letter where a number goes on", {"1\n1", "2x"}, kMalformed},
      {"padding before the map is whole", {"2\n0\n1\n", "\0\0\0"sv}, kMalformed},
      {"an empty line", {"1\n\n1\n"}, kMalformed},
      {"a sign", {"+1\n"}, kMalformed},
      {"a number past 64 bits", {"1\n184467440737095", "51616\n0\n"}, kMalformed},
      {"one segment too many", {"65537\n"}, kTooLarge},
      {"a count past 64 bits", {"99999999999999999999999\n"}, kMalformed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.pieces), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace velk::detail::tar
