#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "decode/record.h"

namespace velk {

/// The kind of answer that a feedback question wants: free text, or an
/// integer from a range whose bounds are kept as sent (`lower` may exceed
/// `upper`).
///
/// Read as untagged alternatives: first the structured form (the string
/// "Text", {"Text": null}, {"IntRange": {"lower": 1, "upper": 5}} or
/// {"IntRange": [1, 5]}), then the text form of `parse_feedback_kind_text`;
/// when both fail, "data did not match any variant of untagged enum
/// SubmissionFeedbackKindWrapper".
struct SubmissionFeedbackKind {
  struct Text {
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct IntRange {
    std::uint32_t lower = 0;
    std::uint32_t upper = 0;

    static const RecordDesc& describe();
    friend bool operator==(const IntRange&, const IntRange&) = default;
  };

  std::variant<Text, IntRange> value;

  static bool decode(Source& source, SubmissionFeedbackKind& out);

  friend bool operator==(const SubmissionFeedbackKind&, const SubmissionFeedbackKind&) = default;
};

/// The text form of a kind: exactly "text", or the leftmost
/// "intrange[{lower}..{upper}]" anywhere in the text, each bound an unsigned
/// 32-bit number of ASCII digits. None otherwise, also when the leftmost
/// match's bounds do not parse (no later match is tried).
[[nodiscard]] std::optional<SubmissionFeedbackKind> parse_feedback_kind_text(std::string_view text);

/// A question that the course asks after an assessment.
struct SubmissionFeedbackQuestion {
  std::uint32_t id = 0;
  std::string question;
  SubmissionFeedbackKind kind;

  static const RecordDesc& describe();
  friend bool operator==(const SubmissionFeedbackQuestion&,
                         const SubmissionFeedbackQuestion&) = default;
};

/// How the style check's findings count: "FAIL", "WARN" or "DISABLED".
enum class StyleValidationLevel { Fail, Warn, Disabled };
const EnumDesc& describe_enum(StyleValidationLevel);

/// One finding of the style check.
struct VelkStyleValidationError {
  std::uint32_t column = 0;
  std::uint32_t line = 0;
  std::string message;
  std::string source_name;

  static const RecordDesc& describe();
  friend bool operator==(const VelkStyleValidationError&,
                         const VelkStyleValidationError&) = default;
};

/// The style check of a submission: its findings by the path of the file
/// that the server examined (no order; a repeated path keeps its last list).
struct VelkStyleValidationResult {
  StyleValidationLevel strategy = StyleValidationLevel::Fail;
  std::optional<std::unordered_map<std::string, std::vector<VelkStyleValidationError>>>
      validation_errors;

  static const RecordDesc& describe();
  friend bool operator==(const VelkStyleValidationResult&,
                         const VelkStyleValidationResult&) = default;
};

}  // namespace velk
