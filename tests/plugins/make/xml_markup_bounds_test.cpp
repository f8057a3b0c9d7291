#include "plugins/make/xml_markup_bounds.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace velk {
namespace {

// " a0='' a1='' ..." for the names `prefix`0, `prefix`1, ...
std::string attributes(size_t count, std::string_view prefix = "a", size_t from = 0) {
  std::string text;
  for (size_t i = from; i < from + count; ++i) text += fmt::format(" {}{}=''", prefix, i);
  return text;
}

// "<n0/><n1/>..." of `count` distinct element names.
std::string empty_elements(size_t count, std::string_view prefix = "n") {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += fmt::format("<{}{}/>", prefix, i);
  return text;
}

// The outcome of reading `document`: the offset of the byte past a bound
// and why, or none.
struct Outcome {
  std::optional<size_t> past;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << (outcome.past ? std::to_string(*outcome.past) : "none") << " " << outcome.error;
}

// `document` read in the pieces that begin at `splits` (ascending).
Outcome scan_in_pieces(std::string_view document, std::initializer_list<size_t> splits) {
  XmlMarkupBounds bounds;
  size_t from = 0;
  auto piece = [&](size_t to) -> std::optional<size_t> {
    const auto past = bounds.scan(document.substr(from, to - from));
    const size_t start = from;
    from = to;
    if (past) return start + *past;
    return std::nullopt;
  };
  for (const size_t at : splits) {
    if (auto past = piece(at)) return {past, bounds.error()};
  }
  if (auto past = piece(document.size())) return {past, bounds.error()};
  return {std::nullopt, bounds.error()};
}

// The outcome is the same split anywhere, and byte by byte; documents
// too long to split at every byte are split at about a hundred places and
// around the byte past the bound.
void expect_outcome(std::string_view document, const Outcome& expected) {
  ASSERT_EQ(scan_in_pieces(document, {}), expected);
  const size_t stride = document.size() < 4096 ? 1 : std::max<size_t>(997, document.size() / 101);
  for (size_t at = 0; at <= document.size(); at += stride)
    ASSERT_EQ(scan_in_pieces(document, {at}), expected) << "split at " << at;
  if (expected.past) {
    for (size_t at = *expected.past > 3 ? *expected.past - 3 : 0;
         at <= std::min(document.size(), *expected.past + 3); ++at)
      ASSERT_EQ(scan_in_pieces(document, {at}), expected) << "split at " << at;
  }
  if (document.size() < 4096) {
    XmlMarkupBounds bounds;
    Outcome bytewise;
    for (size_t at = 0; at < document.size() && !bytewise.past; ++at) {
      if (bounds.scan(document.substr(at, 1))) bytewise = {at, bounds.error()};
    }
    ASSERT_EQ(bytewise, expected) << "byte by byte";
  }
}

const std::string kTooManyAttributes = fmt::format(
    "the element `e` has more than {} attributes, the most a results file may give one element",
    kXmlAttributeLimit);
const std::string kTooManyNames = fmt::format(
    "the document has more than {} distinct names of elements, attributes, namespaces and "
    "processing instructions, the most a results file may use",
    kXmlDistinctNameLimit);
const std::string kNameTooLong =
    fmt::format("the document has a name longer than {} bytes, the most a results file may use",
                kXmlNameLengthLimit);
const std::string kTooManyNamespaces = fmt::format(
    "the element `e` has more than {} namespace declarations in scope, the most a results file "
    "may use",
    kXmlNamespaceLimit);

// Markup that a scanner blind to comments, CDATA, instructions or quotes
// would count: each holds `inner`, which quotes with ', where it is only
// text (a value holding '<' is ill-formed, yet read past all the same).
std::string decoys(std::string_view inner) {
  return fmt::format(
      "<!DOCTYPE r ><?target {0} ?><!-- {0} --><!---><e {0}>--><d><![CDATA[{0}]]>"
      "]]&gt;<x v=\"'{0}/>'\" w='\" a=\"\" /> &lt;'/></d><?p ?{0}?>",
      inner);
}

TEST(XmlMarkupBounds, AttributesOfOneStartTag) {
  const std::string too_many = "<e" + attributes(kXmlAttributeLimit + 1) + "/>";
  const struct {
    std::string_view name;
    std::string document;
    std::optional<size_t> past;  // the byte after the first attribute name too many
  } cases[] = {
      {"at the bound", "<r><e" + attributes(kXmlAttributeLimit) + "/></r>", std::nullopt},
      {"at the bound, namespace declarations among them",
       "<r><e" + attributes(kXmlAttributeLimit - 2) + " xmlns='u' xmlns:p='v'\n\t></e></r>",
       std::nullopt},
      {"in every start tag, decoys holding more",
       "<r" + attributes(kXmlAttributeLimit) + ">" + decoys("<e" + attributes(300, "x") + ">") +
           "<e" + attributes(kXmlAttributeLimit) + " />" + "</r>",
       std::nullopt},
      {"one more", "<r>" + too_many, too_many.find("=''/>") + 3},
      {"one more after decoys", decoys(too_many) + too_many,
       decoys(too_many).size() + too_many.find("=''/>")},
      {"one more, spaced and in double quotes",
       "<e" + attributes(kXmlAttributeLimit) + "\n  last = \"\"/>",
       2 + attributes(kXmlAttributeLimit).size() + 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_outcome(c.document, {c.past, c.past ? kTooManyAttributes : ""});
  }
}

// A document of exactly the most distinct names, `used` of which are
// used before it, with `last` before the root's end tag.
std::string names_at_bound(size_t used, std::string_view last = "") {
  // target, r, a, xmlns:p, urn:p and b, then the elements.
  return "<?target x?><r a='' xmlns:p='urn:p'>" + empty_elements(kXmlDistinctNameLimit - 6 - used) +
         "<n0 a='' b=''/><?target y?>" + std::string(last) + "</r>";
}

TEST(XmlMarkupBounds, DistinctNames) {
  const std::string at_bound = names_at_bound(0);
  const size_t end = at_bound.size() - 4;  // where `last` goes
  // The decoys' own markup names d, x, v, w and p.
  const std::string with_decoys =
      decoys(empty_elements(kXmlDistinctNameLimit, "m") + " xmlns:m='urn:m'") + names_at_bound(5);
  const struct {
    std::string_view name;
    std::string document;
    std::optional<size_t> past;
  } cases[] = {
      {"at the bound", at_bound, std::nullopt},
      {"at the bound, each name again",
       names_at_bound(0, empty_elements(kXmlDistinctNameLimit - 6) +
                             "<?target?><n1 xmlns:p='urn:p' b='' a=''/>"),
       std::nullopt},
      {"at the bound, decoys holding more", with_decoys, std::nullopt},
      {"one more element", names_at_bound(0, "<z/>"), end + 2},
      {"one more attribute", names_at_bound(0, "<n0 z=''/>"), end + 5},
      {"one more instruction", names_at_bound(0, "<?z?>"), end + 3},
      {"one more namespace name", names_at_bound(0, "<n0 xmlns:p='urn:z'/>"), end + 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_outcome(c.document, {c.past, c.past ? kTooManyNames : ""});
  }
}

TEST(XmlMarkupBounds, NameLength) {
  const std::string longest(kXmlNameLengthLimit, 'n');
  const std::string longer = longest + "n";
  const size_t tail = kXmlNameLengthLimit;  // the offset of its last byte from where it starts
  const struct {
    std::string_view name;
    std::string document;
    std::optional<size_t> past;
  } cases[] = {
      {"the longest of each kind",
       "<" + longest + " " + longest + "='' xmlns:p='" + longest + "'><?" + longest + " ?></" +
           longest + ">",
       std::nullopt},
      {"longer ones in text, values and comments",
       "<r a='" + longer + "'>" + longer + "<!--" + longer + "--><![CDATA[" + longer + "]]><?p " +
           longer + "?></r>",
       std::nullopt},
      {"an element's name", "<r><" + longer + "/></r>", 4 + tail},
      {"an attribute's name", "<r " + longer + "=''/>", 3 + tail},
      {"an instruction's target", "<?" + longer + "?><r/>", 2 + tail},
      {"a namespace name", "<r xmlns='" + longer + "'/>", 10 + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_outcome(c.document, {c.past, c.past ? kNameTooLong : ""});
  }
}

// " xmlns:p0='u' xmlns:p1='u' ..."
std::string declarations(size_t count, std::string_view prefix = "p") {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += fmt::format(" xmlns:{}{}='u'", prefix, i);
  return text;
}

TEST(XmlMarkupBounds, NamespaceDeclarationsInScope) {
  const size_t half = kXmlNamespaceLimit / 2;
  const std::string too_many_on_e = "<e" + declarations(half + 1, "q") + "/>";
  const struct {
    std::string_view name;
    std::string document;
    std::optional<size_t> past;
  } cases[] = {
      {"at the bound across two elements",
       "<r" + declarations(half) + "><e" + declarations(half, "q") + "/></r>", std::nullopt},
      {"the default namespace counts",
       "<r xmlns='u'><e" + declarations(kXmlNamespaceLimit - 1) + "/></r>", std::nullopt},
      {"an ended element's declarations leave scope",
       "<r><s" + declarations(kXmlNamespaceLimit) + "></s><e" + declarations(kXmlNamespaceLimit) +
           "/><s" + declarations(kXmlNamespaceLimit) + "><t/></s></r>",
       std::nullopt},
      {"what only looks like a declaration",
       "<r" + declarations(kXmlNamespaceLimit) + "><e xmlnsx='u' p:xmlns='u' v=\" xmlns='u'\">" +
           decoys(declarations(kXmlNamespaceLimit, "d")) + "</e></r>",
       std::nullopt},
      {"one more across two elements", "<r" + declarations(half) + ">" + too_many_on_e,
       3 + declarations(half).size() + too_many_on_e.rfind("=")},
      {"one more after an ended element",
       "<r" + declarations(half) + "><s" + declarations(half, "s") + "/>" + too_many_on_e,
       7 + 2 * declarations(half).size() + too_many_on_e.rfind("=")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_outcome(c.document, {c.past, c.past ? kTooManyNamespaces : ""});
  }
}

}  // namespace
}  // namespace velk
