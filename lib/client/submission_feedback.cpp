/*
 * Decodes the feedback-question types. The describe() functions build static key tables, and
 * SubmissionFeedbackKind is read by trying a structured enum reader and then a text reader, in
 * that order. parse_feedback_kind_text turns "text" or an "intrange[a..b]" pattern into a kind,
 * and the text reader relies on it.
 */
#include "client/submission_feedback.h"

#include <re2/re2.h>

#include "util/parse_int.h"

namespace velk {

const RecordDesc& SubmissionFeedbackKind::IntRange::describe() {
  // The lambda lets expecting() be set on the description before it is stored in the static, which
  // is built once.
  static const RecordDesc desc = [] {
    RecordDesc d("IntRange", {field<&IntRange::lower>("lower"), field<&IntRange::upper>("upper")});
    d.expecting("struct variant SubmissionFeedbackKindDerived::IntRange");
    return d;
  }();
  return desc;
}

std::optional<SubmissionFeedbackKind> parse_feedback_kind_text(std::string_view text) {
  // Only the exact string matches, so "Text" or " text" go on to the range pattern and fail there.
  if (text == "text") return SubmissionFeedbackKind{SubmissionFeedbackKind::Text{}};
  // RE2's \d is ASCII only; \p{Nd} matches every decimal digit, so a bound in
  // other scripts' digits is found here and refused by the number parse.
  static const RE2 pattern(R"(intrange\[(\p{Nd}+)\.\.(\p{Nd}+)\])");
  re2::StringPiece lower;
  re2::StringPiece upper;
  // PartialMatch searches the whole text, so "see intrange[1..5] here" yields the captures "1" and
  // "5"; only the leftmost match is captured.
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern, &lower, &upper))
    return std::nullopt;
  auto lo = parse_u32(std::string_view(lower.data(), lower.size()));
  auto hi = parse_u32(std::string_view(upper.data(), upper.size()));
  // Both bounds must parse, but their order is never checked: "intrange[5..1]" gives lower 5 and
  // upper 1.
  if (!lo || !hi) return std::nullopt;
  return SubmissionFeedbackKind{SubmissionFeedbackKind::IntRange{*lo, *hi}};
}

namespace {

bool read_structured_kind(Source& source, void* target) {
  // Variant index 0 is "Text" and 1 is "IntRange", following this list.
  static const EnumDesc desc{"SubmissionFeedbackKindDerived", {"Text", "IntRange"}};
  auto& out = *static_cast<SubmissionFeedbackKind*>(target);
  return read_enum(source, desc, [&out](std::size_t variant, VariantAccess& content) {
    // Any index other than 0 is read as IntRange.
    if (variant == 0) {
      out.value = SubmissionFeedbackKind::Text{};
      // Text carries no data, so the variant's content must be a unit value.
      return content.unit();
    }
    SubmissionFeedbackKind::IntRange range;
    // The range is read into a local first, so out is assigned only when the whole variant has
    // decoded.
    if (!read_variant_record(content, range)) return false;
    out.value = range;
    return true;
  });
}

bool read_text_kind(Source& source, void* target) {
  std::string text;
  // A value that is not a string fails here, before any parsing.
  if (!source.read_string(text)) return false;
  auto kind = parse_feedback_kind_text(text);
  // The untagged reader drops this message for its own.
  if (!kind) return source.fail("not a feedback kind");
  *static_cast<SubmissionFeedbackKind*>(target) = std::move(*kind);
  return true;
}

}  // namespace

bool SubmissionFeedbackKind::decode(Source& source, SubmissionFeedbackKind& out) {
  // The structured reader is tried first, so a plain "text" string reaches the text reader only
  // after the structured form has refused it.
  static constexpr ReadFn alternatives[] = {&read_structured_kind, &read_text_kind};
  return source.read_untagged("SubmissionFeedbackKindWrapper", alternatives, &out);
}

const RecordDesc& SubmissionFeedbackQuestion::describe() {
  using Q = SubmissionFeedbackQuestion;
  static const RecordDesc desc("SubmissionFeedbackQuestion", {
                                                                 field<&Q::id>("id"),
                                                                 field<&Q::question>("question"),
                                                                 field<&Q::kind>("kind"),
                                                             });
  return desc;
}

const EnumDesc& describe_enum(StyleValidationLevel) {
  // The names are listed in the same order as the enumerators Fail, Warn and Disabled, in upper
  // case as the server sends them.
  static const EnumDesc desc{"StyleValidationLevel", {"FAIL", "WARN", "DISABLED"}};
  return desc;
}

const RecordDesc& VelkStyleValidationError::describe() {
  using E = VelkStyleValidationError;
  // Keys match the member names; the order of the list does not change the struct.
  static const RecordDesc desc("VelkStyleValidationError",
                               {
                                   field<&E::column>("column"),
                                   field<&E::line>("line"),
                                   field<&E::message>("message"),
                                   field<&E::source_name>("source_name"),
                               });
  return desc;
}

const RecordDesc& VelkStyleValidationResult::describe() {
  using R = VelkStyleValidationResult;
  // validation_errors is an optional map, so a reply without findings can leave it empty.
  static const RecordDesc desc("VelkStyleValidationResult",
                               {
                                   field<&R::strategy>("strategy"),
                                   field<&R::validation_errors>("validation_errors"),
                               });
  return desc;
}

}  // namespace velk
