#include "decode/source.h"

namespace velk {

DecodeError DecodeFailure::to_error() const {
  std::vector<FieldPath::Segment> segments(reversed_path.rbegin(), reversed_path.rend());
  return DecodeError(FieldPath(std::move(segments)), ReaderError{message, position});
}

// Only the first failure counts: whatever is noticed while unwinding from it
// (such as the end of an object not being where it should) is dropped.
bool Source::fail(std::string message) {
  if (failure_->failed) return false;
  return fail_at(std::move(message), position_here());
}

bool Source::fail_deferred(std::string message) {
  return fail_at(std::move(message), std::nullopt);
}

bool Source::fail_at(std::string message, std::optional<TextPosition> position) {
  if (failure_->failed) return false;
  failure_->failed = true;
  failure_->message = std::move(message);
  failure_->position = position;
  return false;
}

void Source::fix_position(TextPosition position) {
  if (failure_->failed && !failure_->position) failure_->position = position;
}

void Source::add_key_segment(std::string_view key) {
  failure_->reversed_path.push_back(FieldPath::Segment::of_key(key));
}

void Source::add_index_segment(std::size_t index) {
  failure_->reversed_path.push_back(FieldPath::Segment::of_index(index));
}

void Source::add_anonymous_segment() {
  failure_->reversed_path.push_back(FieldPath::Segment::anonymous());
}

}  // namespace velk
