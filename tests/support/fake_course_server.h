#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::testing {

/// One part of a multipart request, as the fake server logged it.
struct RecordedPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::uint64_t size = 0;
  std::optional<std::string> value;  // text parts only
};

/// One API request as the fake server logged it: raw path and query,
/// decoded query pairs, headers by lower-case name, and the body's form
/// pairs or multipart parts.
struct RecordedRequest {
  std::uint64_t seq = 0;
  std::string method;
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> query_pairs;
  std::map<std::string, std::string> headers;
  std::uint64_t body_size = 0;
  std::optional<std::vector<std::pair<std::string, std::string>>> form;
  std::optional<std::vector<RecordedPart>> parts;
  std::uint32_t status = 0;

  /// A header by its lower-case name.
  [[nodiscard]] std::optional<std::string> header(const std::string& name) const;
};

/// The fake course server (testing/fake-course-server) running as a child
/// process on 127.0.0.1 with a free port, stopped when the object goes.
/// Throws std::runtime_error when it cannot be started or reached.
class FakeCourseServer {
 public:
  struct Options {
    /// The scenario directory; the sample scenario by default.
    std::filesystem::path scenario = sample_scenario();
    /// Further command-line options, such as {"--delay-ms", "50"}.
    std::vector<std::string> extra_args;
  };

  FakeCourseServer();
  explicit FakeCourseServer(Options options);
  ~FakeCourseServer();
  FakeCourseServer(const FakeCourseServer&) = delete;
  FakeCourseServer& operator=(const FakeCourseServer&) = delete;

  /// The sample scenario of the source tree.
  static std::filesystem::path sample_scenario();

  [[nodiscard]] std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:{port}", without a trailing slash.
  [[nodiscard]] std::string base_url() const;

  /// The API requests so far, in the order the server logged them.
  [[nodiscard]] std::vector<RecordedRequest> requests() const;
  void clear_requests() const;
  /// Adds a fault (or an array of them) given as JSON; see the server's README.
  void add_fault(std::string_view json) const;
  void clear_faults() const;
  /// Waits until a request held by a fault's "hold" name `name` is waiting.
  void wait_held(std::string_view name) const;
  /// Lets the requests held under `name` go, and any that come later.
  void release(std::string_view name) const;
  /// The body of a control GET such as "/__fake/submissions".
  [[nodiscard]] std::string control_get(std::string_view path) const;

 private:
  struct Process;
  std::unique_ptr<Process> process_;
  std::uint16_t port_ = 0;
};

}  // namespace velk::testing
