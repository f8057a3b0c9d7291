// The tree is built from libyaml's events rather than with its document
// loader so that nesting is refused as it is met, an alias can never close a
// cycle, and each node knows what following an alias to it would cost.
#include "decode/yaml_document.h"

#include <fmt/format.h>
#include <yaml.h>

#include <cstring>
#include <limits>
#include <unordered_map>

namespace velk {

namespace {

// Expanded counts saturate at a quarter of the 64-bit range. Every count is either 1 or a result
// of `saturating_add`, so `b` never exceeds the cap and `kExpandedCap - b` cannot wrap.
constexpr std::uint64_t kExpandedCap = std::numeric_limits<std::uint64_t>::max() / 4;

constexpr const char* kMoreThanOneDocument =
    "deserializing from YAML containing more than one document is not supported";

DecodeError reader_error(std::string message, std::optional<TextPosition> position = {}) {
  return DecodeError(FieldPath(), ReaderError{std::move(message), position});
}

// libyaml's marks count from zero; reported positions count from one.
TextPosition position_of(const yaml_mark_t& mark) { return {mark.line + 1, mark.column + 1}; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a >= kExpandedCap - b ? kExpandedCap : a + b;
}

class Parser {
 public:
  // When initialisation fails, `ok_` stays false: no input is set, `run` reports out of memory,
  // and the destructor skips the delete.
  explicit Parser(std::string_view text) : ok_(yaml_parser_initialize(&parser_) != 0) {
    // libyaml refuses a null input pointer, which an empty view may have.
    static const unsigned char kEmpty[1] = {0};
    const auto* bytes = text.empty() ? kEmpty : reinterpret_cast<const unsigned char*>(text.data());
    if (ok_) yaml_parser_set_input_string(&parser_, bytes, text.size());
  }
  ~Parser() {
    if (ok_) yaml_parser_delete(&parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  [[nodiscard]] bool ok() const { return ok_; }
  yaml_parser_t* get() { return &parser_; }

 private:
  yaml_parser_t parser_{};
  bool ok_;
};

class Event {
 public:
  // The event starts zeroed, as libyaml's empty event, so the destructor can run whether or not a
  // parse call filled it.
  Event() { std::memset(&event_, 0, sizeof event_); }
  ~Event() { yaml_event_delete(&event_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  yaml_event_t* get() { return &event_; }
  const yaml_event_t& operator*() const { return event_; }

 private:
  yaml_event_t event_;
};

// A missing anchor or tag becomes an empty view, which `anchor` ignores and `is_string_tag`
// rejects.
std::string_view text_of(const yaml_char_t* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

DecodeError syntax_error(const yaml_parser_t& p) {
  const std::string_view problem = p.problem != nullptr ? p.problem : "unknown problem";
  switch (p.error) {
    // Memory and reader errors carry no line mark, so they are reported by byte offset. Every
    // other error gets the problem's position, plus the context and its position when libyaml
    // gives one.
    case YAML_MEMORY_ERROR:
      return reader_error("out of memory while parsing YAML");
    case YAML_READER_ERROR:
      if (p.problem_value != -1) {
        return reader_error(fmt::format("{} (value 0x{:x} at byte {})", problem,
                                        static_cast<unsigned>(p.problem_value), p.problem_offset));
      }
      return reader_error(fmt::format("{} at byte {}", problem, p.problem_offset));
    default:
      break;
  }
  std::string message(problem);
  if (p.context != nullptr) {
    const TextPosition c = position_of(p.context_mark);
    message += fmt::format(" ({} at line {} column {})", p.context, c.line, c.column);
  }
  return reader_error(std::move(message), position_of(p.problem_mark));
}

// A scalar tagged "!" or as a string is kept as text even when it is unquoted, so "!" followed by
// true stays the string "true".
bool is_string_tag(std::string_view tag) { return tag == "!" || tag == "tag:yaml.org,2002:str"; }

}  // namespace

class YamlBuilder {
 public:
  using Node = detail::YamlNode;

  std::expected<YamlDocument, DecodeError> run(std::string_view text) {
    Parser parser(text);
    if (!parser.ok()) return std::unexpected(reader_error("out of memory while parsing YAML"));
    bool seen_document = false;
    bool root_set = false;
    for (;;) {
      // A fresh `Event` each turn frees the previous event's memory before the next parse call.
      Event event;
      if (yaml_parser_parse(parser.get(), event.get()) == 0) {
        return std::unexpected(syntax_error(*parser.get()));
      }
      const yaml_event_t& e = *event;
      switch (e.type) {
        case YAML_STREAM_END_EVENT:
          // A stream with no node, whether empty or only comments, ends with an empty plain scalar
          // as its root.
          if (!root_set) add_empty_root();
          return std::move(doc_);
        case YAML_DOCUMENT_START_EVENT:
          if (seen_document) return std::unexpected(reader_error(kMoreThanOneDocument));
          seen_document = true;
          break;
        case YAML_SCALAR_EVENT: {
          Node n;
          n.kind = Node::Kind::Scalar;
          n.plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE &&
                    !is_string_tag(text_of(e.data.scalar.tag));
          n.text.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
          n.position = position_of(e.start_mark);
          const std::size_t index = push(std::move(n));
          // A scalar has no inner nodes, so its anchor is complete at once and an alias can refer
          // to it immediately.
          anchor(text_of(e.data.scalar.anchor), index, true);
          root_set |= attach(index);
          break;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
          // The check runs before the push, so at most 128 collections are ever open; the 129th
          // nested one is refused.
          if (open_.size() >= detail::kYamlMaxDepth) {
            return std::unexpected(
                reader_error(std::string(detail::kYamlRecursionLimit), position_of(e.start_mark)));
          }
          const bool mapping = e.type == YAML_MAPPING_START_EVENT;
          Node n;
          n.kind = mapping ? Node::Kind::Mapping : Node::Kind::Sequence;
          n.position = position_of(e.start_mark);
          const std::size_t index = push(std::move(n));
          const std::string_view name =
              text_of(mapping ? e.data.mapping_start.anchor : e.data.sequence_start.anchor);
          // The anchor stays incomplete until the collection closes, so an alias met inside it is
          // refused and no cycle can form.
          anchor(name, index, false);
          open_.push_back(Open{index, std::string(name), {}});
          break;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
          const std::size_t index = close();
          root_set |= attach(index);
          break;
        }
        case YAML_ALIAS_EVENT: {
          auto r = alias(text_of(e.data.alias.anchor), position_of(e.start_mark));
          if (!r) return std::unexpected(std::move(r.error()));
          root_set |= attach(*r);
          break;
        }
        default:
          break;
      }
    }
  }

 private:
  // Children are collected here rather than in `children_`, because nested collections close first
  // and would otherwise interleave their entries. On close, each node's children are copied into
  // `children_` as one contiguous block.
  struct Open {
    std::size_t node;
    std::string anchor;
    std::vector<std::size_t> children;
  };
  struct Anchor {
    std::size_t node;
    bool complete;
  };

  std::size_t push(Node n) {
    doc_.nodes_.push_back(std::move(n));
    return doc_.nodes_.size() - 1;
  }

  void anchor(std::string_view name, std::size_t index, bool complete) {
    // Redefining a name replaces the earlier anchor, so later aliases refer to the newest node of
    // that name.
    if (!name.empty()) anchors_.insert_or_assign(std::string(name), Anchor{index, complete});
  }

  // Adds the node to the collection being built; true when it is the root.
  bool attach(std::size_t index) {
    if (open_.empty()) {
      doc_.root_ = index;
      return true;
    }
    open_.back().children.push_back(index);
    return false;
  }

  std::size_t close() {
    Open o = std::move(open_.back());
    open_.pop_back();
    Node& n = doc_.nodes_[o.node];
    n.first = doc_.children_.size();
    // A mapping's children alternate key, value, so `count` is the number of pairs.
    n.count = n.kind == Node::Kind::Mapping ? o.children.size() / 2 : o.children.size();
    std::uint64_t size = 1;
    // `expanded` is 1 plus the children's counts, and an alias child carries its target's count.
    // For example, a mapping of one scalar key and an alias to a three-scalar sequence (4) gets 1
    // + 1 + 4 = 6.
    for (std::size_t child : o.children) size = saturating_add(size, doc_.nodes_[child].expanded);
    n.expanded = size;
    doc_.children_.insert(doc_.children_.end(), o.children.begin(), o.children.end());
    if (!o.anchor.empty()) {
      auto it = anchors_.find(o.anchor);
      // The anchor is marked complete only if its name still points at this node; if a nested node
      // reused the name, the newer anchor keeps its own state.
      if (it != anchors_.end() && it->second.node == o.node) it->second.complete = true;
    }
    return o.node;
  }

  std::expected<std::size_t, DecodeError> alias(std::string_view name, TextPosition position) {
    auto it = anchors_.find(std::string(name));
    if (it == anchors_.end()) {
      return std::unexpected(reader_error(fmt::format("undefined alias `{}`", name), position));
    }
    if (!it->second.complete) {
      return std::unexpected(reader_error(
          fmt::format("alias `{}` refers to a node that contains it", name), position));
    }
    // The alias node holds its target's index in `first` and copies the target's expanded count,
    // so readers can see the cost before following it.
    Node n;
    n.kind = Node::Kind::Alias;
    n.first = it->second.node;
    n.expanded = doc_.nodes_[n.first].expanded;
    n.position = position;
    return push(std::move(n));
  }

  void add_empty_root() {
    Node n;
    n.plain = true;
    n.position = TextPosition{1, 1};
    doc_.root_ = push(std::move(n));
  }

  YamlDocument doc_;
  std::vector<Open> open_;
  std::unordered_map<std::string, Anchor> anchors_;
};

std::expected<YamlDocument, DecodeError> YamlDocument::parse(std::string_view text) {
  YamlBuilder builder;
  return builder.run(text);
}

}  // namespace velk
