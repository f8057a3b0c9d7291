#include "util/bounded_text.h"

#include <fmt/format.h>

namespace velk {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of `head` without a UTF-8 character that its end cuts short.
size_t whole_characters_prefix(std::string_view head) {
  size_t start = head.size();
  // A character is at most four bytes: look back over three continuations.
  for (size_t back = 0; back < 4 && start > 0; ++back) {
    --start;
    if (!is_continuation(head[start])) break;
  }
  if (start >= head.size()) return head.size();
  const auto lead = static_cast<unsigned char>(head[start]);
  const size_t length = lead < 0x80    ? 1
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC0 ? 2
                                       : 1;
  return start + length <= head.size() ? head.size() : start;
}

// Where the first whole character of `tail` starts.
size_t first_character_start(std::string_view tail) {
  size_t start = 0;
  while (start < tail.size() && start < 3 && is_continuation(tail[start])) ++start;
  return start;
}

}  // namespace

void BoundedText::append(std::string_view bytes) {
  total_ += bytes.size();
  if (head_.size() < bound_.head) {
    const size_t take = std::min(bytes.size(), bound_.head - head_.size());
    head_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
  if (bytes.empty() || bound_.tail == 0) return;
  if (bytes.size() >= bound_.tail) {
    tail_.assign(bytes.substr(bytes.size() - bound_.tail));
    return;
  }
  tail_.append(bytes);
  // Trimmed only once twice the tail is held, so each byte is moved at most
  // once more on average.
  if (tail_.size() >= 2 * bound_.tail) tail_.erase(0, tail_.size() - bound_.tail);
}

uint64_t BoundedText::left_out() const {
  const uint64_t kept = head_.size() + std::min(tail_.size(), bound_.tail);
  return total_ - kept;
}

std::string BoundedText::take() {
  if (tail_.size() > bound_.tail) tail_.erase(0, tail_.size() - bound_.tail);
  uint64_t dropped = left_out();
  std::string text = std::move(head_);
  if (dropped == 0) {
    text += tail_;
  } else {
    const size_t head_keep = whole_characters_prefix(text);
    const size_t tail_start = first_character_start(tail_);
    dropped += (text.size() - head_keep) + tail_start;
    text.resize(head_keep);
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += left_out_line(dropped);
    text += '\n';
    text.append(tail_, tail_start);
  }
  *this = BoundedText(bound_);
  return text;
}

std::string left_out_line(uint64_t count) {
  return fmt::format("[... {} {} left out ...]", count, count == 1 ? "byte" : "bytes");
}

std::string bounded(std::string_view text, TextBound bound) {
  if (text.size() <= bound.head + bound.tail) return std::string(text);
  BoundedText kept(bound);
  kept.append(text);
  return kept.take();
}

}  // namespace velk
