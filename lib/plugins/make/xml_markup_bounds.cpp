/*
 * Scans XML bytes that arrive in pieces, without building a tree, and refuses a document before it
 * exceeds the bounds on name length, attributes per element, distinct names and namespace
 * declarations in scope. Its state lives in members across calls of `scan`: the lexical state
 * `lex_`, the name being gathered in `name_`, a count of trailing closing bytes in `closing_`, and
 * the element depth with a stack of namespace scopes. `scan` takes whole runs or whole attributes
 * where it can and otherwise falls back to `step`, one byte at a time. Once `refuse` stores a
 * message, every later `scan` returns 0.
 */
#include "plugins/make/xml_markup_bounds.h"

#include <fmt/format.h>

#include <array>
#include <cstring>

#include "util/secure_random.h"

namespace velk {

namespace {

// 128 bits hold the product of two values below 2^61 - 1 without overflow.
__extension__ using Wide = unsigned __int128;

// The bytes that end a name or a run of white space, by kind.
enum ByteClass : uint8_t { kSpace = 1, kSlash = 2, kGreater = 4, kEquals = 8, kQuestion = 16 };

// Each byte maps to its class bit, or to 0 if it ends nothing, so `span` tests a whole set of
// delimiters with one mask.
constexpr std::array<uint8_t, 256> kByteClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (const char c : {' ', '\t', '\r', '\n'}) classes[static_cast<unsigned char>(c)] = kSpace;
  classes['/'] = kSlash;
  classes['>'] = kGreater;
  classes['='] = kEquals;
  classes['?'] = kQuestion;
  return classes;
}();

bool is_space(char c) { return (kByteClasses[static_cast<unsigned char>(c)] & kSpace) != 0; }

// How many bytes at the start of `bytes` are (`in`) or are not of `mask`.
size_t span(std::string_view bytes, uint8_t mask, bool in) {
  // Stops at the first byte whose membership in `mask` differs from `in`, or at the end of
  // `bytes`.
  size_t n = 0;
  while (n < bytes.size() &&
         ((kByteClasses[static_cast<unsigned char>(bytes[n])] & mask) != 0) == in) {
    ++n;
  }
  return n;
}

// A key for the names' hash. Without the system's random source it is a
// fixed one, which only a document made for it slows.
uint64_t random_key() {
  std::array<unsigned char, sizeof(uint64_t)> bytes{};
  uint64_t key = 0x9E3779B97F4A7C15;
  if (fill_secure_random(bytes)) std::memcpy(&key, bytes.data(), sizeof key);
  return key;
}

}  // namespace

// The key is reduced below 2^61 - 1 so that it is a valid coefficient of the hash's polynomial.
XmlMarkupBounds::XmlMarkupBounds() : names_(0, NameHash{.base = random_key() % NameHash::kPrime}) {}

// A polynomial in the key modulo 2^61 - 1: two names of up to n bytes
// collide for at most n of the 2^61 keys.
size_t XmlMarkupBounds::NameHash::operator()(const std::string& name) const noexcept {
  // Each byte adds its value plus 1, so a zero byte still changes the hash: "" hashes to 0 and
  // "\0" to 1.
  uint64_t hash = 0;
  for (const char c : name) {
    const Wide product = Wide{hash} * base + static_cast<unsigned char>(c) + 1;
    // Since 2^61 is 1 modulo 2^61 - 1, the high bits fold onto the low ones; two folds and one
    // subtraction bring the product back below the prime.
    hash = static_cast<uint64_t>(product & kPrime) + static_cast<uint64_t>(product >> 61);
    hash = (hash & kPrime) + (hash >> 61);
    if (hash >= kPrime) hash -= kPrime;
  }
  return hash;
}

std::optional<size_t> XmlMarkupBounds::scan(std::string_view bytes) {
  // After a refusal nothing more is taken: 0 tells the caller that the piece's very first byte was
  // refused.
  if (!error_.empty()) return 0;
  size_t at = 0;
  while (at < bytes.size()) {
    if (lex_ == Lex::InTag) {
      // When no whole name='value' attribute applies, `take_attribute` returns 0 and the
      // run-and-step path below handles the bytes.
      if (const size_t taken = take_attribute(bytes.substr(at)); taken > 0) {
        at += taken;
        continue;
      }
    }
    const size_t run = run_length(bytes.substr(at));
    if (run > 0) {
      const size_t taken = take_run(bytes.substr(at, run));
      // A name run cut short by the length bound: with 4 bytes of room in a run of 10, this
      // returns at + 4, the offset of the first byte past the allowed name.
      if (taken < run) return at + taken;
      at += run;
    } else {
      // A refused byte is not counted as taken, so its own offset is returned.
      if (!step(bytes[at])) return at;
      ++at;
    }
  }
  // Every byte of the piece was taken, and the state is ready for the next piece.
  return std::nullopt;
}

