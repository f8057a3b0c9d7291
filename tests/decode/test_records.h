/*
 * Declares the record types the decode tests read into. Each record pairs its fields with a static
 * describe() that returns a RecordDesc, and each enumeration has a describe_enum overload chosen
 * by the enum type. Shapes that a field list cannot express supply their own static
 * decode(Source&, out) instead: an enumeration with content, an untagged alternative, and a reply
 * that is one of two records. Records hold one another by value. For example, SubmissionFinished
 * holds optional lists of TestCase and FeedbackQuestion and an optional StyleResult, so one reply
 * covers nested records, optionals, lists and a map together.
 */
#pragma once

// Records shaped like the ones the later layers decode (service replies,
// runner result files, the stored token), so the tests exercise the same
// field kinds: required, optional, defaults, lists, maps, nested records,
// flattened records, enumerations and untagged alternatives.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "decode/record.h"

namespace velk::testing {

struct Credentials {
  std::string application_id;
  std::string secret;
  static const RecordDesc& describe();
};

struct Organization {
  std::string name;
  std::string information;
  std::string slug;
  std::string logo_path;
  bool pinned = false;
  static const RecordDesc& describe();
};

struct Course {
  std::uint32_t id = 0;
  std::string name;
  std::string title;
  std::optional<std::string> description;
  std::string details_url;
  std::string unlock_url;
  std::string reviews_url;
  std::string comet_url;
  std::vector<std::string> spyware_urls;
  static const RecordDesc& describe();
  // Defaulted equality lets a test compare a whole decoded record with EXPECT_EQ instead of field
  // by field.
  friend bool operator==(const Course&, const Course&) = default;
};

struct Exercise {
  std::uint32_t id = 0;
  std::string name;
  std::string checksum;
  std::optional<std::uint32_t> memory_limit;
  static const RecordDesc& describe();
  friend bool operator==(const Exercise&, const Exercise&) = default;
};

struct CourseDetailsInner {
  Course course;
  std::vector<std::string> unlockables;
  std::vector<Exercise> exercises;
  static const RecordDesc& describe();
  friend bool operator==(const CourseDetailsInner&, const CourseDetailsInner&) = default;
};

struct CourseDetailsWrapper {
  CourseDetailsInner course;
  static const RecordDesc& describe();
};

enum class SubmissionStatus { Processing, Fail, Ok, Error, Hidden };
// The variant names this yields are what the YAML tests match, written in lower case. For example,
// `ok` selects Ok, and an unknown name lists `processing`, `fail`, `ok`, `error`, `hidden`.
const EnumDesc& describe_enum(SubmissionStatus);

enum class SandboxState { Created, SendingToSandbox, ProcessingOnSandbox };
const EnumDesc& describe_enum(SandboxState);

struct TestCase {
  std::string name;
  bool successful = false;
  std::optional<std::string> message;
  std::optional<std::vector<std::string>> exception;
  static const RecordDesc& describe();
};

struct IntRange {
  std::uint32_t lower = 0;
  std::uint32_t upper = 0;
  static const RecordDesc& describe();
  friend bool operator==(const IntRange&, const IntRange&) = default;
};

/// An enumeration with content: `Text` (unit) or `IntRange` (a struct variant).
struct FeedbackKind {
  // std::monostate stands for the unit alternative Text and IntRange for the struct alternative. A
  // default-constructed FeedbackKind therefore holds Text.
  std::variant<std::monostate, IntRange> value;
  static bool decode(Source& source, FeedbackKind& out);
  friend bool operator==(const FeedbackKind&, const FeedbackKind&) = default;
};

/// Untagged: the structured kind, or a text such as "text" or "intrange[1..5]".
struct FeedbackKindWrapper {
  FeedbackKind kind;
  // The decoding is written by hand because the two forms share no tag. A value that fits neither,
  // such as the sequence [1], fails as a whole with no variant matched.
  static bool decode(Source& source, FeedbackKindWrapper& out);
};

struct FeedbackQuestion {
  std::uint32_t id = 0;
  std::string question;
  FeedbackKindWrapper kind;
  static const RecordDesc& describe();
};

struct StyleError {
  std::uint32_t column = 0;
  std::uint32_t line = 0;
  std::string message;
  std::string source_name;
  static const RecordDesc& describe();
};

enum class StyleLevel { Fail, Warn, Disabled };
const EnumDesc& describe_enum(StyleLevel);

struct StyleResult {
  StyleLevel strategy = StyleLevel::Fail;
  std::optional<std::map<std::string, std::vector<StyleError>>> validation_errors;
  static const RecordDesc& describe();
};

struct SubmissionProcessing {
  SubmissionStatus status = SubmissionStatus::Processing;
  SandboxState sandbox_status = SandboxState::Created;
  static const RecordDesc& describe();
};

struct SubmissionFinished {
  std::uint32_t api_version = 0;
  std::optional<bool> all_tests_passed;
  std::uint32_t user_id = 0;
  std::string login;
  SubmissionStatus status = SubmissionStatus::Processing;
  std::vector<std::string> points;
  std::optional<std::uint32_t> processing_time;
  std::optional<std::vector<TestCase>> test_cases;
  std::optional<std::vector<FeedbackQuestion>> feedback_questions;
  std::optional<StyleResult> validations;
  static const RecordDesc& describe();
};

struct StatusReply {
  // The reply's record is chosen by decode, not by a field. SubmissionProcessing is the first
  // alternative, so a default-constructed StatusReply holds it.
  std::variant<SubmissionProcessing, SubmissionFinished> value;
  static bool decode(Source& source, StatusReply& out);
};

struct PythonTestResult {
  std::string name;
  bool passed = false;
  std::vector<std::string> points;
  std::string message;
  std::vector<std::string> backtrace;
  static const RecordDesc& describe();
};

struct StackFrame {
  std::string declaring_class;
  std::optional<std::string> file_name;
  std::int32_t line_number = 0;
  static const RecordDesc& describe();
};

struct Token {
  std::string access_token;
  // expires_in is unsigned and offset is signed, so the YAML test can feed 0x10 to one and -3 to
  // the other. ratio is a double that also accepts a plain integer such as 2.
  std::optional<std::uint64_t> expires_in;
  std::optional<std::int64_t> offset;
  std::optional<double> ratio;
  static const RecordDesc& describe();
};

struct ErrorResponse {
  std::string status;
  std::optional<std::string> error;
  std::optional<std::vector<std::string>> errors;
  std::optional<bool> obsolete_client;
  static const RecordDesc& describe();
};

/// A record with a raw JSON value kept as it came.
struct RawHolder {
  std::string name;
  // BufferedValue keeps the kind the text resolved to (null, bool, unsigned, negative, float,
  // string, array or object) rather than forcing one.
  BufferedValue raw;
  static const RecordDesc& describe();
};

/// A settings file: one key with two accepted forms, every other key kept.
struct Settings {
  std::string projects_dir;
  // Every key other than projects_dir is collected here with its value buffered. The YAML test
  // reads `other` back as an array holding unsigned 1 and a one-key map.
  std::map<std::string, BufferedValue> settings;
  static const RecordDesc& describe();
};

}  // namespace velk::testing
