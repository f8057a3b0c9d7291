/*
 * Maps each run outcome to its enumerator name for debug output, with "?" for any value outside
 * the enumeration.
 */
#include "framework/plugin/run_result.h"

namespace velk {

std::string_view run_outcome_name(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Passed:
      return "Passed";
    case RunOutcome::TestsFailed:
      return "TestsFailed";
    case RunOutcome::CompilationFailed:
      return "CompilationFailed";
    case RunOutcome::Interrupted:
      return "Interrupted";
    case RunOutcome::UnexpectedError:
      return "UnexpectedError";
  }
  return "?";
}

}  // namespace velk
