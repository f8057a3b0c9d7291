#pragma once

#include <variant>

#include "client/submission_finished.h"
#include "decode/record.h"

namespace velk {

/// Where an assessment stands in the sandbox: "created",
/// "sending_to_sandbox" or "processing_on_sandbox".
enum class SandboxState { Created, SendingToSandbox, ProcessingOnSandbox };
const EnumDesc& describe_enum(SandboxState);

/// "Created on sandbox", "Sending to sandbox", "Processing on sandbox".
[[nodiscard]] std::string_view sandbox_state_message(SandboxState state);

/// A status reply while the server is still at work.
struct SubmissionProcessing {
  SubmissionStatus status = SubmissionStatus::Processing;
  SandboxState sandbox_status = SandboxState::Created;

  static const RecordDesc& describe();
  friend bool operator==(const SubmissionProcessing&, const SubmissionProcessing&) = default;
};

/// The reply of a submission's status URL: read whole into a buffered
/// value, then as `SubmissionProcessing`, then as `SubmissionFinished`; when
/// both fail, "data did not match any variant of untagged enum
/// SubmissionProcessingStatus". A reply with a valid status and sandbox
/// state is still processing, whatever else it holds.
struct SubmissionProcessingStatus {
  std::variant<SubmissionProcessing, SubmissionFinished> value;

  static bool decode(Source& source, SubmissionProcessingStatus& out);
};

}  // namespace velk
