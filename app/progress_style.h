#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace velk {

/// Why a progress-bar template or its characters were refused.
class ProgressStyleError final : public Error {
 public:
  enum class Kind { UnclosedPlaceholder, UnknownKey, BadWidth, UnknownStyle, TooFewChars };

  static ProgressStyleError unclosed_placeholder(std::string tmpl);
  static ProgressStyleError unknown_key(std::string key);
  static ProgressStyleError bad_width(std::string placeholder);
  static ProgressStyleError unknown_style(std::string style);
  static ProgressStyleError too_few_chars(std::string chars);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  ProgressStyleError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

/// Terminal colours a template may ask for.
enum class TemplateColor { Default, Black, Red, Green, Yellow, Blue, Magenta, Cyan, White };

/// The look of one placeholder: a foreground colour and attributes.
struct TextStyle {
  TemplateColor color = TemplateColor::Default;
  bool bold = false;
  bool dim = false;
  bool italic = false;

  [[nodiscard]] bool is_plain() const {
    return color == TemplateColor::Default && !bold && !dim && !italic;
  }
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

/// What a placeholder shows.
enum class TemplateKey {
  Message,         // {msg}
  WideMessage,     // {wide_msg}: the message cut to the room left on its line
  Percent,         // {percent}: whole percent done
  Bar,             // {bar}: a bar of fixed width (default 20 cells)
  WideBar,         // {wide_bar}: a bar filling the room left on its line
  ElapsedPrecise,  // {elapsed_precise}: HH:MM:SS
  Elapsed,         // {elapsed}: short human form
  Eta,             // {eta}: short human form of the time left
  Spinner,         // {spinner}
  Bytes,           // {bytes}: position as a byte count
  TotalBytes,      // {total_bytes}: length as a byte count
  Position,        // {pos}
  Length,          // {len}
};

/// One piece of a parsed template: literal text (which may hold line ends)
/// or a placeholder with its width and styles.
struct TemplatePart {
  std::string literal;
  std::optional<TemplateKey> key;
  std::optional<std::size_t> width;
  TextStyle style;
  TextStyle alt_style;  // the empty part of a bar
};

/// A parsed bar template with its progress and spinner characters.
class ProgressStyle {
 public:
  /// Parses "{key:width.style/alt_style}" placeholders ("{{" and "}}" are
  /// literal braces). `progress_chars` are the filled cell, any number of
  /// partly filled cells (fullest first) and the empty cell: at least two.
  static std::expected<ProgressStyle, ProgressStyleError> create(std::string_view tmpl,
                                                                 std::string_view progress_chars);

  [[nodiscard]] const std::vector<TemplatePart>& parts() const { return parts_; }
  /// The progress characters, one code point each.
  [[nodiscard]] const std::vector<std::string>& progress_chars() const { return progress_chars_; }
  /// Spinner frames; the last one is shown once the bar is finished.
  [[nodiscard]] const std::vector<std::string>& tick_chars() const { return tick_chars_; }

 private:
  std::vector<TemplatePart> parts_;
  std::vector<std::string> progress_chars_;
  std::vector<std::string> tick_chars_;
};

/// The style of a byte download: spinner, elapsed time, a 40-cell bar of "#>-",
/// bytes done of the total and the time left.
[[nodiscard]] const ProgressStyle& download_progress_style();

}  // namespace velk
