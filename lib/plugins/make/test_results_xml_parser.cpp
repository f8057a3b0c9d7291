#include "plugins/make/test_results_xml_parser.h"

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "plugins/make/make_test_results.h"
#include "plugins/make/xml_api.h"
#include "plugins/make/xml_markup_bounds.h"
#include "util/text.h"

namespace velk {

namespace {

// libxml2 does the XML itself (well-formedness, references, CDATA); its SAX
// events drive the record rules below as they come. Only the open elements'
// names and the fields of the open records (root, suite, test) are kept, so
// what a document costs does not grow with the number of its tests.

// More nesting than any results document needs; libxml2's own limit holds
// too, this keeps the bound independent of its version.
constexpr size_t kMaxDepth = 256;

// A piece handed to libxml2 at once: its push parser takes an int length.
constexpr size_t kPushPiece = size_t{1} << 20;

struct Field {
  std::string_view name;
  bool list = false;
};

constexpr std::array<Field, 8> kTestFields{{{"result"},
                                            {"path"},
                                            {"fn"},
                                            {"id"},
                                            {"iteration"},
                                            {"duration"},
                                            {"description"},
                                            {"message"}}};
constexpr std::array<Field, 2> kSuiteFields{{{"title"}, {"test", true}}};
constexpr std::array<Field, 3> kRootFields{{{"datetime"}, {"suite", true}, {"duration"}}};

// The records nest in one way only: the root's list holds suites, a
// suite's list holds tests.
enum class Level : uint8_t { Root, Suite, Test };

std::span<const Field> fields_of(Level level) {
  switch (level) {
    case Level::Root:
      return kRootFields;
    case Level::Suite:
      return kSuiteFields;
    case Level::Test:
      return kTestFields;
  }
  return {};
}

constexpr size_t kNoRun = SIZE_MAX;

struct OpenRecord {
  Level level = Level::Root;
  uint32_t seen = 0;         // one bit per field
  size_t open_run = kNoRun;  // the list field whose run the previous child belongs to
};

std::optional<size_t> field_index(std::span<const Field> fields, std::string_view name) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == name) return i;
  }
  return std::nullopt;
}

std::string_view as_view(const xmlChar* text) {
  return text == nullptr ? std::string_view()
                         : std::string_view(reinterpret_cast<const char*>(text));
}

// Without entity substitution libxml2 hands an escaped ampersand in an
// attribute value on as "&#38;" (and nothing else can hold a bare "&"), so
// this gives the value as written.
void assign_attribute_value(std::string& value, std::string_view raw) {
  value.clear();
  constexpr std::string_view kEscapedAmpersand = "&#38;";
  size_t at = 0;
  while (at < raw.size()) {
    const size_t next = raw.find(kEscapedAmpersand, at);
    if (next == std::string_view::npos) {
      value.append(raw.substr(at));
      break;
    }
    value.append(raw.substr(at, next - at));
    value += '&';
    at = next + kEscapedAmpersand.size();
  }
}

void trim_in_place(std::string& text) {
  constexpr std::string_view kWhiteSpace = " \t\r\n";
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  const size_t last = text.find_last_not_of(kWhiteSpace);
  text.erase(last + 1);
  text.erase(0, first);
}

struct ContextDeleter {
  const detail::XmlApi* api;
  void operator()(xmlParserCtxtPtr context) const { api->free_parser_ctxt(context); }
};

}  // namespace

struct detail::TestResultsParserState {
  TestResultsSink* sink = nullptr;
  const detail::XmlApi* api = nullptr;
  std::unique_ptr<xmlParserCtxt, ContextDeleter> context{nullptr, ContextDeleter{nullptr}};

  // The names of the open elements, outermost first; entries past `depth`
  // are kept only for their storage.
  std::vector<std::string> names;
  size_t depth = 0;
  bool started = false;  // some element was opened
  bool root_closed = false;
  bool ended = false;  // the document's end was handed to libxml2
  // Inside an element that no record rule reads: how deep.
  size_t skipped = 0;

