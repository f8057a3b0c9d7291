/*
 * Describes the reply to a posted submission for the record decoder: three string keys, each
 * mapped to the NewSubmission field of the same name.
 */
#include "client/new_submission.h"

namespace velk {

const RecordDesc& NewSubmission::describe() {
  static const RecordDesc desc(
      "NewSubmission", {
                           field<&NewSubmission::show_submission_url>("show_submission_url"),
                           field<&NewSubmission::paste_url>("paste_url"),
                           field<&NewSubmission::submission_url>("submission_url"),
                       });
  return desc;
}

}  // namespace velk
