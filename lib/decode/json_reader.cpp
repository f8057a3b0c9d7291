/*
 * A pull-style JSON reader: each read call consumes one value at a cursor into the text, checks
 * the syntax as it goes and records the first failure with its line and column. Containers reach
 * visitors through JsonSeqAccess and JsonMapAccess. These consume the commas, colons and keys
 * between elements and add an index or key segment to the path when an element fails;
 * read_compound then checks the closing bracket. Nesting is bounded by a depth budget and array
 * elements by a document-wide item budget, and values nobody reads are skipped without recursion.
 * Strings without escapes are returned as views into the text; escaped ones are built in a scratch
 * buffer that the next string read reuses.
 */
#include "decode/json_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "decode/buffered_source.h"
#include "decode/buffered_value.h"
#include "decode/messages.h"
#include "decode/record.h"
#include "util/text.h"

namespace velk {

namespace {

// The reader's syntax messages, each reported with the text position where the reader stood.
constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kExpectedIdent = "expected ident";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kNumberOutOfRange = "number out of range";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
constexpr const char* kRecursionLimit = "recursion limit exceeded";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

static_assert(std::endian::native == std::endian::little, "scan_plain reads words little-endian");

// Advances over string bytes that need no attention (anything but a quote, a
// backslash or a control character), eight at a time. Sets `high` when a byte
// of 0x80 or above may have been passed.
const char* scan_plain(const char* p, const char* end, bool& high) {
  // kOnes has 1 in every byte, so kOnes * c repeats c in each byte, and kHighs is the top bit of
  // each byte.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    // XOR turns each byte equal to '"' (or, on the next line, '\\') into zero, and (x - kOnes) &
    // ~x & kHighs then sets the top bit of every zero byte.
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t slash = w ^ (kOnes * '\\');
    // The third term flags bytes below 0x20 the same way: subtracting 0x20 from such a byte
    // borrows into its top bit, and ~w clears that bit again for bytes of 0x80 and above.
    const std::uint64_t stop =
        (((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | ((w - kOnes * 0x20) & ~w)) &
        kHighs;
    // A byte with its top bit set means the string is not plain ASCII, so it needs a UTF-8 check
    // once its closing quote is found.
    if ((w & kHighs) != 0) high = true;
    if (stop != 0) {
      // Borrows only spread towards later bytes: the lowest hit is a true one.
      return p + (__builtin_ctzll(stop) / 8);
    }
    p += 8;
  }
  // The last 0 to 7 bytes are checked one at a time.
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) return p;
    if (c >= 0x80) high = true;
    ++p;
  }
  return p;
}

// -1 marks a character that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes cp as 1 to 4 UTF-8 bytes; for example, 0xE9 is below 0x800 and becomes 0xC3 0xA9.
// Surrogates never reach it, because parse_unicode_escape either refuses them or combines them
// into a pair.
void push_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

JsonReader::JsonReader(std::string_view text)
    : begin_(text.data()), cur_(text.data()), end_(text.data() + text.size()) {}

// An empty message selects the default text; a limit of 100 gives "more than 100 array elements".
void JsonReader::limit_items(std::uint64_t limit, std::string message) {
  items_left_ = limit;
  too_many_items_ =
      message.empty() ? fmt::format("more than {} array elements", limit) : std::move(message);
}

// ---------------------------------------------------------------------------
// Positions and failures

TextPosition JsonReader::position_of(std::size_t index) const {
  const char* p = begin_ + std::min(index, static_cast<std::size_t>(end_ - begin_));
  std::size_t line = 1;
  const char* line_start = begin_;
  for (const char* q = begin_; q < p; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  return {line, static_cast<std::size_t>(p - line_start)};
}

std::optional<TextPosition> JsonReader::position_here() const { return position_of(index()); }

bool JsonReader::error(const char* message) {
  // Only the first failure is recorded; later ones return false without overwriting it.
  if (failed()) return false;
  return fail_at(message, position_of(index()));
}

bool JsonReader::peek_error(const char* message) {
  if (failed()) return false;
  return fail_at(message, position_of(index() + 1));
}

// ---------------------------------------------------------------------------
// Tokens

int JsonReader::peek_ws() {
  // Returns the next byte that is not white space, as 0 to 255 and without consuming it, or -1 at
  // the end of the text; only space, newline, tab and carriage return are white space.
  while (cur_ < end_) {
    const char c = *cur_;
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++cur_;
  }
  return -1;
}

// The caller has already consumed the first letter; on a mismatch the wrong byte is consumed
// before the failure is reported.
bool JsonReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (cur_ == end_) return error(kEofValue);
    if (*cur_++ != expected) return error(kExpectedIdent);
  }
  return true;
}