  std::array<OpenRecord, 3> records;
  size_t record_count = 0;
  // The text field being read: the record's texts index, or none.
  std::optional<size_t> text_field;
  Test test;
  std::string suite_title;
  TestResultsRoot root;

  // An ill-formed document's error wins over a record's, as the whole
  // document is checked before its records count.
  std::optional<std::string> error;
  std::optional<std::string> record_error;

  // The bytes of an unfinished UTF-8 character or byte-order mark at the end
  // of the last piece.
  std::string carry;
  bool bom_checked = false;
  std::string valid;  // a piece with invalid UTF-8 replaced
  XmlMarkupBounds bounds;

  void fail(std::string message) {
    if (!error) error = std::move(message);
    api->stop_parser(context.get());
  }

  void fail_record(std::string message) {
    if (!record_error) record_error = std::move(message);
  }

  std::string* text_slot(Level level, size_t field) {
    switch (level) {
      case Level::Root:
        return field == 0 ? &root.datetime : &root.duration;
      case Level::Suite:
        return &suite_title;
      case Level::Test: {
        static constexpr std::array<std::string Test::*, 8> kMembers{
            &Test::result,    &Test::path,     &Test::fn,          &Test::id,
            &Test::iteration, &Test::duration, &Test::description, &Test::message};
        return &(test.*kMembers[field]);
      }
    }
    return nullptr;
  }

  void open_record(Level level, int attribute_count, const xmlChar** attributes) {
    records[record_count++] = OpenRecord{.level = level, .seen = 0, .open_run = kNoRun};
    OpenRecord& record = records[record_count - 1];
    const auto fields = fields_of(level);
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!fields[i].list) text_slot(level, i)->clear();
    }
    // Five pointers per attribute: local name, prefix, URI, value start, value end.
    for (int a = 0; a < attribute_count; ++a) {
      const xmlChar** attribute = attributes + static_cast<ptrdiff_t>(a) * 5;
      const std::string_view name = as_view(attribute[0]);
      const auto i = field_index(fields, name);
      if (!i) continue;
      if ((record.seen & (1u << *i)) != 0)
        return fail_record(MakeXmlError::duplicate_field(name).message());
      if (fields[*i].list) {
        return fail_record(fmt::format(
            "invalid type: the attribute `{}` gives a text where a sequence is expected", name));
      }
      record.seen |= 1u << *i;
      const auto* begin = reinterpret_cast<const char*>(attribute[3]);
      const auto* end = reinterpret_cast<const char*>(attribute[4]);
      assign_attribute_value(*text_slot(level, *i),
                             std::string_view(begin, static_cast<size_t>(end - begin)));
    }
  }

  void start_child(std::string_view name, int attribute_count, const xmlChar** attributes) {
    if (text_field) {
      return fail_record(
          fmt::format("unexpected element `{}` in the text of `{}`", name, names[depth - 2]));
    }
    if (depth == 1) return open_record(Level::Root, attribute_count, attributes);
    OpenRecord& record = records[record_count - 1];
    const auto fields = fields_of(record.level);
    const auto i = field_index(fields, name);
    if (!i) {
      record.open_run = kNoRun;
      skipped = 1;
      return;
    }
    const Level item = record.level == Level::Root ? Level::Suite : Level::Test;
    if (fields[*i].list && record.open_run == *i)
      return open_record(item, attribute_count, attributes);
    record.open_run = kNoRun;
    if ((record.seen & (1u << *i)) != 0)
      return fail_record(MakeXmlError::duplicate_field(name).message());
    record.seen |= 1u << *i;
    if (fields[*i].list) {
      record.open_run = *i;
      return open_record(item, attribute_count, attributes);
    }
    text_field = *i;
    text_slot(record.level, *i)->clear();
  }

  void end_child() {
    OpenRecord& record = records[record_count - 1];
    if (text_field) {
      trim_in_place(*text_slot(record.level, *text_field));
      text_field.reset();
      return;
    }
    const auto fields = fields_of(record.level);
    for (size_t i = 0; i < fields.size(); ++i) {
      if ((record.seen & (1u << i)) == 0)
        return fail_record(MakeXmlError::missing_field(fields[i].name).message());
    }
    --record_count;
    if (record.level == Level::Test) sink->on_test(test);
    if (record.level == Level::Suite) sink->on_suite(suite_title);
  }

  void on_characters(const char* text, size_t length) {
    if (!text_field || skipped > 0 || record_error) return;
    text_slot(records[record_count - 1].level, *text_field)->append(text, length);
  }

  // Hands libxml2 valid UTF-8 in pieces its int lengths can take.
  void feed(std::string_view text, bool last) {
    while (!text.empty() || last) {
      const size_t size = std::min(kPushPiece, text.size());
      const bool final_piece = last && size == text.size();
      ended = ended || final_piece;
      api->parse_chunk(context.get(), text.data(), static_cast<int>(size), final_piece ? 1 : 0);
      text.remove_prefix(size);
      if (done()) return;
      if (final_piece) return;
    }
  }

  bool done() const { return root_closed || error || context->disableSAX != 0; }
};

