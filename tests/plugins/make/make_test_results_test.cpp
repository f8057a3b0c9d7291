/*
 * Tests reading the make plugin's test-results XML into suites and test records, and turning those
 * into a run result. Documents are built from small formatters. Most cases are also fed to the
 * streaming parser split at every byte offset, or through a reader that hands out a few bytes at a
 * time, and each way must give the same records or the same error message as the whole document.
 * Further cases pin down the text and markup rules, missing and duplicate fields, ill-formed
 * input, the nesting and item limits, and the markup bounds checked before libxml2 reads the
 * markup. The last cases cover how success, points and status are derived.
 */
#include "plugins/make/make_test_results.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <variant>

#include "plugins/make/test_results_xml_parser.h"
#include "plugins/make/xml_markup_bounds.h"
#include "support/plugin_record_printers.h"

namespace velk {
namespace {

// A test element with every field as a child element; `extra` goes inside.
std::string test_xml(std::string_view id, std::string_view result, std::string_view extra = "") {
  // The id also feeds fn, description and message, so records of different ids differ in all four
  // fields, and test_record must derive them the same way.
  return fmt::format(
      "<test><result>{1}</result><path>t.c</path><fn>f_{0}</fn><id>{0}</id>"
      "<iteration>0</iteration><duration>0.1</duration><description>name {0}</description>"
      "<message>msg {0}</message>{2}</test>",
      id, result, extra);
}

// The root's datetime and duration are fixed at d and 1, which the expected TestSuites values
// repeat.
std::string suites_xml(std::string_view suites) {
  return fmt::format("<testsuites><datetime>d</datetime>{}<duration>1</duration></testsuites>",
                     suites);
}

// Wraps the given tests in a single suite titled s inside the root.
std::string one_suite(std::string_view tests) {
  return suites_xml(fmt::format("<suite><title>s</title>{}</suite>", tests));
}

// The record that test_xml(id, result) must read as; if either helper changes, the other must
// change with it.
Test test_record(std::string_view id, std::string_view result) {
  return Test{.result = std::string(result),
              .path = "t.c",
              .fn = "f_" + std::string(id),
              .id = std::string(id),
              .iteration = "0",
              .duration = "0.1",
              .description = "name " + std::string(id),
              .message = "msg " + std::string(id)};
}

// Keeps the records whole, as `parse_test_results_xml` gives them.
class RecordSink final : public TestResultsSink {
 public:
  // Tests are collected until their suite closes.
  void on_test(Test& test) override { tests.push_back(std::move(test)); }
  void on_suite(std::string& title) override {
    suites.push_back(TestSuite{.title = std::move(title), .test = std::move(tests)});
    // After the move the vector's contents are unspecified, so clear makes sure the next suite
    // starts empty.
    tests.clear();
  }
  std::vector<Test> tests;
  std::vector<TestSuite> suites;
};

// The document pushed in two pieces, the first `at` bytes long.
std::expected<TestSuites, MakeXmlError> parse_split(std::string_view document, size_t at) {
  RecordSink sink;
  TestResultsXmlParser parser(sink);
  // The second piece is pushed only when the first push returns true. finish then gives the root's
  // fields or the error that stopped the parse.
  if (parser.push(document.substr(0, at), false)) parser.push(document.substr(at), true);
  auto root = parser.finish();
  if (!root) return std::unexpected(root.error());
  // Suites come from the sink, while datetime and duration come from finish, because the sink
  // receives only tests and suite titles.
  return TestSuites{.datetime = root->datetime, .suite = sink.suites, .duration = root->duration};
}

// Whatever the split, the outcome is the whole document's: the same
// records, or the same error.
void expect_every_split_reads_as_whole(std::string_view document) {
  const auto whole = parse_test_results_xml(document);
  // `at` runs up to and including the size, so both an empty first piece and an empty second piece
  // are tried.
  for (size_t at = 0; at <= document.size(); ++at) {
    const auto split = parse_split(document, at);
    ASSERT_EQ(split.has_value(), whole.has_value()) << "split at " << at;
    if (whole) {
      ASSERT_EQ(*split, *whole) << "split at " << at;
    } else {
      // On failure only the messages are compared.
      ASSERT_EQ(split.error().message(), whole.error().message()) << "split at " << at;
    }
  }
}

TEST(MakeTestResultsTest, ReadsTheRecords) {
  const std::string document = suites_xml(
      "<suite><title>first</title>" + test_xml("a", "success") + test_xml("b", "failure") +
      "</suite><suite><title>second</title>" + test_xml("c", "success") + "</suite>");
  auto suites = parse_test_results_xml(document);
  ASSERT_TRUE(suites.has_value()) << suites.error().message();
  // Two suites, each keeping its tests in document order.
  EXPECT_EQ(
      *suites,
      (TestSuites{.datetime = "d",
                  .suite = {{.title = "first",
                             .test = {test_record("a", "success"), test_record("b", "failure")}},
                            {.title = "second", .test = {test_record("c", "success")}}},
                  .duration = "1"}));
}

TEST(MakeTestResultsTest, TextAndMarkupRules) {
  // Worked text rule: the message's pieces are two blanks, the CDATA content with its own blanks,
  // and "  tail ". Joined and trimmed only at the ends, they give "<not markup>", three blanks and
  // "tail". Attribute values are not trimmed, as the first case's message keeps its leading blank.
  // CR LF reads as LF, and prefixes are dropped even when undeclared.
  const struct {
    std::string_view name;
    std::string document;
    std::string id;       // the one test's id
    std::string message;  // and its message
  } cases[] = {
      {"fields as attributes, on any root name",
       R"(<?xml version="1.0" encoding="ISO-8859-1"?><results datetime="d" duration="1">)"
       R"(<suite title="s"><test result="success" path="p" fn="f" id="x &amp; &#38;&lt;y" )"
       R"(iteration="0" duration="1" description="d" message=" spaced )"
       "\xC3\xA4\"/></suite></results>",
       "x & &<y", " spaced \xC3\xA4"},
      {"text is trimmed, pieces joined, CDATA is text",
       one_suite("<test result='success' path='' fn='' iteration='' duration='' description=''>"
                 "<id>\n  a<!-- note -->b &amp; c\t</id>"
                 "<message>  <![CDATA[ <not markup> ]]>  tail </message></test>"),
       "ab & c", "<not markup>   tail"},
      {"empty elements give empty text",
       one_suite("<test result='success' path='' fn='' iteration='' duration='' description=''>"
                 "<id/><message></message></test>"),
       "", ""},
      {"namespace prefixes are ignored, comments and instructions too",
       "<!-- c --><?pi x?><r:root xmlns:r='urn:r' xmlns:q='urn:q' q:datetime='d'><r:duration>1"
       "</r:duration><suite><title>s</title><q:test result='success' path='' fn='' iteration='' "
       "duration='' description='' q:id='i'><message>m</message><?pi y?></q:test></suite>"
       "</r:root>",
       "i", "m"},
      {"other elements and attributes are skipped with what they hold",
       one_suite("<test extra='1' result='success' path='' fn='' iteration='' duration='' "
                 "description=''><id>i</id><stdout><id>no</id><deep><message>no</message></deep>"
                 "</stdout><message>m</message></test>"),
       "i", "m"},
      {"stray text in a record is ignored",
       one_suite("loose text<test result='success' path='' fn='' iteration='' duration='' "
                 "description=''>more<id>i</id>text<message>m</message></test>"),
       "i", "m"},
      {"a prefixed undeclared name is read by its local name",
       one_suite("<test result='success' path='' fn='' iteration='' duration='' description=''>"
                 "<x:id>i</x:id><message>m</message></test>"),
       "i", "m"},
      {"nothing after the root's end tag is read",
       one_suite("<test result='success' path='' fn='' iteration='' duration='' description=''>"
                 "<id>i</id><message>m</message></test>") +
           "<another root/> & garbage <",
       "i", "m"},
      {"a document type that only names the root",
       "<?xml version='1.0'?>\n<!DOCTYPE testsuites >\n" +
           one_suite("<test result='success' path='' fn='' iteration='' duration='' "
                     "description=''><id>i</id><message>m</message></test>"),
       "i", "m"},
      {"a declaration naming another encoding",
       "<?xml version='1.0' encoding='UTF-16'?>" +
           one_suite("<test result='success' path='' fn='' iteration='' duration='' "
                     "description=''><id>\xC3\xA4</id><message>a\r\nb</message></test>"),
       "\xC3\xA4", "a\nb"},
      {"a byte-order mark",
       "\xEF\xBB\xBF<?xml version='1.0'?>" +
           one_suite("<test result='success' path='' fn='' iteration='' duration='' "
                     "description=''><id>\xC3\xA4</id><message>a\r\nb</message></test>"),
       "\xC3\xA4", "a\nb"},
      {"invalid UTF-8 reads as U+FFFD",
       one_suite("<test result='success' path='' fn='' iteration='' duration='' description=''>"
                 "<id>a\xE2\x82z\xFF</id><message>\xF0\x9F\x98\x80\xC3</message></test>"),
       "a\xEF\xBF\xBDz\xEF\xBF\xBD", "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {"markup-like text in values, comments, instructions and CDATA",
       one_suite("<!-- <test a='1'> --><test result='success' path='/>' fn=\"'>'\" "
                 "iteration='' duration='' description='' message='a > b'><?pi <x y='z'/> ?>"
                 "<id><![CDATA[</id><x/>]]></id></test>"),
       "</id><x/>", "a > b"},
      {"character references beyond ASCII",
       one_suite("<test result='success' path='' fn='' iteration='' duration='' description=''>"
                 "<id>&#x1F600;&#228;</id><message>\xC3\xA4</message></test>"),
       "\xF0\x9F\x98\x80\xC3\xA4", "\xC3\xA4"},
  };
  // Every case must read the same split at each offset and whole, and must hold exactly one suite
  // with one test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_every_split_reads_as_whole(c.document);
    auto suites = parse_test_results_xml(c.document);
    ASSERT_TRUE(suites.has_value()) << suites.error().message();
    ASSERT_EQ(suites->suite.size(), 1u);
    ASSERT_EQ(suites->suite[0].test.size(), 1u);
    EXPECT_EQ(suites->suite[0].test[0].id, c.id);
    EXPECT_EQ(suites->suite[0].test[0].message, c.message);
  }
}