// When positive is false the caller has consumed the '-', so start steps back one byte to keep the
// sign in the text parse_float converts.
bool JsonReader::parse_number(bool positive, Number& out) {
  const char* start = positive ? cur_ : cur_ - 1;
  if (cur_ == end_) return error(kEofValue);
  const char first = *cur_++;
  std::uint64_t significand = 0;
  if (first == '0') {
    // Leading zeros are refused: "01" fails at the second digit.
    if (cur_ < end_ && is_digit(*cur_)) return peek_error(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (cur_ < end_ && is_digit(*cur_)) {
      const auto digit = static_cast<std::uint64_t>(*cur_ - '0');
      // The check runs before multiplying. Once another digit would pass UINT64_MAX the number
      // continues as a double, as for 18446744073709551616, while 18446744073709551615 still fits.
      if (significand > (UINT64_MAX - digit) / 10) return parse_float(start, positive, out);
      significand = significand * 10 + digit;
      ++cur_;
    }
  } else {
    return error(kInvalidNumber);
  }
  if (cur_ < end_ && (*cur_ == '.' || *cur_ == 'e' || *cur_ == 'E'))
    return parse_float(start, positive, out);
  if (positive) {
    out = Number::of_unsigned(significand);
  } else if (significand == 0) {
    out = Number::of_float(-0.0);  // -0 is no integer
  } else if (significand <= std::uint64_t{1} << 63) {
    out = Number::of_negative(static_cast<std::int64_t>(0 - significand));
  } else {
    out = Number::of_float(-static_cast<double>(significand));
  }
  return true;
}

// The rest of a number that is no 64-bit integer: digits left over, a
// fraction, an exponent. The text is then converted as a whole.
bool JsonReader::parse_float(const char* start, bool positive, Number& out) {
  while (cur_ < end_ && is_digit(*cur_)) ++cur_;
  // A fraction needs at least one digit: "1." fails with an EOF message at the end of the text and
  // with an invalid-number message otherwise.
  if (cur_ < end_ && *cur_ == '.') {
    ++cur_;
    const char* digits = cur_;
    while (cur_ < end_ && is_digit(*cur_)) ++cur_;
    if (cur_ == digits) return peek_error(cur_ < end_ ? kInvalidNumber : kEofValue);
  }
  if (cur_ < end_ && (*cur_ == 'e' || *cur_ == 'E')) {
    ++cur_;
    if (cur_ < end_ && (*cur_ == '+' || *cur_ == '-')) ++cur_;
    // An exponent needs at least one digit: "1e" and "1e+" at the end of the text fail as EOF.
    if (cur_ == end_) return error(kEofValue);
    if (!is_digit(*cur_++)) return error(kInvalidNumber);
    while (cur_ < end_ && is_digit(*cur_)) ++cur_;
  }
  double value = 0;
  // The span handed to from_chars includes any '-' and holds no '+'; a result too large or too
  // small for a double gives result_out_of_range.
  const auto res = std::from_chars(start, cur_, value);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large, or too small to be told from zero: the decimal exponent of
    // the first significant digit tells which.
    const char* p = positive ? start : start + 1;
    long long integer_digits = 0;  // digits before the point, leading zeros excluded
    long long fraction_zeros = 0;  // zeros after the point before the first significant digit
    bool significant = false;
    for (; p < cur_ && is_digit(*p); ++p) {
      if (*p != '0') significant = true;
      if (significant) ++integer_digits;
    }
    if (p < cur_ && *p == '.') {
      for (++p; p < cur_ && is_digit(*p); ++p) {
        if (*p != '0') significant = true;
        if (!significant) ++fraction_zeros;
      }
    }
    long long exponent = 0;
    if (p < cur_) {  // at the 'e'
      ++p;
      const bool negative = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      // The exponent is capped at 10^9 while it accumulates, so very long exponents cannot
      // overflow a long long.
      for (; p < cur_; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1000000000LL);
      if (negative) exponent = -exponent;
    }
    // The decimal exponent of the first significant digit. "1e400" gives 1 + 400 = 401 and fails
    // as out of range. "1e-400" gives -399, and "0.001e-400" gives -2 - 400 = -402, and both
    // become zero with the number's sign.
    const long long magnitude = (integer_digits > 0 ? integer_digits : -fraction_zeros) + exponent;
    if (significant && magnitude > 0) return error(kNumberOutOfRange);
    value = positive ? 0.0 : -0.0;
  } else if (res.ec != std::errc() || std::isinf(value)) {
    return error(kNumberOutOfRange);
  }
  out = Number::of_float(value);
  return true;
}

