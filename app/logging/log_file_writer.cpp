#include "app/logging/log_file_writer.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace velk {

struct LogFileWriter::State {
  Output output;
  std::size_t capacity = 0;
  std::mutex mutex;
  std::condition_variable wake;      // records queued, or stop asked
  std::condition_variable finished;  // the thread is done
  std::deque<std::string> queue;
  std::size_t dropped = 0;
  bool stop = false;
  bool done = false;
};

// Everything queued at once as one write: the thread runs behind the
// loggers, so a batch is usually more than one record.
void LogFileWriter::run(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  while (true) {
    state->wake.wait(lock, [&] { return state->stop || !state->queue.empty(); });
    if (state->queue.empty()) break;  // stop asked, and nothing left
    std::deque<std::string> batch;
    batch.swap(state->queue);
    lock.unlock();
    std::string bytes;
    for (const auto& record : batch) bytes += record;
    (void)state->output(bytes);
    lock.lock();
  }
  state->done = true;
  state->finished.notify_all();
}

LogFileWriter::LogFileWriter(Output output, std::size_t capacity)
    : state_(std::make_shared<State>()) {
  state_->output = std::move(output);
  state_->capacity = capacity;
  // The thread owns a share of the state: when a shutdown stops waiting
  // for it, it still finishes safely, or ends with the process.
  thread_ = std::thread([state = state_] { run(state); });
}

std::unique_ptr<LogFileWriter> LogFileWriter::over_fd(int fd, std::size_t capacity) {
  struct Fd {
    int fd;
    ~Fd() { ::close(fd); }
  };
  auto file = std::make_shared<Fd>(fd);
  return std::make_unique<LogFileWriter>(
      [file](std::string_view bytes) {
        while (!bytes.empty()) {
          ssize_t n = ::write(file->fd, bytes.data(), bytes.size());
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return false;
          bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
      },
      capacity);
}

LogFileWriter::~LogFileWriter() { shutdown(); }

bool LogFileWriter::push(std::string record) {
  bool was_empty;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stop) return false;
    if (state_->queue.size() >= state_->capacity) {
      ++state_->dropped;
      return false;
    }
    was_empty = state_->queue.empty();
    state_->queue.push_back(std::move(record));
  }
  // The writer only sleeps on an empty queue: a queue that already held
  // records has woken it, and waking it for each record costs a system call.
  if (was_empty) state_->wake.notify_one();
  return true;
}

bool LogFileWriter::shutdown(std::chrono::milliseconds wait) {
  if (shut_down_) return true;
  shut_down_ = true;
  bool finished;
  {
    std::unique_lock lock(state_->mutex);
    state_->stop = true;
    state_->wake.notify_one();
    finished = state_->finished.wait_for(lock, wait, [&] { return state_->done; });
  }
  if (finished) {
    thread_.join();
  } else {
    // Stuck on a slow or blocked file: exit must not wait for it.
    thread_.detach();
  }
  return finished;
}

std::size_t LogFileWriter::dropped() const {
  std::lock_guard lock(state_->mutex);
  return state_->dropped;
}

}  // namespace velk