// Runs are taken whole, so that text, values and comments cost little
// more than memchr.
size_t XmlMarkupBounds::run_length(std::string_view bytes) const {
  // A run stops before its delimiter ('<', the quote or '>'), which is left to `step` so that
  // state changes happen in one place. States without a run return 0.
  size_t end = std::string_view::npos;
  switch (lex_) {
    case Lex::Text:
      end = bytes.find('<');
      break;
    case Lex::Value:
      end = bytes.find(quote_);
      break;
    case Lex::Comment:
    case Lex::CData:
    case Lex::PiBody:
    case Lex::Declaration:
    case Lex::EndTag:
      end = bytes.find('>');
      break;
    case Lex::PiTarget:
      return span(bytes, kSpace | kQuestion, false);
    case Lex::ElementName:
      return span(bytes, kSpace | kSlash | kGreater, false);
    case Lex::AttributeName:
      return span(bytes, kSpace | kSlash | kGreater | kEquals, false);
    case Lex::InTag:
    case Lex::AfterName:
    case Lex::BeforeValue:
      // In these states only white space forms a run; any other byte goes to `step`.
      return span(bytes, kSpace, true);
    default:
      return 0;
  }
  return end == std::string_view::npos ? bytes.size() : end;
}

size_t XmlMarkupBounds::take_run(std::string_view run) {
  switch (lex_) {
    case Lex::PiTarget:
    case Lex::ElementName:
    case Lex::AttributeName:
      return take_name(run);
    case Lex::Value:
      // A namespace declaration's value is gathered like a name because it is counted among the
      // distinct names; other values are skipped whole.
      return namespace_value_ ? take_name(run) : run.size();
    default:
      break;
  }
  if (const char closing = closing_byte(); closing != 0) {
    size_t trailing = 0;
    while (trailing < run.size() && run[run.size() - 1 - trailing] == closing) ++trailing;
    // Counts closing bytes across runs and pieces: a comment run "ab-" leaves 1, a following run
    // "-" is all closing bytes and makes it 2, and the next '>' in `step` then ends the comment.
    closing_ = trailing == run.size() ? closing_ + trailing : trailing;
  }
  return run.size();
}

// 0 means the state has no closing sequence to track.
char XmlMarkupBounds::closing_byte() const {
  switch (lex_) {
    case Lex::Comment:
      return '-';
    case Lex::CData:
      return ']';
    case Lex::PiBody:
      return '?';
    default:
      return 0;
  }
}

// Most attributes are name='value' whole in the piece, within every
// bound: taken at once, as the steps would take them. Any other (a
// namespace declaration, one cut by the piece's end, one at a bound) is
// left to the steps.
size_t XmlMarkupBounds::take_attribute(std::string_view bytes) {
  // Returns 0, leaving the bytes to `step`, unless the name is non-empty, within the length bound
  // and followed directly by '=' and a quote.
  const size_t length = span(bytes, kSpace | kSlash | kGreater | kEquals, false);
  if (length == 0 || length > kXmlNameLengthLimit || length + 2 > bytes.size() ||
      bytes[length] != '=')
    return 0;
  const char quote = bytes[length + 1];
  if (quote != '"' && quote != '\'') return 0;
  const size_t end = bytes.find(quote, length + 2);
  const std::string_view name = bytes.substr(0, length);
  // An attribute at the attribute or distinct-name bound goes through `step`, whose path is the
  // one that refuses it with a message.
  if (end == std::string_view::npos || (name[0] == 'x' && name.starts_with("xmlns")) ||
      attributes_ >= kXmlAttributeLimit || names_.size() >= kXmlDistinctNameLimit)
    return 0;
  name_.assign(name);
  namespace_value_ = false;
  // With room for another name, counting this one cannot fail.
  (void)remember(++attributes_);
  // The whole attribute is taken, closing quote included; `lex_` stays InTag for the next
  // attribute or the tag's end.
  return end + 1;
}

