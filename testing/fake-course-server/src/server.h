#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace fakeserver {

struct ServerOptions {
  std::filesystem::path scenario_dir;
  int port = 0;  // 0: any free port
  std::optional<std::filesystem::path> request_log;
  std::optional<std::filesystem::path> submission_dir;
  int delay_ms = 0;  // before every API request
};

/// The fake course server on 127.0.0.1: the course service API, the request
/// log, injected faults and the /__fake/ control endpoints.
class FakeCourseServer {
 public:
  /// Loads the scenario and opens the request log; fails with a one-line reason.
  static std::expected<std::unique_ptr<FakeCourseServer>, std::string> create(
      const ServerOptions& options);
  ~FakeCourseServer();
  FakeCourseServer(const FakeCourseServer&) = delete;
  FakeCourseServer& operator=(const FakeCourseServer&) = delete;

  /// Binds 127.0.0.1 and returns the port.
  std::expected<int, std::string> bind();
  /// Serves until stop(); false when serving failed.
  bool listen();
  /// Ends listen(), also when called before listen() has started (it then
  /// waits for it); safe from any thread.
  void stop();

 private:
  struct Impl;
  explicit FakeCourseServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace fakeserver
