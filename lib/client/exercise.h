#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/record.h"

namespace velk {

/// One exercise of a course as the course details give it. Deadlines,
/// descriptions and addresses stay the server's text; nothing here is
/// interpreted.
struct Exercise {
  std::uint32_t id = 0;
  std::string name;
  bool locked = false;
  std::optional<std::string> deadline_description;
  std::optional<std::string> deadline;
  std::optional<std::string> soft_deadline;
  std::optional<std::string> soft_deadline_description;
  std::string checksum;
  std::string return_url;
  std::string zip_url;
  bool returnable = false;
  bool requires_review = false;
  bool attempted = false;
  bool completed = false;
  bool reviewed = false;
  bool all_review_points_given = false;
  std::optional<std::uint32_t> memory_limit;
  std::vector<std::string> runtime_params;
  std::optional<std::string> valgrind_strategy;
  bool code_review_requests_enabled = false;
  bool run_tests_locally_action_enabled = false;
  std::optional<std::string> latest_submission_url;
  std::optional<std::uint32_t> latest_submission_id;
  std::optional<std::string> solution_zip_url;

  static const RecordDesc& describe();

  friend bool operator==(const Exercise&, const Exercise&) = default;
};

}  // namespace velk