size_t XmlMarkupBounds::take_name(std::string_view run) {
  // This never underflows: `name_` grows only here, in `take_attribute` and in `add_name_byte`,
  // and each keeps it within kXmlNameLengthLimit.
  const size_t room = kXmlNameLengthLimit - name_.size();
  if (run.size() <= room) {
    name_.append(run);
    return run.size();
  }
  name_.append(run.substr(0, room));
  refuse(name_too_long());
  // The bytes up to the bound are taken, so `scan` reports the offset of the first byte over it.
  return room;
}

bool XmlMarkupBounds::step(char c) {
  // A `continue` hands the same byte to the new state. For example, the first letter after '<'
  // moves Open to ElementName and is then added to the name.
  for (;;) {
    switch (lex_) {
      case Lex::Text:
        if (c == '<') lex_ = Lex::Open;
        return true;
      case Lex::Open:
        name_.clear();
        if (c == '/') {
          lex_ = Lex::EndTag;
        } else if (c == '?') {
          lex_ = Lex::PiTarget;
        } else if (c == '!') {
          bang_.clear();
          lex_ = Lex::Bang;
        } else {
          // A start tag resets its own counts of attributes and namespace declarations.
          attributes_ = 0;
          declared_ = 0;
          lex_ = Lex::ElementName;
          continue;
        }
        return true;
      case Lex::Bang: {
        constexpr std::string_view kComment = "--";
        constexpr std::string_view kCData = "[CDATA[";
        bang_ += c;
        // Resetting here means a comment or CDATA section starts with no closing bytes counted.
        closing_ = 0;
        if (bang_ == kComment) {
          lex_ = Lex::Comment;
        } else if (bang_ == kCData) {
          lex_ = Lex::CData;
        } else if (!kComment.starts_with(bang_) && !kCData.starts_with(bang_)) {
          lex_ = Lex::Declaration;
          continue;
        }
        return true;
      }
      case Lex::Comment:
      case Lex::CData:
      case Lex::PiBody: {
        const size_t needed = lex_ == Lex::PiBody ? 1 : 2;
        const char closing = closing_byte();
        // "-->" and "]]>" need two closing bytes before '>', "?>" needs one. The test at '>' uses
        // the count from before this byte; the count is updated after it.
        if (c == '>' && closing_ >= needed) lex_ = Lex::Text;
        closing_ = c == closing ? closing_ + 1 : 0;
        return true;
      }
      case Lex::Declaration:
        if (c == '>') lex_ = Lex::Text;
        return true;
      case Lex::EndTag:
        if (c == '>') {
          close_element();
          lex_ = Lex::Text;
        }
        return true;
      case Lex::PiTarget:
        if (is_space(c) || c == '?') {
          // A processing instruction's target counts among the distinct names but has no place in
          // a start tag, so it skips the per-place cache.
          if (!remember(kNoPlace)) return false;
          closing_ = 0;
          lex_ = Lex::PiBody;
          continue;
        }
        return add_name_byte(c);
      case Lex::ElementName:
        if (is_space(c) || c == '/' || c == '>') {
          // `element_` keeps the element's name for the refusal messages. Place 0 of a start tag
          // is its element name; places 1 and on are its attributes in order.
          element_ = name_;
          if (!remember(0)) return false;
          lex_ = Lex::InTag;
          continue;
        }
        return add_name_byte(c);
      case Lex::InTag:
        if (c == '>') {
          open_element();
          lex_ = Lex::Text;
        } else if (c == '/') {
          lex_ = Lex::Slash;
        } else if (!is_space(c)) {
          name_.clear();
          lex_ = Lex::AttributeName;
          continue;
        }
        return true;
      case Lex::Slash:
        // "/>" ends an empty element without `open_element`, so the depth and namespace scopes
        // stay as they are and no end tag has to close it.
        if (c == '>') {
          lex_ = Lex::Text;
          return true;
        }
        // A '/' not followed by '>' is dropped, and the byte is read again as part of the tag.
        lex_ = Lex::InTag;
        continue;
      case Lex::AttributeName:
        if (is_space(c) || c == '=' || c == '/' || c == '>') {
          if (!end_attribute_name()) return false;
          lex_ = Lex::AfterName;
          continue;
        }
        return add_name_byte(c);
      case Lex::AfterName:
        if (c == '=') {
          lex_ = Lex::BeforeValue;
        } else if (!is_space(c)) {
          lex_ = Lex::InTag;
          continue;
        }
        return true;
      case Lex::BeforeValue:
        if (c == '"' || c == '\'') {
          quote_ = c;
          name_.clear();
          lex_ = Lex::Value;
        } else if (!is_space(c)) {
          lex_ = Lex::InTag;
          continue;
        }
        return true;
      case Lex::Value:
        // A namespace value's bytes are gathered as a name and remembered at the closing quote;
        // other values are skipped.
        if (c != quote_) return !namespace_value_ || add_name_byte(c);
        lex_ = Lex::InTag;
        return !namespace_value_ || remember(kNoPlace);
    }
    return true;
  }
}

