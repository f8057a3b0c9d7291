/*
 * Turns logging directives into a running file log. start_logging parses them into an EnvFilter,
 * stops early when they enable no level, opens the log file and wraps its descriptor in a
 * LogFileWriter. A FileLogSink formats each record with the calling thread's spans and pushes the
 * text to that writer. LoggingGuard installs the sink as the global sink for as long as it lives.
 * The sink and the guard share the writer, so a record arriving after the guard has cleared the
 * sink still finds a live writer, shut down rather than destroyed.
 */
#include "app/logging/logging_setup.h"

#include <fcntl.h>

#include <chrono>

#include "app/logging/env_filter.h"
#include "app/logging/log_file_writer.h"
#include "app/logging/log_layout.h"
#include "util/io_error.h"
#include "util/log.h"
#include "util/regular_file.h"

namespace velk {

namespace {

class FileLogSink final : public LogSink {
 public:
  FileLogSink(EnvFilter filter, LogLevel max, std::shared_ptr<LogFileWriter> writer)
      : filter_(std::move(filter)), max_(max), writer_(std::move(writer)) {}

  LogLevel max_level() const override { return max_; }
  bool enabled(std::string_view target, LogLevel level) const override {
    return filter_.enabled(target, level);
  }
  void write(const LogRecord& record) override {
    // Spans are read here, on the thread that logged, because current_log_spans reads that
    // thread's own span stack.
    auto spans = current_log_spans();
    writer_->push(format_log_event(LogEvent{.time = std::chrono::system_clock::now(),
                                            .level = record.level,
                                            .target = record.target,
                                            .message = record.message,
                                            .file = record.file,
                                            .line = record.line,
                                            .spans = spans}));
  }

 private:
  EnvFilter filter_;
  LogLevel max_;
  std::shared_ptr<LogFileWriter> writer_;
};

}  // namespace

LoggingGuard::LoggingGuard(std::shared_ptr<LogSink> sink, std::shared_ptr<LogFileWriter> writer)
    : sink_(std::move(sink)), writer_(std::move(writer)) {
  set_log_sink(sink_);
}

LoggingGuard::~LoggingGuard() {
  set_log_sink(nullptr);
  // A thread that fetched the sink just before may still push a record: the
  // sink shares the writer, which by then drops it.
  writer_->shutdown();
}

LoggingStart start_logging(const char* directives, const std::filesystem::path& log_file) {
  auto filter = EnvFilter::from_env_value(directives);
  if (!filter) {
    return LoggingStart{nullptr, "Failed to parse " + std::string(kLogFilterVariable) + ": " +
                                     filter.error().message()};
  }
  auto max = filter->max_level();
  // No enabled level gives a default LoggingStart, with neither guard nor problem, and the log
  // file is never touched.
  if (!max) return {};
  // O_NOFOLLOW refuses a symbolic link at the path; mode 0600 applies only when the file is newly
  // created.
  auto file = open_regular_file(log_file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (!file) return LoggingStart{nullptr, "Failed to create log file: " + file.error().message()};
  // The descriptor is released from the file object, so from here on the writer holds it.
  std::shared_ptr<LogFileWriter> writer = LogFileWriter::over_fd(file->release());
  auto sink = std::make_shared<FileLogSink>(std::move(*filter), *max, writer);
  return LoggingStart{std::make_unique<LoggingGuard>(std::move(sink), std::move(writer)), {}};
}

}  // namespace velk
