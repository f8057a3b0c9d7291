/*
 * Turns a ProgressStyle and a snapshot of bar state into terminal lines. render_progress splits
 * literals at line ends into per-line part lists. render_line then sizes the literals and fixed
 * placeholders first and gives the columns they leave to the first wide placeholder. fixed_text
 * formats each fixed key, draw_bar builds the bar cells, and styled wraps text in SGR sequences
 * when colours are on.
 */
#include "app/progress_render.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/terminal/terminal_text.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::size_t kDefaultBarWidth = 20;
constexpr std::chrono::milliseconds kSpinnerFrame{100};

std::string sgr_start(const TextStyle& style) {
  std::string codes;
  auto add = [&](int code) {
    if (!codes.empty()) codes += ';';
    codes += std::to_string(code);
  };
  if (style.bold) add(1);
  if (style.dim) add(2);
  if (style.italic) add(3);
  // Colour enum value 1 gives SGR code 30, value 2 gives 31, and so on up the foreground codes.
  if (style.color != TemplateColor::Default) add(29 + static_cast<int>(style.color));
  return codes.empty() ? std::string{} : "\x1b[" + codes + "m";
}

std::string styled(std::string text, const TextStyle& style, bool colors) {
  // Empty text gets no sequences, so an empty half of a bar adds no bytes.
  if (!colors || style.is_plain() || text.empty()) return text;
  return sgr_start(style) + text + "\x1b[0m";
}

// The cells of a bar: entirely filled ones, at most one head (a partly
// filled cell chosen by how far the fill has got into it), then empty ones.
std::string draw_bar(const ProgressStyle& style, const TemplatePart& part, double fraction,
                     std::size_t cells, bool colors) {
  const auto& chars = style.progress_chars();
  double fill = fraction * static_cast<double>(cells);
  auto full = std::min(cells, static_cast<std::size_t>(fill));
  // The first char is the full cell and the last the empty one; those between are partial heads,
  // fullest first.
  std::size_t partial_kinds = chars.size() - 2;
  // There is no head at zero fill, when every cell is full, or when the style has no partial
  // chars.
  bool head = partial_kinds > 0 && fill > 0 && full < cells;
  std::string filled;
  for (std::size_t i = 0; i < full; ++i) filled += chars.front();
  if (head) {
    double into = fill - static_cast<double>(full);
    // Example with three partial kinds: fill 10.75 gives full 10 and into 0.75, so rank is
    // floor(0.25 × 3) = 0, the fullest head; into 0.1 gives rank 2, the emptiest.
    auto rank = static_cast<std::size_t>((1.0 - into) * static_cast<double>(partial_kinds));
    filled += chars[1 + std::min(rank, partial_kinds - 1)];
  }
  std::string empty;
  for (std::size_t i = full + (head ? 1 : 0); i < cells; ++i) empty += chars.back();
  return styled(std::move(filled), part.style, colors) +
         styled(std::move(empty), part.alt_style, colors);
}

std::string spinner_frame(const ProgressStyle& style, const ProgressSnapshot& snapshot) {
  const auto& ticks = style.tick_chars();
  // The last tick char is kept for the finished state; the rest cycle one per 100 ms, so with 5
  // ticks an elapsed 730 ms shows frame 7 % 4 = 3.
  if (snapshot.finished) return ticks.back();
  auto frame = static_cast<std::size_t>(snapshot.elapsed / kSpinnerFrame);
  return ticks[frame % (ticks.size() - 1)];
}

std::chrono::milliseconds eta(const ProgressSnapshot& s) {
  // Zero, shown as 0s, before any progress, at or past the length, and once finished.
  if (s.finished || s.position == 0 || s.position >= s.length) return {};
  // Linear extrapolation: 30 s for 25 of 100 units is 1.2 s per unit, so 75 units left give 90 s.
  double per_unit = static_cast<double>(s.elapsed.count()) / static_cast<double>(s.position);
  return std::chrono::milliseconds(
      static_cast<int64_t>(per_unit * static_cast<double>(s.length - s.position)));
}

// The text of a placeholder that does not depend on the room left.
std::string fixed_text(const ProgressStyle& style, const TemplatePart& part,
                       const ProgressSnapshot& s, bool colors) {
  double fraction = progress_fraction(s.position, s.length);
  std::string text;
  switch (*part.key) {
    case TemplateKey::Message:
      text = sanitize_terminal_text(s.message, false);
      break;
    case TemplateKey::Percent:
      // Floored, so 99.9 % shows as 99 until the bar is really full.
      text = fmt::format("{}", static_cast<uint64_t>(std::floor(fraction * 100.0)));
      break;
    case TemplateKey::Bar:
      // A bar returns early because its two halves are styled separately; part.width is its cell
      // count, not padding.
      return draw_bar(style, part, fraction, part.width.value_or(kDefaultBarWidth), colors);
    case TemplateKey::ElapsedPrecise:
      text = format_elapsed_precise(s.elapsed);
      break;
    case TemplateKey::Elapsed:
      text = format_human_duration(s.elapsed);
      break;
    case TemplateKey::Eta:
      text = format_human_duration(eta(s));
      break;
    case TemplateKey::Spinner:
      text = spinner_frame(style, s);
      break;
    case TemplateKey::Bytes:
      text = format_bytes(s.position);
      break;
    case TemplateKey::TotalBytes:
      text = format_bytes(s.length);
      break;
    case TemplateKey::Position:
      text = std::to_string(s.position);
      break;
    case TemplateKey::Length:
      text = std::to_string(s.length);
      break;
    // Wide parts are sized by render_line and never reach this switch.
    case TemplateKey::WideMessage:
    case TemplateKey::WideBar:
      break;
  }
  // A width only pads shorter text with spaces, before styling; longer text is not cut.
  if (part.width && display_width(text) < *part.width) {
    text.append(*part.width - display_width(text), ' ');
  }
  return styled(std::move(text), part.style, colors);
}

