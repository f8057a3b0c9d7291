/*
 * Describes an organisation record for the decoder: five keys mapped to the same-named fields. The
 * description is a function-local static, built on the first call and shared by every later
 * decode.
 */
#include "client/organization.h"

namespace velk {

const RecordDesc& Organization::describe() {
  static const RecordDesc desc("Organization", {
                                                   field<&Organization::name>("name"),
                                                   field<&Organization::information>("information"),
                                                   field<&Organization::slug>("slug"),
                                                   field<&Organization::logo_path>("logo_path"),
                                                   field<&Organization::pinned>("pinned"),
                                               });
  return desc;
}

}  // namespace velk
