/*
 * Builds each kind of the make plugin's error through a named factory and renders it three ways:
 * `message` for users, `debug` as a tagged form with quoted text, and `source` for the chained
 * cause. Each factory fills only what its kind reads. The two RunningTests kinds set the status
 * and standard error, XmlParseError sets the path and the reader's error, and the rest set only
 * the payload. Each switch reads the payload alternative its factory stored, so a kind and its
 * payload must stay paired.
 */
#include "plugins/make/make_run_error.h"

#include <fmt/format.h>

#include "util/text.h"

namespace velk {

// The payload stays empty here. For every other kind, status and standard error keep their
// defaults: undetermined and empty.
MakeRunError MakeRunError::running_tests(ExitStatus status, std::string stderr_text) {
  MakeRunError e(Kind::RunningTests, std::monostate{});
  e.status_ = status;
  e.stderr_ = std::move(stderr_text);
  return e;
}

MakeRunError MakeRunError::running_tests_with_valgrind(ExitStatus status, std::string stderr_text) {
  MakeRunError e(Kind::RunningTestsWithValgrind, std::monostate{});
  e.status_ = status;
  e.stderr_ = std::move(stderr_text);
  return e;
}

MakeRunError MakeRunError::no_pids_in_valgrind_logs() {
  return MakeRunError(Kind::NoPidsInValgrindLogs, std::monostate{});
}

MakeRunError MakeRunError::xml_parse_error(Path path, MakeXmlError error) {
  MakeRunError e(Kind::XmlParseError, std::move(error));
  e.path_ = std::move(path);
  return e;
}

MakeRunError MakeRunError::parse_int_error(velk::ParseIntError error) {
  return MakeRunError(Kind::ParseIntError, error);
}

MakeRunError MakeRunError::file_error(velk::FileError error) {
  return MakeRunError(Kind::FileError, std::move(error));
}

MakeRunError MakeRunError::velk(FrameworkError error) {
  return MakeRunError(Kind::Velk, std::move(error));
}

// ParseIntError and Velk pass on their held error's message. FileError gives a fixed text; its
// cause is reachable only through `source`.
std::string MakeRunError::message() const {
  switch (kind_) {
    case Kind::RunningTests:
      return fmt::format("Failed to run tests without valgrind. Exit code: {}, stderr: {}",
                         status_.debug(), stderr_);
    case Kind::RunningTestsWithValgrind:
      return fmt::format("Failed to run tests with valgrind. Exit code: {}, stderr: {}",
                         status_.debug(), stderr_);
    case Kind::NoPidsInValgrindLogs:
      return "Failed to parse valgrind logs: could not find pids";
    case Kind::XmlParseError:
      return fmt::format("Failed to parse XML at {}", display_path(path_));
    case Kind::ParseIntError:
      return std::get<velk::ParseIntError>(payload_).message();
    case Kind::FileError:
      return "File IO error";
    case Kind::Velk:
      return std::get<FrameworkError>(payload_).message();
  }
  // Reached only for a value outside the enumerators, which yields an empty message.
  return {};
}

const Error* MakeRunError::source() const {
  switch (kind_) {
    case Kind::XmlParseError:
      return &std::get<MakeXmlError>(payload_);
    case Kind::FileError:
      return &std::get<velk::FileError>(payload_);
    case Kind::Velk:
      // Gives the held framework error's own source rather than that error, so the chain goes
      // straight to its cause.
      return std::get<FrameworkError>(payload_).source();
    case Kind::RunningTests:
    case Kind::RunningTestsWithValgrind:
    case Kind::NoPidsInValgrindLogs:
    case Kind::ParseIntError:
      // ParseIntError's message already is the held error's message, so it reports no source.
      return nullptr;
  }
  return nullptr;
}

std::string MakeRunError::debug() const {
  switch (kind_) {
    case Kind::RunningTests:
      return fmt::format("RunningTests({}, {})", status_.debug(), debug_quote(stderr_));
    case Kind::RunningTestsWithValgrind:
      return fmt::format("RunningTestsWithValgrind({}, {})", status_.debug(), debug_quote(stderr_));
    case Kind::NoPidsInValgrindLogs:
      return "NoPidsInValgrindLogs";
    case Kind::XmlParseError:
      return fmt::format("XmlParseError({}, {})", quoted_path(path_),
                         std::get<MakeXmlError>(payload_).debug());
    case Kind::ParseIntError:
      return fmt::format("ParseIntError({})", std::get<velk::ParseIntError>(payload_).debug());
    case Kind::FileError:
      return fmt::format("FileError({})", std::get<velk::FileError>(payload_).debug());
    case Kind::Velk:
      return fmt::format("Velk({})", std::get<FrameworkError>(payload_).debug());
  }
  return {};
}

FrameworkError wrap_make_error(MakeRunError error) {
  return FrameworkError::plugin(std::move(error));
}

}  // namespace velk