bool XmlMarkupBounds::add_name_byte(char c) {
  // The byte that would exceed the bound is refused, so `name_` never holds more than
  // kXmlNameLengthLimit bytes.
  if (name_.size() >= kXmlNameLengthLimit) return refuse(name_too_long());
  name_ += c;
  return true;
}

std::string XmlMarkupBounds::name_too_long() {
  return fmt::format(
      "the document has a name longer than {} bytes, the most a results file may "
      "use",
      kXmlNameLengthLimit);
}

bool XmlMarkupBounds::end_attribute_name() {
  // `attributes_` includes the current attribute, so with a limit of L, the name of attribute L +
  // 1 is refused.
  if (++attributes_ > kXmlAttributeLimit) {
    return refuse(
        fmt::format("the element `{}` has more than {} attributes, the most a results "
                    "file may give one element",
                    element_, kXmlAttributeLimit));
  }
  if (!remember(attributes_)) return false;
  namespace_value_ = name_ == "xmlns" || name_.starts_with("xmlns:");
  // `declared_` counts this tag's declarations and `in_scope_` those of open ancestors. Adding the
  // two means a declaration that shadows an outer one still counts.
  if (namespace_value_ && in_scope_ + ++declared_ > kXmlNamespaceLimit) {
    return refuse(
        fmt::format("the element `{}` has more than {} namespace declarations in "
                    "scope, the most a results file may use",
                    element_, kXmlNamespaceLimit));
  }
  return true;
}

// Every name the parser keeps goes into its dictionary, where each new
// one slows the lookups of all.
bool XmlMarkupBounds::remember(size_t place) {
  // An empty name, such as an empty namespace value, is not kept.
  if (name_.empty()) return true;
  // Documents name their elements and attributes alike time after time:
  // the name last seen in this place of a start tag is known without a look-up.
  if (place != kNoPlace) {
    // `recent_` grows to the highest place seen; a repeat of a slot's last name skips the look-up
    // and the bound.
    if (recent_.size() <= place) recent_.resize(place + 1);
    std::string& last = recent_[place];
    if (last == name_) return true;
    last = name_;
  }
  if (names_.contains(name_)) return true;
  // Only a name new to the set can reach the bound, so names already kept never fail.
  if (names_.size() >= kXmlDistinctNameLimit) {
    return refuse(
        fmt::format("the document has more than {} distinct names of elements, "
                    "attributes, namespaces and processing instructions, the most a "
                    "results file may use",
                    kXmlDistinctNameLimit));
  }
  names_.insert(name_);
  return true;
}

void XmlMarkupBounds::open_element() {
  ++depth_;
  // Only elements that declare namespaces push a scope, recorded with their depth.
  if (declared_ == 0) return;
  scopes_.emplace_back(depth_, declared_);
  in_scope_ += declared_;
}

void XmlMarkupBounds::close_element() {
  // The top scope belongs to the element being closed only when its depth matches; otherwise it is
  // an ancestor's and stays.
  if (!scopes_.empty() && scopes_.back().first == depth_) {
    in_scope_ -= scopes_.back().second;
    scopes_.pop_back();
  }
  // An end tag with no open element leaves the depth at 0 rather than wrapping.
  if (depth_ > 0) --depth_;
}

bool XmlMarkupBounds::refuse(std::string message) {
  // Every refusal path returns this false, which `step` and `scan` pass up as the signal to stop.
  error_ = std::move(message);
  return false;
}

}  // namespace velk