TEST(MakeTestResultsTest, FieldRuleErrors) {
  const std::string kDocumentTypeRefused =
      "document type declarations with an internal subset or an external identifier are not "
      "allowed";
  // Every field of a test except duration, for the missing-field case.
  const std::string all_but_duration =
      "<test><result>success</result><path/><fn/><id/><iteration/><description/><message/>"
      "</test>";
  // A list field must be one unbroken run of elements. Once any other element comes between two
  // tests, even an unknown element that is otherwise skipped, the second run is reported as a
  // duplicate test field. A field may be given as an attribute or as an element, but not both. A
  // document type with an internal subset, even an empty one, or with an external identifier is
  // refused with one message, while one that only names the root reads (see TextAndMarkupRules).
  const struct {
    std::string_view name;
    std::string document;
    std::string message;
  } cases[] = {
      {"a test without duration", one_suite(all_but_duration), "custom: missing field `duration`"},
      {"a root without datetime",
       "<r><suite><title/>" + test_xml("a", "success") + "</suite><duration/></r>",
       "custom: missing field `datetime`"},
      {"a root without suite", "<r><datetime/><duration/></r>", "custom: missing field `suite`"},
      {"a suite without test", suites_xml("<suite><title/></suite>"),
       "custom: missing field `test`"},
      {"two id elements", one_suite(test_xml("a", "success", "<id>again</id>")),
       "custom: duplicate field `id`"},
      {"an attribute and an element of one field",
       one_suite("<test result='success'>" + test_xml("a", "success").substr(6)),
       "custom: duplicate field `result`"},
      {"a run of tests interrupted by another element",
       one_suite(test_xml("a", "success") + "<note/>" + test_xml("b", "success")),
       "custom: duplicate field `test`"},
      {"a run of tests interrupted by a field element",
       one_suite(test_xml("a", "success") + "<title/>" + test_xml("b", "success")),
       "custom: duplicate field `title`"},
      {"a list given as an attribute",
       suites_xml("<suite title='s' test='t'>" + test_xml("a", "success") + "</suite>"),
       "invalid type: the attribute `test` gives a text where a sequence is expected"},
      {"an element inside a text field",
       one_suite(test_xml("a", "success").replace(0, 6, "<test><message><b>x</b></message>")),
       "unexpected element `b` in the text of `message`"},
      {"a document type declaring entities",
       "<!DOCTYPE r [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>" +
           one_suite(test_xml("&b;", "success")),
       kDocumentTypeRefused},
      {"a document type with an empty internal subset",
       "<!DOCTYPE r[ ]>" + one_suite(test_xml("a", "success")), kDocumentTypeRefused},
      {"a document type naming an outside file",
       "<!DOCTYPE r SYSTEM \"/etc/passwd\">" + one_suite(test_xml("a", "success")),
       kDocumentTypeRefused},
      {"a document type with a public identifier",
       "<!DOCTYPE r PUBLIC \"-//x//y\" \"http://127.0.0.1/r.dtd\">" +
           one_suite(test_xml("a", "success")),
       kDocumentTypeRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_every_split_reads_as_whole(c.document);
    auto suites = parse_test_results_xml(c.document);
    ASSERT_FALSE(suites.has_value());
    EXPECT_EQ(suites.error().message(), c.message);
  }
}

TEST(MakeTestResultsTest, IllFormedXml) {
  const struct {
    std::string_view name;
    std::string document;
    std::string message;
  } cases[] = {
      {"empty", "", "the document has no root element"},
      {"only a declaration and a comment", "<?xml version=\"1.0\"?>\n<!-- c -->\n",
       "the document has no root element"},
      {"mismatched end tag", "<r><datetime>d</duration></r>",
       "Opening and ending tag mismatch: datetime line 1 and duration at line 1 column 26"},
      {"an undeclared entity", one_suite(test_xml("&nope;", "success")),
       "Entity 'nope' not defined at line 1 column 116"},
      {"cut off inside the root", "<r><datetime>d",
       "the document ends inside the element `datetime`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_every_split_reads_as_whole(c.document);
    auto suites = parse_test_results_xml(c.document);
    ASSERT_FALSE(suites.has_value());
    EXPECT_EQ(suites.error().message(), c.message);
  }
}

TEST(MakeTestResultsTest, DeepNestingInSkippedElementsIsBounded) {
  std::string deep;
  // Three hundred nested skipped elements pass the depth of 256 named in the message. One hundred
  // of them, plus the root, suite and test around them, make 103 levels, which is under it.
  for (int i = 0; i < 300; ++i) deep += "<x>";
  for (int i = 0; i < 300; ++i) deep += "</x>";
  auto suites = parse_test_results_xml(one_suite(test_xml("a", "success", deep)));
  ASSERT_FALSE(suites.has_value());
  EXPECT_EQ(suites.error().message(), "elements are nested more than 256 deep");

  std::string shallow;
  for (int i = 0; i < 100; ++i) shallow += "<x>";
  for (int i = 0; i < 100; ++i) shallow += "</x>";
  EXPECT_TRUE(parse_test_results_xml(one_suite(test_xml("a", "success", shallow))).has_value());
}

TEST(MakeTestResultsTest, ConversionIntoARunResult) {
  // Wraps tests in a suite titled s; the datetime and duration of the root play no part in the
  // conversion.
  auto suite = [](std::vector<velk::Test> tests) { return TestSuite{.title = "s", .test = tests}; };
  const std::unordered_map<std::string, std::string> logs{{"stdout", "out"}, {"stderr", "err"}};
  // Only a result of exactly "success" passes, so "fail" and "Success" both fail. Points are
  // looked up by id: an id with no entry gets none, entries without a test are ignored, and a
  // repeated id gets its points only the first time. One failing test makes the whole run
  // TestsFailed.
  const struct {
    std::string_view name;
    TestSuites suites;
    PointsMap points;
    RunOutcome status;
    std::vector<std::pair<bool, std::vector<std::string>>> tests;  // successful, points
  } cases[] = {
      {"all passed, points by id",
       {.datetime = "",
        .suite = {suite({test_record("a", "success"), test_record("b", "success")})},
        .duration = ""},
       {{"a", {"1", "2"}}, {"b", {"3"}}, {"unused", {"9"}}},
       RunOutcome::Passed,
       {{true, {"1", "2"}}, {true, {"3"}}}},
      {"one failure among many, across suites; no entry gives no points",
       {.datetime = "",
        .suite = {suite({test_record("a", "success")}),
                  suite({test_record("b", "fail"), test_record("c", "success")})},
        .duration = ""},
       {{"c", {"3"}}},
       RunOutcome::TestsFailed,
       {{true, {}}, {false, {}}, {true, {"3"}}}},
      {"Success with a capital S fails",
       {.datetime = "", .suite = {suite({test_record("a", "Success")})}, .duration = ""},
       {},
       RunOutcome::TestsFailed,
       {{false, {}}}},
      {"two tests with one id: only the first gets the points",
       {.datetime = "",
        .suite = {suite({test_record("a", "success"), test_record("a", "success")})},
        .duration = ""},
       {{"a", {"1"}}},
       RunOutcome::Passed,
       {{true, {"1"}}, {true, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = test_suites_into_run_result(c.suites, c.points, logs);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.logs, logs);
    ASSERT_EQ(result.test_results.size(), c.tests.size());
    size_t i = 0;
    // Converted results follow suite order, then test order within a suite, so a running index
    // pairs each one with its source record.
    for (const auto& suite_record : c.suites.suite) {
      for (const auto& test : suite_record.test) {
        const TestResult& converted = result.test_results[i];
        EXPECT_EQ(converted.name, test.description);
        EXPECT_EQ(converted.message, test.message);
        EXPECT_TRUE(converted.exception.empty());
        EXPECT_EQ(converted.successful, c.tests[i].first);
        EXPECT_EQ(converted.points, c.tests[i].second);
        ++i;
      }
    }
  }
}

// Hands out its bytes `piece` at a time, then fails if it is read past `end`.
class PieceReader final : public ByteReader {
 public:
  // end defaults to SIZE_MAX, so the reader fails only when a limit is given.
  PieceReader(std::string_view bytes, size_t piece, size_t end = SIZE_MAX)
      : bytes_(bytes), piece_(piece), end_(end) {}
  std::expected<size_t, IoError> read(std::span<char> buffer) override {
    // A read that starts at or past end fails. The read that crosses end still succeeds, so the
    // failure comes on the next call.
    if (at_ >= end_) return std::unexpected(IoError::custom(IoErrorKind::Other, "read too far"));
    // Each read returns at most `piece` bytes, and returns zero once all the bytes have been
    // handed out.
    const size_t n = std::min({buffer.size(), bytes_.size() - at_, piece_});
    std::copy_n(bytes_.data() + at_, n, buffer.data());
    at_ += n;
    return n;
  }

 private:
  std::string_view bytes_;
  size_t piece_;
  size_t end_;
  size_t at_ = 0;
};

// The read error holds either an IoError or a MakeXmlError, and std::visit takes the message of
// whichever one is present.
std::string error_text(const TestResultsReadError& error) {
  return std::visit([](const auto& e) { return e.message(); }, error);
}

TEST(MakeTestResultsTest, ReadInPiecesTheRunResultIsTheWholeDocuments) {
  const std::string end_of_root = "</testsuites>";
  // The document gathers the rules a chunk boundary could split: a byte-order mark, references, a
  // suite title as an attribute, an unknown element holding CDATA and a cut-off multibyte
  // sequence, a padded result, and text after the root.
  const std::string document =
      "\xEF\xBB\xBF<?xml version='1.0'?>\n<testsuites><datetime>d</datetime>"
      "<suite><title>first</title>" +
      test_xml("a", "success") + test_xml("b&amp;&#x1F600;", "failure") +
      "</suite><suite title='second'>" +
      test_xml("\xC3\xA4\xF0\x9F\x98\x80", "success",
               "<stdout><![CDATA[ <x> ]]>\xE2\x82</stdout>") +
      test_xml("d", "  success ") + "</suite><duration>1</duration>" + end_of_root + "not read <";
  const PointsMap points{{"a", {"1.1", "1.2"}}, {"\xC3\xA4\xF0\x9F\x98\x80", {"2"}}};
  const std::unordered_map<std::string, std::string> logs{{"stdout", "out"}};
  auto whole = parse_test_results_xml(document);
  ASSERT_TRUE(whole.has_value()) << whole.error().message();
  const RunResult expected = test_suites_into_run_result(*whole, points, logs);
  ASSERT_EQ(expected.test_results.size(), 4u);
  // The id's &amp; and hexadecimal reference are resolved before they reach the description, so
  // the name holds the characters themselves.
  EXPECT_EQ(expected.test_results[1].name, "name b&\xF0\x9F\x98\x80");
  // The third test's id is a key of the points map, so it gets "2".
  EXPECT_EQ(expected.test_results[2].points, std::vector<std::string>{"2"});

  // Nothing past the root's end tag is asked for.
  const size_t root_end = document.find(end_of_root) + end_of_root.size();
  // Pieces down to one byte put boundaries inside the mark, the multibyte characters, the
  // references and the CDATA.
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}, size_t{64}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    PieceReader reader(document, piece, root_end);
    auto read = read_test_results_xml(reader, points, logs);
    ASSERT_TRUE(read.has_value()) << error_text(read.error());
    EXPECT_EQ(*read, expected);
  }
}

TEST(MakeTestResultsTest, ReadingErrorsInPieces) {
  const std::string document = one_suite(test_xml("a", "success"));
  // With 3-byte pieces the reader's failure arrives just after byte 40, and its own message is
  // returned as it stands. A record error does not end the read: parsing goes on, and a later tag
  // mismatch replaces it.
  const struct {
    std::string_view name;
    std::string document;
    size_t readable;  // bytes before the reader fails
    std::string message;
  } cases[] = {
      {"a read error mid-document", document, 40, "read too far"},
      {"a document cut short", document.substr(0, document.find("<message>")), SIZE_MAX,
       "the document ends inside the element `test`"},
      {"a record error", one_suite(test_xml("a", "success", "<id>2</id>")), SIZE_MAX,
       "custom: duplicate field `id`"},
      {"an ill-formed document after a record error: the XML error wins",
       std::regex_replace(one_suite(test_xml("a", "success", "<id>2</id>")), std::regex("</suite>"),
                          "</oops>"),
       SIZE_MAX, "Opening and ending tag mismatch: suite line 1 and oops at line 1 column 255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PieceReader reader(c.document, 3, c.readable);
    auto read = read_test_results_xml(reader, {}, {});
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(error_text(read.error()), c.message);
    // Where the reader never fails, the whole-string parser must give the same message.
    if (c.readable == SIZE_MAX) {
      EXPECT_EQ(parse_test_results_xml(c.document).error().message(), c.message);
    }
  }
}

// Each test costs its record whatever its size, so past the limit of tests
// the read ends in the limit's error (as reading the file failed: the
// plugin names the file), ill-formed or not what follows.
TEST(MakeTestResultsTest, TestsWithinTheItemLimit) {
  constexpr uint64_t kLimit = 3;
  const auto tests = [](int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) text += test_xml(fmt::format("t{}", i), "success");
    return text;
  };
  // The limit's message is built from the same helper with the lowered limit, so the test does not
  // copy its text.
  const std::string too_many = results_too_many_items("tests", kLimit).message();
  // The limit error is kept even though the document becomes ill-formed after the fourth test,
  // which is the opposite of a record error.
  const struct {
    std::string_view name;
    std::string document;
    std::string error;  // empty: read
  } cases[] = {
      {"at the limit", one_suite(tests(0, 3)), ""},
      {"at the limit across suites",
       suites_xml("<suite><title>a</title>" + tests(0, 2) + "</suite><suite><title>b</title>" +
                  tests(2, 1) + "</suite>"),
       ""},
      {"one more", one_suite(tests(0, 4)), too_many},
      {"one more across suites",
       suites_xml("<suite><title>a</title>" + tests(0, 2) + "</suite><suite><title>b</title>" +
                  tests(2, 2) + "</suite>"),
       too_many},
      {"one more, then an ill-formed document", one_suite(tests(0, 4) + "<test><id>"), too_many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reading one byte at a time and in a single piece must hit the limit at the same test.
    for (size_t piece : {size_t{1}, c.document.size()}) {
      PieceReader reader(c.document, piece);
      // The byte limit stays at kResultsFileLimit; only the item limit is lowered to 3, to keep
      // the documents small.
      auto read = read_test_results_xml(reader, {}, {}, kResultsFileLimit, kLimit);
      if (c.error.empty()) {
        ASSERT_TRUE(read.has_value()) << error_text(read.error());
        EXPECT_EQ(read->test_results.size(), kLimit);
      } else {
        ASSERT_FALSE(read.has_value());
        ASSERT_TRUE(std::holds_alternative<IoError>(read.error())) << error_text(read.error());
        EXPECT_EQ(error_text(read.error()), c.error);
      }
    }
  }
}

// Markup that libxml2 pays for more than linearly (attributes of one
// start tag, distinct names, long names, namespaces in scope) is refused
// before libxml2 reads it, with the bound's error; whatever comes before
// it still counts first: an ill-formed document's error, the root's end.
TEST(MakeTestResultsTest, MarkupWithinTheParsersBounds) {
  // The start tag always carries the eight field attributes. Adding kXmlAttributeLimit - 8
  // numbered ones puts it exactly at the bound, and - 7 puts it one past.
  const auto test_element = [](std::string_view attributes, std::string_view inside = "") {
    return fmt::format(
        "<test{} result='success' path='' fn='' id='' iteration='' duration='' description='' "
        "message=''>{}</test>",
        attributes, inside);
  };
  const auto test_with = [&](std::string_view attributes, std::string_view inside = "") {
    return one_suite(test_element(attributes, inside));
  };
  // fmt::runtime is needed because `form` is not a compile-time string. Each index from 0 to count
  // - 1 fills the placeholder, giving distinct names.
  const auto numbered = [](std::string_view form, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += fmt::format(fmt::runtime(form), i);
    return text;
  };
  // The suite's default namespace counts as one declaration in scope. With kXmlNamespaceLimit - 1
  // declarations on the test, the count is at the bound, and with kXmlNamespaceLimit it is one
  // past.
  const auto in_namespaced_suite = [&](size_t declarations) {
    return suites_xml("<suite xmlns='urn:s'><title>s</title>" +
                      test_element(numbered(" xmlns:p{}='urn:p'", declarations)) + "</suite>");
  };
  // The names of the root's, a suite's and a test's fields, and theirs.
  constexpr size_t kRecordNames = 13;
  // A name exactly kXmlNameLengthLimit characters long passes; one more character is refused.
  const std::string longest(kXmlNameLengthLimit, 'n');
  // A bound's error, in the words its own tests check, for `document`.
  const auto bound_error = [](std::string_view document) {
    XmlMarkupBounds bounds;
    (void)bounds.scan(document);
    return bounds.error();
  };
  const std::string kPastBound = "past a bound";
  // Repeating <n0/> adds no new name, so the distinct-name case stays at the bound. Markup after
  // the root's end is never bounded, and an earlier ill-formed end tag reports its own error
  // instead of the bound's.
  const struct {
    std::string_view name;
    std::string document;
    std::string error;  // empty: the one test is read; kPastBound: the bound's error
  } cases[] = {
      {"attributes at the bound", test_with(numbered(" a{}=''", kXmlAttributeLimit - 8)), ""},
      {"one attribute more", test_with(numbered(" a{}=''", kXmlAttributeLimit - 7)), kPastBound},
      {"one attribute more, after the root's end",
       test_with("") + "<x" + numbered(" a{}=''", kXmlAttributeLimit + 1) + "/>", ""},
      {"one attribute more, after an ill-formed end tag",
       "<r><datetime>d</duration>" + test_with(numbered(" a{}=''", kXmlAttributeLimit)),
       "Opening and ending tag mismatch: datetime line 1 and duration at line 1 column 26"},
      {"distinct names at the bound",
       test_with("", numbered("<n{}/>", kXmlDistinctNameLimit - kRecordNames) + "<n0/>"), ""},
      {"one distinct name more",
       test_with("", numbered("<n{}/>", kXmlDistinctNameLimit - kRecordNames + 1)), kPastBound},
      {"the longest name", test_with("", "<" + longest + "/>"), ""},
      {"a longer name", test_with("", "<" + longest + "n/>"), kPastBound},
      {"namespace declarations in scope at the bound", in_namespaced_suite(kXmlNamespaceLimit - 1),
       ""},
      {"one namespace declaration more", in_namespaced_suite(kXmlNamespaceLimit), kPastBound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // kPastBound is replaced by the bound checker's own message, and the assertion that this
    // message is not empty shows that the bound actually fires.
    const std::string error = c.error == kPastBound ? bound_error(c.document) : c.error;
    if (c.error == kPastBound) {
      ASSERT_FALSE(error.empty());
    }
    // Splitting at every offset parses the document once per offset, so it is limited to documents
    // under 8192 bytes.
    if (c.document.size() < 8192) expect_every_split_reads_as_whole(c.document);
    auto suites = parse_test_results_xml(c.document);
    if (error.empty()) {
      ASSERT_TRUE(suites.has_value()) << suites.error().message();
      ASSERT_EQ(suites->suite.size(), 1u);
      EXPECT_EQ(suites->suite[0].test.size(), 1u);
    } else {
      ASSERT_FALSE(suites.has_value());
      EXPECT_EQ(suites.error().message(), error);
    }
    // One-byte pieces and a large piece size are both tried, so the bound is met within a piece
    // and across pieces.
    for (size_t piece : {size_t{1}, size_t{4093}}) {
      PieceReader reader(c.document, piece);
      auto read = read_test_results_xml(reader, {}, {});
      if (error.empty()) {
        ASSERT_TRUE(read.has_value()) << error_text(read.error());
      } else {
        ASSERT_FALSE(read.has_value());
        // A bound's failure is a MakeXmlError, unlike the item limit's IoError.
        ASSERT_TRUE(std::holds_alternative<MakeXmlError>(read.error()));
        EXPECT_EQ(error_text(read.error()), error);
      }
    }
  }
}

TEST(MakeTestResultsTest, TrimmedSuccessPasses) {
  // Parsing trims the result's text, so a padded success still passes; only letter case makes a
  // difference, as "Success" failed in ConversionIntoARunResult.
  auto suites = parse_test_results_xml(one_suite(test_xml("a", "\n   success \n")));
  ASSERT_TRUE(suites.has_value()) << suites.error().message();
  const RunResult result = test_suites_into_run_result(std::move(*suites), {}, {});
  EXPECT_EQ(result.status, RunOutcome::Passed);
  ASSERT_EQ(result.test_results.size(), 1u);
  EXPECT_TRUE(result.test_results[0].successful);
}

}  // namespace
}  // namespace velk
