/*
 * Turns a bar template string and a string of progress characters into a ProgressStyle, or into a
 * ProgressStyleError that names the first fault found. parse_template walks the template one byte
 * at a time. It gathers literal runs and hands each braced span to parse_placeholder, which looks
 * the key up in kKeys, reads an optional width, then reads one or two dotted style words through
 * parse_text_style and kColors. ProgressStyle::create parses the template before it checks the
 * progress characters, so a broken template is the error reported even when the characters are
 * also too few.
 */
#include "app/progress_style.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>

#include "app/terminal/terminal_text.h"

namespace velk {

namespace {

struct KeyName {
  std::string_view name;
  TemplateKey key;
};

constexpr KeyName kKeys[] = {
    {"msg", TemplateKey::Message},
    {"wide_msg", TemplateKey::WideMessage},
    {"percent", TemplateKey::Percent},
    {"bar", TemplateKey::Bar},
    {"wide_bar", TemplateKey::WideBar},
    {"elapsed_precise", TemplateKey::ElapsedPrecise},
    {"elapsed", TemplateKey::Elapsed},
    {"eta", TemplateKey::Eta},
    {"spinner", TemplateKey::Spinner},
    {"bytes", TemplateKey::Bytes},
    {"total_bytes", TemplateKey::TotalBytes},
    {"pos", TemplateKey::Position},
    {"len", TemplateKey::Length},
};

struct ColorName {
  std::string_view name;
  TemplateColor color;
};

constexpr ColorName kColors[] = {
    {"black", TemplateColor::Black}, {"red", TemplateColor::Red},
    {"green", TemplateColor::Green}, {"yellow", TemplateColor::Yellow},
    {"blue", TemplateColor::Blue},   {"magenta", TemplateColor::Magenta},
    {"cyan", TemplateColor::Cyan},   {"white", TemplateColor::White},
};

constexpr std::string_view kSpinnerFrames = "⠋⠙⠹⠸⠼⠴⠦⠧⠇⠏ ";

// "green", "bold.cyan", or empty for no change.
std::expected<TextStyle, ProgressStyleError> parse_text_style(std::string_view format) {
  TextStyle style;
  // Splits on dots and skips the empty words that doubled, leading or trailing dots leave; a later
  // colour replaces an earlier one, so "red.bold.green" gives bold green.
  while (!format.empty()) {
    auto dot = format.find('.');
    std::string_view word = format.substr(0, dot);
    format = dot == std::string_view::npos ? std::string_view{} : format.substr(dot + 1);
    if (word.empty()) continue;
    if (word == "bold") {
      style.bold = true;
    } else if (word == "dim") {
      style.dim = true;
    } else if (word == "italic") {
      style.italic = true;
    } else {
      bool known = false;
      for (const auto& c : kColors) {
        if (c.name == word) {
          style.color = c.color;
          known = true;
        }
      }
      // The first word that is neither an attribute nor a colour ends the parse, with that word as
      // the error's detail.
      if (!known) return std::unexpected(ProgressStyleError::unknown_style(std::string(word)));
    }
  }
  return style;
}

// The inside of one placeholder: "key", "key:40", "key:.green", "key:40.cyan/blue".
std::expected<TemplatePart, ProgressStyleError> parse_placeholder(std::string_view inside) {
  TemplatePart part;
  auto colon = inside.find(':');
  std::string_view name = inside.substr(0, colon);
  for (const auto& k : kKeys) {
    if (k.name == name) part.key = k.key;
  }
  // Only the text before the first colon names the key; in "bar:40.cyan/blue" this finds Bar.
  if (!part.key) return std::unexpected(ProgressStyleError::unknown_key(std::string(name)));
  if (colon == std::string_view::npos) return part;

  std::string_view format = inside.substr(colon + 1);
  std::size_t digits = 0;
  while (digits < format.size() && format[digits] >= '0' && format[digits] <= '9') ++digits;
  // Leading digits are the width: "40.cyan/blue" gives 40 and leaves ".cyan/blue". A width over
  // 1000, or one too large for size_t, is refused.
  if (digits > 0) {
    std::size_t width = 0;
    auto [ptr, ec] = std::from_chars(format.data(), format.data() + digits, width);
    if (ec != std::errc{} || width > 1000) {
      return std::unexpected(ProgressStyleError::bad_width(std::string(inside)));
    }
    part.width = width;
  }
  format = format.substr(digits);
  if (format.empty()) return part;
  // Anything after the width must start with a dot, so "bar:4x" is reported as a width error, not
  // a style error.
  if (format.front() != '.')
    return std::unexpected(ProgressStyleError::bad_width(std::string(inside)));
  format = format.substr(1);
  auto slash = format.find('/');
  auto style = parse_text_style(format.substr(0, slash));
  if (!style) return std::unexpected(style.error());
  part.style = *style;
  // Text after the slash styles the empty part of a bar; without a slash alt_style stays plain.
  if (slash != std::string_view::npos) {
    auto alt = parse_text_style(format.substr(slash + 1));
    if (!alt) return std::unexpected(alt.error());
    part.alt_style = *alt;
  }
  return part;
}

void add_literal(std::vector<TemplatePart>& parts, char c) {
  // Consecutive literal characters share one part; a new literal part starts only at the very
  // beginning or right after a placeholder.
  if (parts.empty() || parts.back().key) parts.emplace_back();
  parts.back().literal += c;
}

std::expected<std::vector<TemplatePart>, ProgressStyleError> parse_template(std::string_view tmpl) {
  std::vector<TemplatePart> parts;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    char c = tmpl[i];
    // A doubled brace becomes one literal brace; a lone '}' falls through to the literal branch
    // and is kept as it is.
    if ((c == '{' || c == '}') && i + 1 < tmpl.size() && tmpl[i + 1] == c) {
      add_literal(parts, c);
      ++i;
    } else if (c == '{') {
      // The placeholder ends at the first '}' after it, so a '{' inside it becomes part of the key
      // name and fails as an unknown key.
      auto close = tmpl.find('}', i);
      if (close == std::string_view::npos) {
        return std::unexpected(ProgressStyleError::unclosed_placeholder(std::string(tmpl)));
      }
      auto part = parse_placeholder(tmpl.substr(i + 1, close - i - 1));
      if (!part) return std::unexpected(part.error());
      parts.push_back(std::move(*part));
      // Jumps to the closing brace; the loop's increment then steps past it.
      i = close;
    } else {
      add_literal(parts, c);
    }
  }
  return parts;
}

}  // namespace