// The caller has consumed the opening quote. Without escapes, out views the input text. After the
// first escape the string is built in scratch_ and out views scratch_, which the next call clears.
bool JsonReader::parse_string(std::string_view& out) {
  scratch_.clear();
  bool copied = false;
  bool high = false;
  const char* raw_start = cur_;
  const char* start = cur_;
  for (;;) {
    cur_ = scan_plain(cur_, end_, high);
    if (cur_ == end_) return error(kEofString);
    const char c = *cur_;
    if (c == '"') {
      const std::string_view raw(raw_start, static_cast<std::size_t>(cur_ - raw_start));
      if (copied) {
        scratch_.append(start, cur_);
        out = scratch_;
      } else {
        out = raw;
      }
      ++cur_;
      // The check runs over the raw bytes between the quotes, and only when scan_plain saw a byte
      // of 0x80 or above; escapes are ASCII, so only the literal bytes decide it.
      if (high && !is_valid_utf8(raw)) return error(kInvalidCodePoint);
      return true;
    }
    if (c == '\\') {
      // The plain bytes since the last escape are copied first, so the decoded escape lands after
      // them in order.
      scratch_.append(start, cur_);
      copied = true;
      ++cur_;
      if (!parse_escape()) return false;
      start = cur_;
      continue;
    }
    // Only a byte below 0x20 gets here; it is consumed, so the reported position lies after it.
    ++cur_;
    return error(kControlCharacter);
  }
}

bool JsonReader::parse_escape() {
  if (cur_ == end_) return error(kEofString);
  switch (*cur_++) {
    case '"':
      scratch_ += '"';
      return true;
    case '\\':
      scratch_ += '\\';
      return true;
    case '/':
      scratch_ += '/';
      return true;
    case 'b':
      scratch_ += '\b';
      return true;
    case 'f':
      scratch_ += '\f';
      return true;
    case 'n':
      scratch_ += '\n';
      return true;
    case 'r':
      scratch_ += '\r';
      return true;
    case 't':
      scratch_ += '\t';
      return true;
    case 'u':
      return parse_unicode_escape();
    default:
      return error(kInvalidEscape);
  }
}

bool JsonReader::decode_hex4(unsigned& out) {
  // With fewer than four characters left, the cursor moves to the end so that the EOF failure
  // points at the end of the text.
  if (end_ - cur_ < 4) {
    cur_ = end_;
    return error(kEofString);
  }
  unsigned value = 0;
  bool ok = true;
  // All four characters are consumed even when one is invalid, so the failure is reported after
  // them.
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(cur_[i]);
    if (h < 0) ok = false;
    value = value * 16 + static_cast<unsigned>(h < 0 ? 0 : h);
  }
  cur_ += 4;
  if (!ok) return error(kInvalidEscape);
  out = value;
  return true;
}