namespace {

using State = detail::TestResultsParserState;

State& state_of(void* user_data) { return *static_cast<State*>(user_data); }

void on_start_element(void* user_data, const xmlChar* local_name, const xmlChar*, const xmlChar*,
                      int, const xmlChar**, int attribute_count, int, const xmlChar** attributes) {
  State& state = state_of(user_data);
  if (state.depth >= kMaxDepth) {
    state.fail(fmt::format("elements are nested more than {} deep", kMaxDepth));
    return;
  }
  if (state.names.size() == state.depth) state.names.emplace_back();
  state.names[state.depth++] = as_view(local_name);
  state.started = true;
  if (state.skipped > 0) {
    ++state.skipped;
    return;
  }
  if (state.record_error) return;
  state.start_child(as_view(local_name), attribute_count, attributes);
}

void on_end_element(void* user_data, const xmlChar*, const xmlChar*, const xmlChar*) {
  State& state = state_of(user_data);
  if (state.depth == 0) return;
  --state.depth;
  if (state.skipped > 0) {
    --state.skipped;
  } else if (!state.record_error) {
    state.end_child();
  }
  if (state.depth == 0) {
    // The root is complete: whatever follows is not read.
    state.root_closed = true;
    state.api->stop_parser(state.context.get());
  }
}

void on_text(void* user_data, const xmlChar* text, int length) {
  if (length <= 0) return;
  state_of(user_data).on_characters(reinterpret_cast<const char*>(text),
                                    static_cast<size_t>(length));
}

void on_internal_subset(void* user_data, const xmlChar*, const xmlChar* external_id,
                        const xmlChar* system_id) {
  // libxml2 calls this right after the root's name and identifiers, before
  // the "[" of declarations is read. Only a bare name passes: no entity can
  // be declared, so none is ever expanded, and no outside file is named.
  State& state = state_of(user_data);
  const bool declarations = *state.context->input->cur == '[';
  if (declarations || external_id != nullptr || system_id != nullptr)
    state.fail(
        "document type declarations with an internal subset or an external identifier are not "
        "allowed");
}

xmlEntityPtr no_entity(void*, const xmlChar*) { return nullptr; }

void on_error(void* user_data, xmlErrorPtr error) {
  if (error == nullptr) return;
  // A namespace prefix is ignored, so its errors are too; warnings do not
  // make a document ill-formed.
  if (error->domain == XML_FROM_NAMESPACE || error->level < XML_ERR_ERROR) return;
  State& state = state_of(user_data);
  if (state.error) return;
  if (error->code == XML_ERR_DOCUMENT_END && !state.root_closed) {
    // The push parser's words for input that ends too early ("Extra content
    // at the end of the document") would send the reader looking for the
    // wrong fault, as when a runner died while writing its results.
    state.error = state.depth == 0 ? std::string("the document has no root element")
                                   : fmt::format("the document ends inside the element `{}`",
                                                 state.names[state.depth - 1]);
    return;
  }
  std::string message = error->message == nullptr ? "ill-formed XML" : error->message;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  state.error = fmt::format("{} at line {} column {}", message, error->line, error->int2);
}

xmlSAXHandler sax_handler() {
  xmlSAXHandler handler;
  std::memset(&handler, 0, sizeof handler);
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = on_start_element;
  handler.endElementNs = on_end_element;
  handler.characters = on_text;
  handler.ignorableWhitespace = on_text;
  handler.cdataBlock = on_text;
  handler.internalSubset = on_internal_subset;
  handler.getEntity = no_entity;
  handler.getParameterEntity = no_entity;
  handler.serror = on_error;
  return handler;
}

}  // namespace

