/*
 * Describes each test record for the decoder. A describe() builds its RecordDesc once in a
 * function-local static and returns the same one on each call. The field list maps JSON keys onto
 * members, its order gives the positions for the array form, and the description's name appears in
 * error messages. Modifiers adjust single fields (or_default, or_key) or the whole record
 * (deny_unknown_fields, expecting), and flatten reads a member's fields from the enclosing object.
 * Enums list their variant names in an EnumDesc. FeedbackKind, FeedbackKindWrapper and StatusReply
 * decode by hand, through an enum reader or a list of alternatives tried in order.
 */
#include "decode/test_records.h"

#include <charconv>
#include <string_view>

namespace velk::testing {

// Both fields are required; the tests report a missing "secret" at the closing brace.
const RecordDesc& Credentials::describe() {
  static const RecordDesc desc("Credentials",
                               {
                                   field<&Credentials::application_id>("application_id"),
                                   field<&Credentials::secret>("secret"),
                               });
  return desc;
}

// No "id" entry is listed, so an "id" key in the input is skipped as unknown.
const RecordDesc& Organization::describe() {
  static const RecordDesc desc("Organization", {
                                                   field<&Organization::name>("name"),
                                                   field<&Organization::information>("information"),
                                                   field<&Organization::slug>("slug"),
                                                   field<&Organization::logo_path>("logo_path"),
                                                   field<&Organization::pinned>("pinned"),
                                               });
  return desc;
}

// The order fixes the nine array positions, with description at index 3 and spyware_urls last.
const RecordDesc& Course::describe() {
  static const RecordDesc desc("Course", {
                                             field<&Course::id>("id"),
                                             field<&Course::name>("name"),
                                             field<&Course::title>("title"),
                                             field<&Course::description>("description"),
                                             field<&Course::details_url>("details_url"),
                                             field<&Course::unlock_url>("unlock_url"),
                                             field<&Course::reviews_url>("reviews_url"),
                                             field<&Course::comet_url>("comet_url"),
                                             field<&Course::spyware_urls>("spyware_urls"),
                                         });
  return desc;
}

// memory_limit may be null or left out; the id is checked against the u32 range.
const RecordDesc& Exercise::describe() {
  static const RecordDesc desc("Exercise", {
                                               field<&Exercise::id>("id"),
                                               field<&Exercise::name>("name"),
                                               field<&Exercise::checksum>("checksum"),
                                               field<&Exercise::memory_limit>("memory_limit"),
                                           });
  return desc;
}

// flatten takes no key: Course's fields are read from this same object alongside unlockables and
// exercises. The tests show Course's errors reported with this record's path, at the inner
// object's end.
const RecordDesc& CourseDetailsInner::describe() {
  static const RecordDesc desc("CourseDetailsInner",
                               {
                                   flatten<&CourseDetailsInner::course>(),
                                   field<&CourseDetailsInner::unlockables>("unlockables"),
                                   field<&CourseDetailsInner::exercises>("exercises"),
                               });
  return desc;
}

// One field, so the array form is a one-element array.
const RecordDesc& CourseDetailsWrapper::describe() {
  static const RecordDesc desc("CourseDetailsWrapper",
                               {field<&CourseDetailsWrapper::course>("course")});
  return desc;
}

// Names are matched exactly, and this order is the one listed in unknown-variant messages.
const EnumDesc& describe_enum(SubmissionStatus) {
  static const EnumDesc desc{"SubmissionStatus", {"processing", "fail", "ok", "error", "hidden"}};
  return desc;
}

const EnumDesc& describe_enum(SandboxState) {
  static const EnumDesc desc{"SandboxState",
                             {"created", "sending_to_sandbox", "processing_on_sandbox"}};
  return desc;
}

// message and exception accept null, which counts as a present key for duplicate checks.
const RecordDesc& TestCase::describe() {
  static const RecordDesc desc("TestCase", {
                                               field<&TestCase::name>("name"),
                                               field<&TestCase::successful>("successful"),
                                               field<&TestCase::message>("message"),
                                               field<&TestCase::exception>("exception"),
                                           });
  return desc;
}

// The description is built in a lambda so expecting can be applied before it becomes the const
// static. The tests show the set text replacing the default in type and length messages.
const RecordDesc& IntRange::describe() {
  static const RecordDesc desc = [] {
    RecordDesc d("IntRange", {field<&IntRange::lower>("lower"), field<&IntRange::upper>("upper")});
    d.expecting("struct variant SubmissionFeedbackKindDerived::IntRange");
    return d;
  }();
  return desc;
}

// read_enum passes the callback the variant's index in desc's list and access to its content.
// Index 0 is "Text", which must carry unit content. Every other index is the IntRange record, read
// through read_variant_record. out.value is assigned only after that read succeeds, so a failed
// read leaves it unchanged.
bool FeedbackKind::decode(Source& source, FeedbackKind& out) {
  static const EnumDesc desc{"SubmissionFeedbackKindDerived", {"Text", "IntRange"}};
  return read_enum(source, desc, [&out](std::size_t variant, VariantAccess& content) {
    if (variant == 0) {
      out.value = std::monostate{};
      return content.unit();
    }
    IntRange range;
    if (!read_variant_record(content, range)) return false;
    out.value = range;
    return true;
  });
}

namespace {

// "text", or the first "intrange[{lower}..{upper}]" anywhere in the text.
bool read_kind_text(Source& source, void* target) {
  // A non-string input fails here with the source's own error.
  std::string text;
  if (!source.read_string(text)) return false;
  auto& out = static_cast<FeedbackKindWrapper*>(target)->kind;
  if (text == "text") {
    out.value = std::monostate{};
    return true;
  }
  // The marker may appear anywhere, so leading text is allowed, and whatever follows the closing
  // bracket is ignored.
  const auto at = text.find("intrange[");
  if (at == std::string::npos) return source.fail("no kind");
  // 9 is the length of "intrange[". For "x intrange[-2..7]", at is 2 and p points at "-2..7]".
  // from_chars reads -2, the ".." check passes, 7 is read, and the "]" completes the range.
  const char* p = text.data() + at + 9;
  const char* end = text.data() + text.size();
  IntRange range;
  auto r1 = std::from_chars(p, end, range.lower);
  // The length check comes first, so the two dots are never read past the end of the text.
  if (r1.ec != std::errc() || end - r1.ptr < 2 || r1.ptr[0] != '.' || r1.ptr[1] != '.')
    return source.fail("bad");
  auto r2 = std::from_chars(r1.ptr + 2, end, range.upper);
  // r2.ptr is tested against end before it is dereferenced.
  if (r2.ec != std::errc() || r2.ptr == end || *r2.ptr != ']') return source.fail("bad");
  out.value = range;
  return true;
}

// Adapts FeedbackKind::decode to the untyped ReadFn form by casting the target back to the
// wrapper.
bool read_kind_derived(Source& source, void* target) {
  return FeedbackKind::decode(source, static_cast<FeedbackKindWrapper*>(target)->kind);
}

}  // namespace

bool FeedbackKindWrapper::decode(Source& source, FeedbackKindWrapper& out) {
  // The alternatives are tried in array order: the enum form first, then the free-text form. The
  // wrapper is passed as the untyped target.
  static constexpr ReadFn alternatives[] = {&read_kind_derived, &read_kind_text};
  return source.read_untagged("SubmissionFeedbackKindWrapper", alternatives, &out);
}

// The names here become the JSON keys.
const RecordDesc& FeedbackQuestion::describe() {
  static const RecordDesc desc("SubmissionFeedbackQuestion",
                               {
                                   field<&FeedbackQuestion::id>("id"),
                                   field<&FeedbackQuestion::question>("question"),
                                   field<&FeedbackQuestion::kind>("kind"),
                               });
  return desc;
}

// Keys match the member names; the record is reported as VelkStyleValidationError.
const RecordDesc& StyleError::describe() {
  static const RecordDesc desc("VelkStyleValidationError",
                               {
                                   field<&StyleError::column>("column"),
                                   field<&StyleError::line>("line"),
                                   field<&StyleError::message>("message"),
                                   field<&StyleError::source_name>("source_name"),
                               });
  return desc;
}

// The names are upper case and matched exactly, e.g. "WARN" for the Warn level in the tests.
const EnumDesc& describe_enum(StyleLevel) {
  static const EnumDesc desc{"StyleValidationLevel", {"FAIL", "WARN", "DISABLED"}};
  return desc;
}

// The tests decode a null validation_errors.
const RecordDesc& StyleResult::describe() {
  static const RecordDesc desc("VelkStyleValidationResult",
                               {
                                   field<&StyleResult::strategy>("strategy"),
                                   field<&StyleResult::validation_errors>("validation_errors"),
                               });
  return desc;
}

// Both fields are required; a missing sandbox_status makes this alternative of StatusReply fail.
const RecordDesc& SubmissionProcessing::describe() {
  static const RecordDesc desc("SubmissionProcessing",
                               {
                                   field<&SubmissionProcessing::status>("status"),
                                   field<&SubmissionProcessing::sandbox_status>("sandbox_status"),
                               });
  return desc;
}

// The tests' finished reply leaves out all_tests_passed, processing_time and feedback_questions
// and still decodes.
const RecordDesc& SubmissionFinished::describe() {
  static const RecordDesc desc(
      "SubmissionFinished",
      {
          field<&SubmissionFinished::api_version>("api_version"),
          field<&SubmissionFinished::all_tests_passed>("all_tests_passed"),
          field<&SubmissionFinished::user_id>("user_id"),
          field<&SubmissionFinished::login>("login"),
          field<&SubmissionFinished::status>("status"),
          field<&SubmissionFinished::points>("points"),
          field<&SubmissionFinished::processing_time>("processing_time"),
          field<&SubmissionFinished::test_cases>("test_cases"),
          field<&SubmissionFinished::feedback_questions>("feedback_questions"),
          field<&SubmissionFinished::validations>("validations"),
      });
  return desc;
}

// Alternatives are tried in template-argument order. The index of the stored alternative follows
// that order: 0 for processing, 1 for finished.
bool StatusReply::decode(Source& source, StatusReply& out) {
  return read_untagged<SubmissionProcessing, SubmissionFinished>(
      source, "SubmissionProcessingStatus", out.value);
}

// or_default lets backtrace be left out, in the object form or at the array's end. An explicit
// null is still rejected.
const RecordDesc& PythonTestResult::describe() {
  static const RecordDesc desc("PythonTestResult",
                               {
                                   field<&PythonTestResult::name>("name"),
                                   field<&PythonTestResult::passed>("passed"),
                                   field<&PythonTestResult::points>("points"),
                                   field<&PythonTestResult::message>("message"),
                                   field<&PythonTestResult::backtrace>("backtrace").or_default(),
                               });
  return desc;
}

// The JSON keys are camelCase and differ from the member names; errors name the record StackTrace.
const RecordDesc& StackFrame::describe() {
  static const RecordDesc desc("StackTrace",
                               {
                                   field<&StackFrame::declaring_class>("declaringClass"),
                                   field<&StackFrame::file_name>("fileName"),
                                   field<&StackFrame::line_number>("lineNumber"),
                               });
  return desc;
}

// The fields cover u64, i64 and f64 reading.
const RecordDesc& Token::describe() {
  static const RecordDesc desc("Token", {
                                            field<&Token::access_token>("access_token"),
                                            field<&Token::expires_in>("expires_in"),
                                            field<&Token::offset>("offset"),
                                            field<&Token::ratio>("ratio"),
                                        });
  return desc;
}

// deny_unknown_fields turns any unlisted key into an error that lists all four names. It is
// applied inside the lambda before the description becomes const.
const RecordDesc& ErrorResponse::describe() {
  static const RecordDesc desc = [] {
    RecordDesc d("ErrorResponse", {
                                      field<&ErrorResponse::status>("status"),
                                      field<&ErrorResponse::error>("error"),
                                      field<&ErrorResponse::errors>("errors"),
                                      field<&ErrorResponse::obsolete_client>("obsolete_client"),
                                  });
    d.deny_unknown_fields();
    return d;
  }();
  return desc;
}

// raw keeps its value as a BufferedValue, duplicates and key order included.
const RecordDesc& RawHolder::describe() {
  static const RecordDesc desc("RawHolder",
                               {field<&RawHolder::name>("name"), field<&RawHolder::raw>("raw")});
  return desc;
}

// or_key adds "projects-dir" as a second name, and both names count as one field for duplicate
// checks. The flattened map collects every key no field claims.
const RecordDesc& Settings::describe() {
  static const RecordDesc desc(
      "VelkConfig", {
                        field<&Settings::projects_dir>("projects_dir").or_key("projects-dir"),
                        flatten<&Settings::settings>(),
                    });
  return desc;
}

}  // namespace velk::testing