bool JsonReader::parse_unicode_escape() {
  unsigned n = 0;
  if (!decode_hex4(n)) return false;
  // A trailing surrogate that is not preceded by a leading one.
  if (n >= 0xDC00 && n <= 0xDFFF) return error(kLoneSurrogate);
  if (n < 0xD800 || n > 0xDBFF) {
    push_utf8(scratch_, n);
    return true;
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  for (char expected : {'\\', 'u'}) {
    if (cur_ == end_) return error(kEofString);
    if (*cur_++ != expected) return error(kUnexpectedEndOfHexEscape);
  }
  unsigned n2 = 0;
  if (!decode_hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return error(kLoneSurrogate);
  push_utf8(scratch_, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

// Skipped strings are checked as strictly as read ones, except that a \u
// escape needs only its four hex digits.
bool JsonReader::ignore_string() {
  bool high = false;
  const char* raw_start = cur_;
  for (;;) {
    cur_ = scan_plain(cur_, end_, high);
    if (cur_ == end_) return error(kEofString);
    const char c = *cur_;
    if (c == '"') {
      const std::string_view raw(raw_start, static_cast<std::size_t>(cur_ - raw_start));
      ++cur_;
      if (high && !is_valid_utf8(raw)) return error(kInvalidCodePoint);
      return true;
    }
    if (c == '\\') {
      ++cur_;
      if (!ignore_escape()) return false;
      continue;
    }
    ++cur_;
    return error(kControlCharacter);
  }
}

bool JsonReader::ignore_escape() {
  if (cur_ == end_) return error(kEofString);
  switch (*cur_++) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return true;
    case 'u': {
      unsigned ignored = 0;
      return decode_hex4(ignored);
    }
    default:
      return error(kInvalidEscape);
  }
}

// The same grammar as parse_number without any conversion, so no range check applies: 1e999 is
// accepted when skipped. The caller has consumed any '-'.
bool JsonReader::ignore_number() {
  if (cur_ == end_) return error(kInvalidNumber);
  const char first = *cur_++;
  if (first == '0') {
    if (cur_ < end_ && is_digit(*cur_)) return peek_error(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    while (cur_ < end_ && is_digit(*cur_)) ++cur_;
  } else {
    return error(kInvalidNumber);
  }
  if (cur_ < end_ && *cur_ == '.') {
    ++cur_;
    const char* digits = cur_;
    while (cur_ < end_ && is_digit(*cur_)) ++cur_;
    if (cur_ == digits) return peek_error(kInvalidNumber);
  }
  if (cur_ < end_ && (*cur_ == 'e' || *cur_ == 'E')) {
    ++cur_;
    if (cur_ < end_ && (*cur_ == '+' || *cur_ == '-')) ++cur_;
    // A missing exponent digit consumes the offending byte before failing, so the position lies
    // after it.
    if (cur_ == end_ || !is_digit(*cur_)) {
      if (cur_ < end_) ++cur_;
      return error(kInvalidNumber);
    }
    while (cur_ < end_ && is_digit(*cur_)) ++cur_;
  }
  return true;
}

// A value that nobody reads: checked for well-formedness, built into nothing,
// and walked with an explicit stack so that its nesting costs no budget.
bool JsonReader::ignore_value() {
  // skip_stack_ holds '[' or '{' for each open container and is kept across calls; base marks
  // where this call's frames start, and the skip is complete when the stack is back at base.
  std::string& stack = skip_stack_;
  const std::size_t base = stack.size();
  for (;;) {
    // A value.
    const int c = peek_ws();
    char frame = 0;
    switch (c) {
      case -1:
        return peek_error(kEofValue);
      case 'n':
        ++cur_;
        if (!parse_ident("ull")) return false;
        break;
      case 't':
        ++cur_;
        if (!parse_ident("rue")) return false;
        break;
      case 'f':
        ++cur_;
        if (!parse_ident("alse")) return false;
        break;
      case '-':
        ++cur_;
        if (!ignore_number()) return false;
        break;
      case '"':
        ++cur_;
        if (!ignore_string()) return false;
        break;
      case '[':
      case '{':
        ++cur_;
        frame = static_cast<char>(c);
        break;
      default:
        if (is_digit(static_cast<char>(c))) {
          if (!ignore_number()) return false;
          break;
        }
        return peek_error(kExpectedValue);
    }
    // Right after an opening bracket only the closing bracket or a first element may follow; a
    // comma is taken only after a value.
    bool accept_comma = true;
    if (frame != 0) {
      stack.push_back(frame);
      accept_comma = false;
    } else if (stack.size() == base) {
      return true;
    }
    // Closing brackets, then the comma before the next value.
    for (;;) {
      frame = stack.back();
      const int d = peek_ws();
      if (d == -1) return peek_error(frame == '[' ? kEofList : kEofObject);
      if (d == ',' && accept_comma) {
        ++cur_;
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        ++cur_;
        stack.pop_back();
        if (stack.size() == base) return true;
        accept_comma = true;
        continue;
      }
      // After a value, anything other than a comma or the matching close is an error. After an
      // opening bracket the loop breaks instead, and the first value (or key) is read next.
      if (accept_comma)
        return peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
      break;
    }
    // In an object each value is preceded by a string key and a colon, which are consumed here
    // before the outer loop reads the value.
    if (stack.back() == '{') {
      const int k = peek_ws();
      if (k == -1) return peek_error(kEofObject);
      if (k != '"') return peek_error(kKeyMustBeString);
      ++cur_;
      if (!ignore_string()) return false;
      const int colon = peek_ws();
      if (colon == -1) return peek_error(kEofObject);
      if (colon != ':') return peek_error(kExpectedColon);
      ++cur_;
    }
  }
}

// Consumes a scalar to describe it in the message, so expecting a boolean at 12 reports an invalid
// type with the integer 12; containers are only named, not consumed. If the scalar itself is
// malformed, that syntax failure is reported instead.
bool JsonReader::peek_invalid_type(std::string_view expecting) {
  // At the end of the text c is 0, which matches no case and is no digit, so "expected value" is
  // reported.
  const int c = cur_ < end_ ? static_cast<unsigned char>(*cur_) : 0;
  Unexpected found;
  std::string_view text;
  Number number;
  switch (c) {
    case 'n':
      ++cur_;
      if (!parse_ident("ull")) return false;
      found = Unexpected::null();
      break;
    case 't':
      ++cur_;
      if (!parse_ident("rue")) return false;
      found = Unexpected::of_bool(true);
      break;
    case 'f':
      ++cur_;
      if (!parse_ident("alse")) return false;
      found = Unexpected::of_bool(false);
      break;
    case '-':
      ++cur_;
      if (!parse_number(false, number)) return false;
      found = number.unexpected();
      break;
    case '"':
      ++cur_;
      if (!parse_string(text)) return false;
      found = Unexpected::of_string(text);
      break;
    case '[':
      found = Unexpected::sequence();
      break;
    case '{':
      found = Unexpected::map();
      break;
    default:
      if (is_digit(static_cast<char>(c))) {
        if (!parse_number(true, number)) return false;
        found = number.unexpected();
        break;
      }
      return peek_error(kExpectedValue);
  }
  return fail(messages::invalid_type(found, expecting));
}

// depth_ is the remaining nesting budget. It goes down by one on each container entry, and
// reaching zero fails with the recursion-limit message.
bool JsonReader::enter() {
  if (--depth_ == 0) return peek_error(kRecursionLimit);
  return true;
}

bool JsonReader::take_item() {
  // The budget counts every element of every array: [[1],[2]] needs 4, so a limit of 3 fails at
  // the inner 2.
  if (items_left_ > 0) {
    --items_left_;
    return true;
  }
  if (failed()) return false;
  return fail_at(too_many_items_, position_of(index() + 1));
}

// Called after the visitor returns. If the visitor stopped before ']', a leftover comma fails as a
// trailing comma when ']' follows it and as trailing characters otherwise.
bool JsonReader::end_seq() {
  const int c = peek_ws();
  if (c == ']') {
    ++cur_;
    return true;
  }
  if (c == ',') {
    ++cur_;
    return peek_error(peek_ws() == ']' ? kTrailingComma : kTrailingCharacters);
  }
  return peek_error(c == -1 ? kEofList : kTrailingCharacters);
}

bool JsonReader::end_map() {
  const int c = peek_ws();
  if (c == '}') {
    ++cur_;
    return true;
  }
  // A comma the visitor left unread is reported as a trailing comma, whatever follows it.
  if (c == ',') return peek_error(kTrailingComma);
  return peek_error(c == -1 ? kEofObject : kTrailingCharacters);
}

// ---------------------------------------------------------------------------
// Accesses handed to visitors

class JsonSeqAccess final : public SeqAccess {
 public:
  explicit JsonSeqAccess(JsonReader& reader) : reader_(reader) {}

  // Consumes the separator before every element but the first, so "[1,]" fails here as a trailing
  // comma; each element found takes one item from the budget.
  bool next(bool& has_element) override {
    const int c = reader_.peek_ws();
    if (c == -1) return reader_.peek_error(kEofList);
    if (c == ']') {
      has_element = false;
      return true;
    }
    if (first_) {
      first_ = false;
    } else {
      if (c != ',') return reader_.peek_error(kExpectedListCommaOrEnd);
      ++reader_.cur_;
      const int d = reader_.peek_ws();
      if (d == ']') return reader_.peek_error(kTrailingComma);
      if (d == -1) return reader_.peek_error(kEofValue);
    }
    has_element = true;
    return reader_.take_item();
  }

  bool element(ReadFn read, void* target) override {
    if (read(reader_, target)) {
      ++index_;
      return true;
    }
    // index_ counts only elements read successfully, so it equals the position of the element that
    // failed, and that position goes into the failure path.
    reader_.add_index_segment(index_);
    return false;
  }

  Source& source() override { return reader_; }

 private:
  JsonReader& reader_;
  bool first_ = true;
  std::size_t index_ = 0;
};

class JsonMapAccess final : public MapAccess {
 public:
  explicit JsonMapAccess(JsonReader& reader) : reader_(reader) {}

  // A failure while finding or reading the key gets an anonymous segment, because no key text is
  // at hand.
  bool next_key(KeyRef& key, bool& has_key) override {
    if (!find_key(has_key) || (has_key && !read_key())) {
      reader_.add_anonymous_segment();
      return false;
    }
    // key_ views either the input text or own_key_, and it stays valid until the next key is read.
    if (has_key) key = KeyRef{key_, std::nullopt};
    return true;
  }

  bool value(ReadFn read, void* target) override {
    const int c = reader_.peek_ws();
    bool ok;
    // The colon is consumed here rather than in next_key; if the value fails, its key is added to
    // the path.
    if (c == ':') {
      ++reader_.cur_;
      ok = read(reader_, target);
    } else {
      ok = reader_.peek_error(c == -1 ? kEofObject : kExpectedColon);
    }
    if (!ok) reader_.add_key_segment(key_);
    return ok;
  }

  Source& source() override { return reader_; }

 private:
  bool find_key(bool& has_key) {
    int c = reader_.peek_ws();
    if (c == '}') {
      has_key = false;
      return true;
    }
    // A comma is accepted only before the second key or a later one; "{," fails with "key must be
    // a string".
    if (c == ',' && !first_) {
      ++reader_.cur_;
      c = reader_.peek_ws();
    } else if (c == -1) {
      return reader_.peek_error(kEofObject);
    } else if (first_) {
      first_ = false;
    } else {
      return reader_.peek_error(kExpectedObjectCommaOrEnd);
    }
    if (c == '"') {
      has_key = true;
      return true;
    }
    // "{"a":1,}" fails here as a trailing comma.
    if (c == '}') return reader_.peek_error(kTrailingComma);
    return reader_.peek_error(c == -1 ? kEofValue : kKeyMustBeString);
  }

  bool read_key() {
    ++reader_.cur_;
    std::string_view text;
    if (!reader_.parse_string(text)) return false;
    // The scratch buffer is reused by whatever is read next.
    if (!text.empty() && text.data() == reader_.scratch_.data()) {
      own_key_.assign(text);
      text = own_key_;
    }
    key_ = text;
    return true;
  }

  JsonReader& reader_;
  bool first_ = true;
  std::string_view key_;
  std::string own_key_;
};

class JsonVariantAccess final : public VariantAccess {
 public:
  // `in_object`: the variant was named by the key of an object, whose value
  // (after the colon) is the content; otherwise by a string, with no content.
  JsonVariantAccess(JsonReader& reader, std::string_view variant, bool in_object)
      : reader_(reader), variant_(variant), in_object_(in_object) {}

  // A name given as a bare string has no content. For {"Name": ...} only null is accepted, and any
  // other value is described in an invalid-type failure.
  bool unit() override {
    if (!in_object_) return true;
    const int c = reader_.peek_ws();
    bool ok;
    if (c == 'n') {
      ++reader_.cur_;
      ok = reader_.parse_ident("ull");
    } else if (c == -1) {
      ok = reader_.peek_error(kEofValue);
    } else {
      ok = reader_.peek_invalid_type("unit");
    }
    if (!ok) reader_.add_key_segment(variant_);
    return ok;
  }

  bool compound(const CompoundVisitor& visitor) override {
    // A name given as a bare string cannot carry the fields of a struct variant.
    if (!in_object_)
      return reader_.fail_deferred(
          messages::invalid_type(Unexpected::unit_variant(), "struct variant"));
    if (reader_.read_compound(visitor)) return true;
    reader_.add_key_segment(variant_);
    return false;
  }

 private:
  JsonReader& reader_;
  std::string_view variant_;
  bool in_object_;
};

// ---------------------------------------------------------------------------
// Values

bool JsonReader::fail_invalid_type(std::string_view expecting) {
  // At the end of the text an EOF failure is reported rather than an invalid-type message.
  if (peek_ws() == -1) return peek_error(kEofValue);
  return peek_invalid_type(expecting);
}

bool JsonReader::read_bool(bool& out) {
  switch (peek_ws()) {
    case -1:
      return peek_error(kEofValue);
    case 't':
      ++cur_;
      out = true;
      return parse_ident("rue");
    case 'f':
      ++cur_;
      out = false;
      return parse_ident("alse");
    default:
      return peek_invalid_type("a boolean");
  }
}

bool JsonReader::read_number(Number& out, std::string_view expecting) {
  const int c = peek_ws();
  if (c == -1) return peek_error(kEofValue);
  if (c == '-') {
    ++cur_;
    return parse_number(false, out);
  }
  if (is_digit(static_cast<char>(c))) return parse_number(true, out);
  return peek_invalid_type(expecting);
}

bool JsonReader::read_string(std::string& out, std::string_view expecting) {
  const int c = peek_ws();
  if (c == -1) return peek_error(kEofValue);
  if (c != '"') return peek_invalid_type(expecting);
  ++cur_;
  std::string_view text;
  if (!parse_string(text)) return false;
  out.assign(text);
  return true;
}

bool JsonReader::read_null(bool& is_null) {
  // Consumes input only when the next byte is 'n'; otherwise nothing is consumed, and the caller
  // reads the value itself.
  is_null = peek_ws() == 'n';
  if (!is_null) return true;
  ++cur_;
  return parse_ident("ull");
}

bool JsonReader::skip() { return ignore_value(); }

namespace {

// Each element is built in place at the back of the array and read as a BufferedValue through the
// same reader, so deeper containers recurse through buffer.
bool visit_buffer_array(SeqAccess& seq, void* ctx) {
  auto& array = *static_cast<BufferedValue::Array*>(ctx);
  for (;;) {
    bool has = false;
    if (!seq.next(has)) return false;
    if (!has) return true;
    array.emplace_back();
    if (!seq.element(&read_thunk<BufferedValue>, &array.back())) return false;
  }
}

bool visit_buffer_object(MapAccess& map, void* ctx) {
  auto& object = *static_cast<BufferedValue::Object*>(ctx);
  for (;;) {
    KeyRef key;
    bool has = false;
    if (!map.next_key(key, has)) return false;
    if (!has) return true;
    // Keys are copied because the key view is only valid until the next key; a repeated key
    // becomes a separate entry.
    object.emplace_back(std::string(key.text), BufferedValue());
    if (!map.value(&read_thunk<BufferedValue>, &object.back().second)) return false;
  }
}

}  // namespace

bool JsonReader::buffer(BufferedValue& out) {
  const int c = peek_ws();
  switch (c) {
    case -1:
      return peek_error(kEofValue);
    case 'n':
      ++cur_;
      out = BufferedValue::null();
      return parse_ident("ull");
    case 't':
      ++cur_;
      out = BufferedValue::of_bool(true);
      return parse_ident("rue");
    case 'f':
      ++cur_;
      out = BufferedValue::of_bool(false);
      return parse_ident("alse");
    case '"': {
      ++cur_;
      std::string_view text;
      if (!parse_string(text)) return false;
      out = BufferedValue::of_string(std::string(text));
      return true;
    }
    case '[': {
      BufferedValue::Array array;
      // Going through read_compound keeps the depth budget, the item budget and the path segments
      // in force for buffered containers too.
      if (!read_compound(CompoundVisitor{"any value", nullptr, &visit_buffer_array, &array}))
        return false;
      out = BufferedValue::of_array(std::move(array));
      return true;
    }
    case '{': {
      BufferedValue::Object object;
      if (!read_compound(CompoundVisitor{"any value", &visit_buffer_object, nullptr, &object}))
        return false;
      out = BufferedValue::of_object(std::move(object));
      return true;
    }
    default:
      break;
  }
  // Any other byte cannot start a number, so it is not a JSON value.
  if (c != '-' && !is_digit(static_cast<char>(c))) return peek_error(kExpectedValue);
  Number n;
  if (!read_number(n, "any value")) return false;
  // The reader's classification carries over: 5 is unsigned, -5 negative, and 5.5 and -0 are
  // floats.
  switch (n.kind) {
    case Number::Kind::Unsigned:
      out = BufferedValue::of_unsigned(n.unsigned_value);
      break;
    case Number::Kind::Negative:
      out = BufferedValue::of_negative(n.negative_value);
      break;
    case Number::Kind::Float:
      out = BufferedValue::of_float(n.float_value);
      break;
  }
  return true;
}

bool JsonReader::read_compound(const CompoundVisitor& visitor) {
  const int c = peek_ws();
  if (c == -1) return peek_error(kEofValue);
  bool ok;
  if (c == '[' && visitor.visit_seq != nullptr) {
    if (!enter()) return false;
    ++cur_;
    JsonSeqAccess access(*this);
    ok = visitor.visit_seq(access, visitor.ctx);
    leave();
    // The bracket check runs even after a visitor failure, but it cannot replace the recorded
    // failure, since only the first one is kept; leave() runs first, so the bracket counts at the
    // outer depth.
    ok = end_seq() && ok;
  } else if (c == '{' && visitor.visit_map != nullptr) {
    if (!enter()) return false;
    ++cur_;
    JsonMapAccess access(*this);
    ok = visitor.visit_map(access, visitor.ctx);
    leave();
    ok = end_map() && ok;
  } else {
    return peek_invalid_type(visitor.expecting);
  }
  // A failure of the visitor's own checks lies at the end of what was read.
  if (!ok) fix_position(position_of(index()));
  return ok;
}

bool JsonReader::read_enum(const EnumVisitor& visitor) {
  const int c = peek_ws();
  if (c == -1) return peek_error(kEofValue);
  // Two forms are accepted: "Name" for a unit variant, or {"Name": content} for any variant.
  if (c == '"') {
    ++cur_;
    std::string_view name;
    if (!parse_string(name)) return false;
    const auto index = visitor.desc->find(name);
    if (!index) return fail(messages::unknown_variant(name, visitor.desc->variants));
    JsonVariantAccess access(*this, name, false);
    return visitor.visit(*index, access, visitor.ctx);
  }
  if (c != '{') return peek_error(kExpectedValue);
  if (!enter()) return false;
  ++cur_;
  const int k = peek_ws();
  if (k == -1) return peek_error(kEofValue);
  if (k != '"') return peek_invalid_type("variant identifier");
  ++cur_;
  std::string_view parsed;
  if (!parse_string(parsed)) return false;
  // The name is copied because a view into scratch_ would be overwritten by strings read in the
  // content.
  const std::string name(parsed);
  const auto index = visitor.desc->find(name);
  if (!index) return fail(messages::unknown_variant(name, visitor.desc->variants));
  const int colon = peek_ws();
  // The colon is consumed here, so the variant access starts directly at the content.
  if (colon != ':') return peek_error(colon == -1 ? kEofObject : kExpectedColon);
  ++cur_;
  JsonVariantAccess access(*this, name, true);
  if (!visitor.visit(*index, access, visitor.ctx)) return false;
  leave();
  // Only one entry is allowed: {"A":1,"B":2} fails at the comma with "expected value".
  const int end = peek_ws();
  if (end == '}') {
    ++cur_;
    return true;
  }
  return error(end == -1 ? kEofObject : kExpectedValue);
}

bool JsonReader::read_untagged(std::string_view name, std::span<const ReadFn> alternatives,
                               void* target) {
  // The value is buffered first so that every alternative can read it from its start, while the
  // text is consumed only once.
  BufferedValue value;
  if (!buffer(value)) return false;
  if (read_first_alternative(value, alternatives, target)) return true;
  return fail_deferred(messages::untagged_mismatch(name));
}

// Only white space may follow the value.
bool JsonReader::finish() {
  if (peek_ws() == -1) return true;
  return peek_error(kTrailingCharacters);
}

}  // namespace velk
