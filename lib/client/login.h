#pragma once

#include <string>

#include "decode/record.h"

namespace velk {

/// The OAuth2 client credentials of the calling application, as the
/// service hands them out at login. Lives for one login; never stored or
/// logged.
struct Credentials {
  std::string application_id;
  std::string secret;

  static const RecordDesc& describe();
};

}  // namespace velk
