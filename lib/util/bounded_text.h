#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velk {

/// How much of a long text is kept: its first `head` and its last `tail`
/// bytes. What lies between is dropped and counted.
struct TextBound {
  size_t head = 8 * 1024 * 1024;
  size_t tail = 1024 * 1024;
};

/// Keeps a bounded part of a stream of bytes that may never end (a child's
/// output, a runner's message): the first and the last bytes within
/// `TextBound`, and the number left out between them. Memory stays below
/// head + 2 × tail whatever is appended.
class BoundedText {
 public:
  explicit BoundedText(TextBound bound = {}) : bound_(bound) {}

  void append(std::string_view bytes);
  /// Bytes appended in all.
  [[nodiscard]] uint64_t total() const { return total_; }
  /// Bytes dropped so far.
  [[nodiscard]] uint64_t left_out() const;
  /// The kept text: all of it when nothing was dropped, else the head, one
  /// line saying how many bytes were left out, and the tail, each cut at a
  /// UTF-8 character boundary (the bytes of a cut character count as left
  /// out). Leaves this object empty.
  [[nodiscard]] std::string take();

 private:
  TextBound bound_;
  std::string head_;
  std::string tail_;  // the last bytes seen after the head filled up
  uint64_t total_ = 0;
};

/// The line that stands where `count` bytes were left out of a text.
[[nodiscard]] std::string left_out_line(uint64_t count);

/// `text` cut to `bound` as a `BoundedText` would keep it.
[[nodiscard]] std::string bounded(std::string_view text, TextBound bound = {});

}  // namespace velk
