#pragma once

// The process-wide progress tracker. Long operations report stages and steps
// without knowing who listens; a subscriber registers one callback per data
// type and receives only the updates that carry that type.
//
// The tracker comes into being with the first subscription; reports made
// before it are dropped. Callbacks run on the reporting thread while the
// tracker's lock is held: they must return quickly and must never report
// progress or subscribe themselves (that would wait on itself).

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "util/clock.h"

namespace velk {

/// What a subscriber receives for one report.
template <typename T>
struct ProgressUpdate {
  std::string message;
  std::optional<T> data;
  double progress = 0;    // fraction done after the report, 0 to 1
  uint32_t time = 0;      // milliseconds since the first subscription, wrapping
  bool finished = false;  // true only for `finish_stage`
};

template <typename T>
using ProgressCallback = std::function<void(ProgressUpdate<T>)>;

namespace detail {

enum class StageOp { Start, Step, Finish };

// Hands the update to the callback stored for its type; `context` carries the
// reporter's message and data.
using Deliver = void (*)(void* context, std::any& callback, double progress, uint32_t time,
                         bool finished);

void subscribe_progress(std::type_index type, std::any callback);
void report_stage(StageOp op, uint32_t steps, std::type_index type, Deliver deliver, void* context);

template <typename T>
void report(StageOp op, uint32_t steps, std::string& message, std::optional<T>& data) {
  struct Context {
    std::string* message;
    std::optional<T>* data;
  } context{&message, &data};
  Deliver deliver = [](void* raw, std::any& callback, double progress, uint32_t time,
                       bool finished) {
    auto* c = static_cast<Context*>(raw);
    std::any_cast<ProgressCallback<T>&>(callback)(
        ProgressUpdate<T>{std::move(*c->message), std::move(*c->data), progress, time, finished});
  };
  report_stage(op, steps, std::type_index(typeid(T)), deliver, &context);
}

/// Forgets the tracker (stages, fraction, subscribers, broken state), as
/// before the first subscription; the next one takes its start from `now`.
/// Tests only.
void reset_progress_tracker(std::function<MonotonicInstant()> now = {});

}  // namespace detail

/// Creates the tracker when needed and registers the callback for updates
/// carrying T, replacing (and releasing) the one registered before.
template <typename T>
void subscribe_progress(ProgressCallback<T> callback) {
  detail::subscribe_progress(std::type_index(typeid(T)), std::any(std::move(callback)));
}

/// Opens a stage of `steps` steps and notifies the subscriber of T; the
/// fraction done stays.
template <typename T>
void start_stage(uint32_t steps, std::string message, std::optional<T> data) {
  detail::report(detail::StageOp::Start, steps, message, data);
}

/// Counts one step of the innermost stage as done and notifies the subscriber
/// of T; nothing at all without an open stage.
template <typename T>
void progress_stage(std::string message, std::optional<T> data) {
  detail::report(detail::StageOp::Step, 0, message, data);
}

/// Closes the innermost stage, counting its remaining steps as done, and
/// notifies the subscriber of T with `finished`. When no steps remain and the
/// work is done, the fraction starts again from 0.
template <typename T>
void finish_stage(std::string message, std::optional<T> data) {
  detail::report(detail::StageOp::Finish, 0, message, data);
}

}  // namespace velk