TemplatePart literal_part(std::string_view text) {
  TemplatePart part;
  part.literal = std::string(text);
  return part;
}

bool is_wide(const TemplatePart& part) {
  return part.key == TemplateKey::WideMessage || part.key == TemplateKey::WideBar;
}

// One template line: the fixed parts first, then the first wide part gets
// the columns they leave (later wide parts on the same line get none).
std::string render_line(const ProgressStyle& style, const std::vector<const TemplatePart*>& parts,
                        const ProgressSnapshot& s, std::size_t width, bool colors) {
  std::vector<std::optional<std::string>> texts(parts.size());
  std::size_t used = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto& part = *parts[i];
    if (!part.key) {
      texts[i] = part.literal;
      used += display_width(part.literal);
    } else if (!is_wide(part)) {
      // Width is measured on the uncoloured text, then the part is rendered again with colours, so
      // SGR bytes never count as columns.
      texts[i] = fixed_text(style, part, s, false);
      used += display_width(*texts[i]);
      if (colors) texts[i] = fixed_text(style, part, s, true);
    }
  }
  // Fixed parts wider than the terminal leave zero room rather than an unsigned wraparound.
  std::size_t room = width > used ? width - used : 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (texts[i]) continue;
    const auto& part = *parts[i];
    if (part.key == TemplateKey::WideBar) {
      texts[i] = draw_bar(style, part, progress_fraction(s.position, s.length), room, colors);
    } else {
      std::string message(truncate_to_width(sanitize_terminal_text(s.message, false), room));
      bool last = i + 1 == parts.size();
      // A wide message that is not last is padded to its whole room, so what follows keeps its
      // place; at line end no trailing spaces are written.
      if (!last) message.append(room - display_width(message), ' ');
      texts[i] = styled(std::move(message), part.style, colors);
    }
    room = 0;
  }
  std::string line;
  // Every entry is set by now: literals and fixed parts in the first pass, wide parts in the
  // second.
  for (auto& t : texts) line += *t;
  return line;
}

}  // namespace

double progress_fraction(uint64_t position, uint64_t length) {
  // A zero length counts as done, which also avoids dividing by zero.
  if (length == 0) return 1.0;
  return std::min(1.0, static_cast<double>(position) / static_cast<double>(length));
}

std::vector<std::string> render_progress(const ProgressStyle& style,
                                         const ProgressSnapshot& snapshot, std::size_t width,
                                         bool colors) {
  // Literals may hold line ends: split them so that each line's parts are
  // known before its wide parts are sized.
  std::vector<std::vector<TemplatePart>> lines(1);
  for (const auto& part : style.parts()) {
    if (part.key) {
      lines.back().push_back(part);
      continue;
    }
    std::string_view rest = part.literal;
    // Example: the literal "a\nb" puts "a" on the current line and "b" on a new one; a lone "\n"
    // only starts a new line.
    for (auto nl = rest.find('\n'); nl != std::string_view::npos; nl = rest.find('\n')) {
      if (nl > 0) lines.back().push_back(literal_part(rest.substr(0, nl)));
      lines.emplace_back();
      rest = rest.substr(nl + 1);
    }
    if (!rest.empty()) lines.back().push_back(literal_part(rest));
  }
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::vector<const TemplatePart*> parts;
    for (const auto& p : line) parts.push_back(&p);
    out.push_back(render_line(style, parts, snapshot, width, colors));
  }
  return out;
}

std::string format_elapsed_precise(std::chrono::milliseconds elapsed) {
  auto secs =
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  // 3725 s gives 01:02:05; hours are not wrapped at 24.
  return fmt::format("{:02}:{:02}:{:02}", secs / 3600, secs / 60 % 60, secs % 60);
}

std::string format_human_duration(std::chrono::milliseconds duration) {
  auto secs =
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
  if (secs < 60) return fmt::format("{}s", secs);
  if (secs < 3600) return fmt::format("{}m {:02}s", secs / 60, secs % 60);
  // Above an hour seconds are dropped: 7620 s gives 2h 07m.
  return fmt::format("{}h {:02}m", secs / 3600, secs / 60 % 60);
}

std::string format_bytes(uint64_t bytes) {
  static constexpr std::string_view kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return fmt::format("{} B", bytes);
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Stops at EiB, the last unit; 1536 bytes gives 1.50 KiB.
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.2f} {}", value, kUnits[unit]);
}

}  // namespace velk
