#pragma once

#include "decode/buffered_value.h"
#include "decode/source.h"

namespace velk {

/// Reads records from a `BufferedValue`, as often as needed. There is no
/// text here: failures carry no position (a source over text that encloses
/// this one supplies it) and no path segments are added.
class BufferedSource final : public Source {
 public:
  /// A source over `value` (which must outlive it), recording failures in
  /// `shared` when given.
  explicit BufferedSource(const BufferedValue& value, DecodeFailure* shared = nullptr)
      : Source(shared), value_(&value) {}

  bool read_bool(bool& out) override;
  bool read_number(Number& out, std::string_view expecting) override;
  bool read_string(std::string& out, std::string_view expecting) override;
  using Source::read_string;
  bool read_null(bool& is_null) override;
  bool skip() override { return true; }
  bool buffer(BufferedValue& out) override;
  bool read_compound(const CompoundVisitor& visitor) override;
  bool read_enum(const EnumVisitor& visitor) override;
  bool read_untagged(std::string_view name, std::span<const ReadFn> alternatives,
                     void* target) override;
  bool fail_invalid_type(std::string_view expecting) override;

  /// Reads `value` in place of the current value (the cursor of nested reads).
  bool read_at(const BufferedValue& value, ReadFn read, void* target);
  /// Reads an array's elements with `visitor`, failing when some are left over.
  bool visit_array(const BufferedValue::Array& array, const CompoundVisitor& visitor);
  bool visit_object(const BufferedValue::Object& object, const CompoundVisitor& visitor);

 private:
  const BufferedValue* value_;
};

/// How a buffered value shows in invalid-type and invalid-value messages.
[[nodiscard]] Unexpected describe_buffered(const BufferedValue& value);

/// Tries each alternative on a fresh source over `value`, in order; true for
/// the first that reads it. The untagged form of every source.
bool read_first_alternative(const BufferedValue& value, std::span<const ReadFn> alternatives,
                            void* target);

}  // namespace velk
