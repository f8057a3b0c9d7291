#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace velk {

/// Writes queued log records on a thread of its own, so that no thread that
/// logs ever waits for the disk. The queue is bounded: a record that finds
/// it full is dropped, never waited for.
class LogFileWriter {
 public:
  static constexpr std::size_t kDefaultCapacity = 128'000;
  static constexpr std::chrono::milliseconds kDefaultShutdownWait{1000};

  /// Writes a batch of records; false when the output failed (what follows
  /// is still tried).
  using Output = std::function<bool(std::string_view bytes)>;

  /// Starts the writer thread over an output.
  explicit LogFileWriter(Output output, std::size_t capacity = kDefaultCapacity);
  /// Starts it over a file descriptor, which it closes when done.
  static std::unique_ptr<LogFileWriter> over_fd(int fd, std::size_t capacity = kDefaultCapacity);

  /// `shutdown` with the default wait.
  ~LogFileWriter();
  LogFileWriter(const LogFileWriter&) = delete;
  LogFileWriter& operator=(const LogFileWriter&) = delete;

  /// Queues a record; false when the queue was full and it was dropped, or
  /// the writer is shut down.
  bool push(std::string record);

  /// Asks the thread to write out what is queued and stop, and waits at most
  /// `wait` for it. True when it finished; otherwise it is left to finish on
  /// its own (or to end with the process). Later calls do nothing.
  bool shutdown(std::chrono::milliseconds wait = kDefaultShutdownWait);

  /// Records dropped so far because the queue was full.
  [[nodiscard]] std::size_t dropped() const;

 private:
  struct State;
  static void run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
  bool shut_down_ = false;
};

}  // namespace velk