TestResultsXmlParser::TestResultsXmlParser(TestResultsSink& sink)
    : state_(std::make_unique<detail::TestResultsParserState>()) {
  state_->sink = &sink;
  const auto& loaded = detail::xml_api();
  if (!loaded) {
    state_->error = loaded.error();
    return;
  }
  state_->api = &*loaded;
  xmlSAXHandler handler = sax_handler();
  state_->context = std::unique_ptr<xmlParserCtxt, ContextDeleter>(
      state_->api->create_push_parser_ctxt(&handler, state_.get(), nullptr, 0, nullptr),
      ContextDeleter{state_->api});
  if (!state_->context) {
    state_->error = "cannot create an XML parser";
    return;
  }
  // No network, no DTD loading, no entity substitution (none of those
  // options is set); the text is UTF-8 whatever its declaration says.
  state_->api->ctxt_use_options(state_->context.get(), XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
  state_->api->switch_encoding(state_->context.get(), XML_CHAR_ENCODING_UTF8);
}

TestResultsXmlParser::TestResultsXmlParser(TestResultsXmlParser&&) noexcept = default;
TestResultsXmlParser& TestResultsXmlParser::operator=(TestResultsXmlParser&&) noexcept = default;
TestResultsXmlParser::~TestResultsXmlParser() = default;

bool TestResultsXmlParser::push(std::string_view piece, bool last) {
  auto& state = *state_;
  if (!state.context || state.done()) return false;
  std::string_view text = piece;
  if (!state.carry.empty()) {
    state.carry.append(piece);
    text = state.carry;
  }
  // The byte-order mark is dropped here: with the encoding fixed before the
  // first byte, libxml2 looks for none.
  if (!state.bom_checked) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(text) && !last) {
      state.carry.assign(text);
      return true;
    }
    state.bom_checked = true;
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  }
  // A character cut at the end of the piece waits for the rest of it.
  const size_t tail = last ? 0 : utf8_incomplete_tail(text);
  std::string_view whole = text.substr(0, text.size() - tail);
  if (!is_valid_utf8(whole)) {
    state.valid = utf8_lossy(whole);
    whole = state.valid;
  }
  // The bytes before the first past a bound are still parsed, so that an
  // ill-formed document's error, or its root's end, comes first whatever
  // the pieces; libxml2 never sees the markup that would cost it dearly.
  if (const auto past = state.bounds.scan(whole)) {
    state.feed(whole.substr(0, *past), false);
    if (!state.done()) state.fail(state.bounds.error());
    return false;
  }
  state.feed(whole, last);
  std::string rest(text.substr(text.size() - tail));
  state.carry = std::move(rest);
  return !state.done() && !last;
}

std::expected<TestResultsRoot, MakeXmlError> TestResultsXmlParser::finish() {
  auto& state = *state_;
  if (state.context && !state.done() && !state.ended) state.feed({}, true);
  if (state.root_closed && state.context && state.context->wellFormed != 0 && !state.error) {
    if (state.record_error) return std::unexpected(MakeXmlError(*state.record_error));
    return std::move(state.root);
  }
  if (state.error) return std::unexpected(MakeXmlError(*state.error));
  if (!state.started) return std::unexpected(MakeXmlError("no root element"));
  return std::unexpected(MakeXmlError("unexpected end of the document"));
}

}  // namespace velk