ProgressStyleError ProgressStyleError::unclosed_placeholder(std::string tmpl) {
  return {Kind::UnclosedPlaceholder, std::move(tmpl)};
}
ProgressStyleError ProgressStyleError::unknown_key(std::string key) {
  return {Kind::UnknownKey, std::move(key)};
}
ProgressStyleError ProgressStyleError::bad_width(std::string placeholder) {
  return {Kind::BadWidth, std::move(placeholder)};
}
ProgressStyleError ProgressStyleError::unknown_style(std::string style) {
  return {Kind::UnknownStyle, std::move(style)};
}
ProgressStyleError ProgressStyleError::too_few_chars(std::string chars) {
  return {Kind::TooFewChars, std::move(chars)};
}

std::string ProgressStyleError::message() const {
  switch (kind_) {
    case Kind::UnclosedPlaceholder:
      return fmt::format("Unclosed placeholder in template {}", detail_);
    case Kind::UnknownKey:
      return fmt::format("Unknown template key {}", detail_);
    case Kind::BadWidth:
      return fmt::format("Invalid width in placeholder {}", detail_);
    case Kind::UnknownStyle:
      return fmt::format("Unknown template style {}", detail_);
    case Kind::TooFewChars:
      return fmt::format("At least two progress characters needed, got {}", detail_);
  }
  // Reached only for a kind value outside the declared enumerators.
  std::abort();
}

std::string ProgressStyleError::debug() const {
  // Indexed by the kind's underlying value, so these names must stay in the enum's declaration
  // order.
  static constexpr std::string_view kNames[] = {"UnclosedPlaceholder", "UnknownKey", "BadWidth",
                                                "UnknownStyle", "TooFewChars"};
  return fmt::format("{}({})", kNames[static_cast<int>(kind_)], debug_quote(detail_));
}

std::expected<ProgressStyle, ProgressStyleError> ProgressStyle::create(
    std::string_view tmpl, std::string_view progress_chars) {
  auto parts = parse_template(tmpl);
  if (!parts) return std::unexpected(parts.error());
  ProgressStyle style;
  style.parts_ = std::move(*parts);
  style.progress_chars_ = split_code_points(progress_chars);
  // The count is in code points, not bytes: "#>-" gives three, and a single multi-byte character
  // still counts as one, which is too few.
  if (style.progress_chars_.size() < 2) {
    return std::unexpected(ProgressStyleError::too_few_chars(std::string(progress_chars)));
  }
  // Every style gets the same spinner frames; the template cannot choose them.
  style.tick_chars_ = split_code_points(kSpinnerFrames);
  return style;
}

const ProgressStyle& download_progress_style() {
  // Built once, on the first call; if the fixed template ever failed to parse, a line goes to
  // standard error and the process aborts.
  static const ProgressStyle style = [] {
    auto s = ProgressStyle::create(
        "{spinner:.green} [{elapsed_precise}] [{bar:40.cyan/blue}] {bytes}/{total_bytes} ({eta})",
        "#>-");
    if (!s) {
      fmt::print(stderr, "known to be valid\n");
      std::abort();
    }
    return *std::move(s);
  }();
  return style;
}

}  // namespace velk
