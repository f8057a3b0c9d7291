#pragma once

// The JSON records of the course service, built from the scenario and the
// server's state, and the look-ups they need.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "json.h"
#include "scenario.h"
#include "state.h"

namespace fakeserver {

struct ExerciseRef {
  const Course* course;
  const Exercise* exercise;
};

std::optional<ExerciseRef> find_exercise(const Scenario& s, std::uint32_t id);
const Course* find_course(const Scenario& s, std::uint32_t id);
const User* find_user(const Scenario& s, std::uint32_t id);
const User* find_user(const Scenario& s, std::string_view name);

/// What a user has of an exercise: points from the scenario and from finished
/// submissions, whether they submitted it, and their latest submission.
struct Progress {
  std::set<std::string> awarded;
  bool attempted = false;
  bool passed = false;
  std::optional<std::uint32_t> latest_submission;
};

/// Called with the state's mutex held; no user gives the scenario's points only.
Progress progress_locked(const State& state, const Exercise& e,
                         std::optional<std::uint32_t> user_id);

Json organization_json(const Organization& o);

/// The nine course fields, as a list element or flattened into the details.
Json course_json(const State& state, const Course& c);

/// An exercise of the course-exercises list.
Json course_exercise_json(const Exercise& e, const Progress& p);

/// An exercise of the course details.
Json exercise_json(const State& state, const Exercise& e, const Progress& p,
                   const std::string& checksum);

/// An element of the user's submission list.
Json submission_record(std::uint32_t id, std::uint32_t user_id, const std::string& created_at,
                       const Course& c, const Exercise& e, bool processed, bool passed,
                       std::optional<std::string> points, bool requests_review,
                       const std::optional<std::string>& message_for_reviewer, bool paste,
                       const std::optional<std::string>& message_for_paste,
                       const std::string& paste_key);

/// The finished assessment record before the scripted step's keys are laid over it.
Json finished_defaults(const State& state, std::uint32_t id, const User* user, const Course& c,
                       const Exercise& e, const std::string& submitted_at);

}  // namespace fakeserver
