#include "plugins/make/make_test_results.h"

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "framework/plugin/bounded_test_result.h"
#include "plugins/make/xml_api.h"

namespace velk {

namespace {

// libxml2 does the XML itself (well-formedness, references, CDATA); its SAX
// events fill the small element tree below, which the record rules then
// read. The tree is flat (children are indices), so no depth of a hostile
// document reaches the stack.

struct XmlChild {
  bool is_element = false;
  size_t element = 0;  // index into the tree's elements
  std::string text;    // adjacent text and CDATA pieces joined
};

struct XmlElement {
  std::string name;                                             // local name
  std::vector<std::pair<std::string, std::string>> attributes;  // local name, value
  std::vector<XmlChild> children;
};

// More nesting than any results document needs; libxml2's own limit holds
// too, this keeps the bound independent of its version.
constexpr size_t kMaxDepth = 256;

struct SaxState {
  const detail::XmlApi* api = nullptr;
  xmlParserCtxtPtr context = nullptr;
  std::vector<XmlElement> elements;
  std::vector<size_t> open;  // the elements whose end tag is still to come
  bool root_closed = false;
  std::optional<std::string> error;

  void fail(std::string message) {
    if (!error) error = std::move(message);
    api->stop_parser(context);
  }
};

SaxState& state_of(void* user_data) { return *static_cast<SaxState*>(user_data); }

std::string_view as_view(const xmlChar* text) {
  return text == nullptr ? std::string_view()
                         : std::string_view(reinterpret_cast<const char*>(text));
}

// Without entity substitution libxml2 hands an escaped ampersand in an
// attribute value on as "&#38;" (and nothing else can hold a bare "&"), so
// this gives the value as written.
std::string attribute_value(std::string_view raw) {
  std::string value;
  value.reserve(raw.size());
  constexpr std::string_view kEscapedAmpersand = "&#38;";
  size_t at = 0;
  while (at < raw.size()) {
    if (raw.substr(at, kEscapedAmpersand.size()) == kEscapedAmpersand) {
      value += '&';
      at += kEscapedAmpersand.size();
    } else {
      value += raw[at++];
    }
  }
  return value;
}

void on_start_element(void* user_data, const xmlChar* local_name, const xmlChar*, const xmlChar*,
                      int, const xmlChar**, int attribute_count, int, const xmlChar** attributes) {
  SaxState& state = state_of(user_data);
  if (state.open.size() >= kMaxDepth) {
    state.fail(fmt::format("elements are nested more than {} deep", kMaxDepth));
    return;
  }
  XmlElement element;
  element.name = as_view(local_name);
  // Five pointers per attribute: local name, prefix, URI, value start, value end.
  for (int i = 0; i < attribute_count; ++i) {
    const xmlChar** attribute = attributes + static_cast<ptrdiff_t>(i) * 5;
    const auto* begin = reinterpret_cast<const char*>(attribute[3]);
    const auto* end = reinterpret_cast<const char*>(attribute[4]);
    element.attributes.emplace_back(
        std::string(as_view(attribute[0])),
        attribute_value(std::string_view(begin, static_cast<size_t>(end - begin))));
  }
  const size_t index = state.elements.size();
  state.elements.push_back(std::move(element));
  if (!state.open.empty()) {
    state.elements[state.open.back()].children.push_back(
        XmlChild{.is_element = true, .element = index, .text = {}});
  }
  state.open.push_back(index);
}

void on_end_element(void* user_data, const xmlChar*, const xmlChar*, const xmlChar*) {
  SaxState& state = state_of(user_data);
  if (state.open.empty()) return;
  state.open.pop_back();
  if (state.open.empty()) {
    // The root is complete: whatever follows is not read.
    state.root_closed = true;
    state.api->stop_parser(state.context);
  }
}

void on_text(void* user_data, const xmlChar* text, int length) {
  SaxState& state = state_of(user_data);
  if (state.open.empty() || length <= 0) return;
  auto& children = state.elements[state.open.back()].children;
  if (children.empty() || children.back().is_element) children.push_back(XmlChild{});
  children.back().text.append(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

void on_internal_subset(void* user_data, const xmlChar*, const xmlChar* external_id,
                        const xmlChar* system_id) {
  // libxml2 calls this right after the root's name and identifiers, before
  // the "[" of declarations is read. Only a bare name passes: no entity can
  // be declared, so none is ever expanded, and no outside file is named.
  SaxState& state = state_of(user_data);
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
  SaxState& state = state_of(user_data);
  if (state.error) return;
  if (error->code == XML_ERR_DOCUMENT_END && !state.root_closed) {
    // The push parser's words for input that ends too early ("Extra content
    // at the end of the document") would send the reader looking for the
    // wrong fault, as when a runner died while writing its results.
    state.error = state.open.empty() ? std::string("the document has no root element")
                                     : fmt::format("the document ends inside the element `{}`",
                                                   state.elements[state.open.back()].name);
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

struct ContextDeleter {
  const detail::XmlApi* api;
  void operator()(xmlParserCtxtPtr context) const { api->free_parser_ctxt(context); }
};

std::expected<SaxState, MakeXmlError> parse_tree(std::string_view text) {
  const auto& loaded = detail::xml_api();
  if (!loaded) return std::unexpected(MakeXmlError(loaded.error()));
  const detail::XmlApi* api = &*loaded;

  auto state = std::make_unique<SaxState>();
  state->api = api;
  xmlSAXHandler handler = sax_handler();
  std::unique_ptr<xmlParserCtxt, ContextDeleter> context(
      api->create_push_parser_ctxt(&handler, state.get(), nullptr, 0, nullptr),
      ContextDeleter{api});
  if (!context) return std::unexpected(MakeXmlError("cannot create an XML parser"));
  state->context = context.get();
  // No network, no DTD loading, no entity substitution (none of those
  // options is set); the text is UTF-8 whatever its declaration says.
  api->ctxt_use_options(context.get(), XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
  api->switch_encoding(context.get(), XML_CHAR_ENCODING_UTF8);

  // The encoding is fixed before the first byte, so libxml2 looks for no
  // byte-order mark: a UTF-8 one is dropped here.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  constexpr size_t kChunk = size_t{1} << 20;
  size_t at = 0;
  do {
    const size_t size = std::min(kChunk, text.size() - at);
    const bool last = at + size == text.size();
    api->parse_chunk(context.get(), text.data() + at, static_cast<int>(size), last ? 1 : 0);
    at += size;
    if (state->root_closed || state->error || context->disableSAX != 0) break;
  } while (at < text.size());

  if (state->root_closed && context->wellFormed != 0 && !state->error) {
    state->context = nullptr;
    return std::move(*state);
  }
  if (state->error) return std::unexpected(MakeXmlError(*state->error));
  if (state->elements.empty()) return std::unexpected(MakeXmlError("no root element"));
  return std::unexpected(MakeXmlError("unexpected end of the document"));
}

// The record rules on the tree.

struct Field {
  std::string_view name;
  bool list = false;
};

struct FoundField {
  bool seen = false;
  std::string text;
};

std::optional<size_t> field_index(std::span<const Field> fields, std::string_view name) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == name) return i;
  }
  return std::nullopt;
}

std::expected<std::string, MakeXmlError> element_text(const std::vector<XmlElement>& elements,
                                                      size_t index) {
  const XmlElement& element = elements[index];
  std::string text;
  for (const XmlChild& child : element.children) {
    if (child.is_element) {
      return std::unexpected(MakeXmlError(fmt::format("unexpected element `{}` in the text of `{}`",
                                                      elements[child.element].name, element.name)));
    }
    text += child.text;
  }
  constexpr std::string_view kWhiteSpace = " \t\r\n";
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

// Reads one record element: text fields into the result, every element of
// a list field's run handed to `on_item` as it comes (so a nested record's
// error shows before a later one of its parent).
template <typename OnItem>
std::expected<std::vector<FoundField>, MakeXmlError> read_record(
    const std::vector<XmlElement>& elements, size_t index, std::span<const Field> fields,
    OnItem&& on_item) {
  std::vector<FoundField> found(fields.size());
  const XmlElement& element = elements[index];
  for (const auto& [name, value] : element.attributes) {
    const auto i = field_index(fields, name);
    if (!i) continue;
    if (found[*i].seen) return std::unexpected(MakeXmlError::duplicate_field(name));
    if (fields[*i].list) {
      return std::unexpected(MakeXmlError(fmt::format(
          "invalid type: the attribute `{}` gives a text where a sequence is expected", name)));
    }
    found[*i] = FoundField{.seen = true, .text = value};
  }
  // The list field whose run the previous element belongs to, if any.
  constexpr size_t kNoRun = SIZE_MAX;
  size_t open_run = kNoRun;
  for (const XmlChild& child : element.children) {
    if (!child.is_element) continue;
    const std::string& name = elements[child.element].name;
    const auto i = field_index(fields, name);
    if (!i) {
      open_run = kNoRun;
      continue;
    }
    if (fields[*i].list && open_run == *i) {
      if (auto item = on_item(*i, child.element); !item) return std::unexpected(item.error());
      continue;
    }
    open_run = kNoRun;
    if (found[*i].seen) return std::unexpected(MakeXmlError::duplicate_field(name));
    found[*i].seen = true;
    if (fields[*i].list) {
      open_run = *i;
      if (auto item = on_item(*i, child.element); !item) return std::unexpected(item.error());
    } else {
      auto text = element_text(elements, child.element);
      if (!text) return std::unexpected(text.error());
      found[*i].text = std::move(*text);
    }
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!found[i].seen) return std::unexpected(MakeXmlError::missing_field(fields[i].name));
  }
  return found;
}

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

using NoItems = std::expected<void, MakeXmlError>;

std::expected<Test, MakeXmlError> read_test(const std::vector<XmlElement>& elements, size_t index) {
  auto found = read_record(elements, index, kTestFields, [](size_t, size_t) { return NoItems(); });
  if (!found) return std::unexpected(found.error());
  auto& f = *found;
  return Test{.result = std::move(f[0].text),
              .path = std::move(f[1].text),
              .fn = std::move(f[2].text),
              .id = std::move(f[3].text),
              .iteration = std::move(f[4].text),
              .duration = std::move(f[5].text),
              .description = std::move(f[6].text),
              .message = std::move(f[7].text)};
}

std::expected<TestSuite, MakeXmlError> read_suite(const std::vector<XmlElement>& elements,
                                                  size_t index) {
  TestSuite suite;
  auto found = read_record(elements, index, kSuiteFields, [&](size_t, size_t item) -> NoItems {
    auto test = read_test(elements, item);
    if (!test) return std::unexpected(test.error());
    suite.test.push_back(std::move(*test));
    return {};
  });
  if (!found) return std::unexpected(found.error());
  suite.title = std::move((*found)[0].text);
  return suite;
}

}  // namespace

std::expected<TestSuites, MakeXmlError> parse_test_results_xml(std::string_view text) {
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    return std::unexpected(MakeXmlError("the document is too large"));
  }
  auto tree = parse_tree(text);
  if (!tree) return std::unexpected(tree.error());
  const auto& elements = tree->elements;
  TestSuites suites;
  auto found = read_record(elements, 0, kRootFields, [&](size_t, size_t item) -> NoItems {
    auto suite = read_suite(elements, item);
    if (!suite) return std::unexpected(suite.error());
    suites.suite.push_back(std::move(*suite));
    return {};
  });
  if (!found) return std::unexpected(found.error());
  suites.datetime = std::move((*found)[0].text);
  suites.duration = std::move((*found)[2].text);
  return suites;
}

RunResult test_suites_into_run_result(TestSuites suites, PointsMap points,
                                      std::unordered_map<std::string, std::string> logs) {
  RunResult result;
  result.status = RunOutcome::Passed;
  for (TestSuite& suite : suites.suite) {
    for (Test& test : suite.test) {
      const bool successful = test.result == "success";
      if (!successful) result.status = RunOutcome::TestsFailed;
      std::vector<std::string> test_points;
      if (auto entry = points.find(test.id); entry != points.end()) {
        test_points = std::move(entry->second);
        points.erase(entry);
      }
      result.test_results.push_back(
          bounded_test_result(TestResult{.name = std::move(test.description),
                                         .successful = successful,
                                         .points = std::move(test_points),
                                         .message = std::move(test.message),
                                         .exception = {}}));
    }
  }
  result.logs = std::move(logs);
  return result;
}

}  // namespace velk
