/*
 * Decodes the reply of a submission's status URL: SandboxState's wire names and display messages,
 * the SubmissionProcessing table, and the untagged read that tries SubmissionProcessing before
 * SubmissionFinished.
 */
#include "client/submission_processing.h"

namespace velk {

const EnumDesc& describe_enum(SandboxState) {
  static const EnumDesc desc{"SandboxState",
                             {"created", "sending_to_sandbox", "processing_on_sandbox"}};
  return desc;
}

std::string_view sandbox_state_message(SandboxState state) {
  switch (state) {
    case SandboxState::Created:
      return "Created on sandbox";
    case SandboxState::SendingToSandbox:
      return "Sending to sandbox";
    case SandboxState::ProcessingOnSandbox:
      return "Processing on sandbox";
  }
  // Reached only for a value outside the three enumerators, such as one made by a cast, and then
  // returns an empty view.
  return {};
}

const RecordDesc& SubmissionProcessing::describe() {
  static const RecordDesc desc("SubmissionProcessing",
                               {
                                   field<&SubmissionProcessing::status>("status"),
                                   field<&SubmissionProcessing::sandbox_status>("sandbox_status"),
                               });
  return desc;
}

bool SubmissionProcessingStatus::decode(Source& source, SubmissionProcessingStatus& out) {
  // The matched alternative is stored straight into out.value, and the variant's index tells a
  // caller which one it was.
  return read_untagged<SubmissionProcessing, SubmissionFinished>(
      source, "SubmissionProcessingStatus", out.value);
}

}  // namespace velk
