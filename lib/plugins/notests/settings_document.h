#pragma once

#include <expected>

#include "framework/velk_project_yml.h"
#include "util/byte_reader.h"
#include "util/error.h"

namespace velk {

/// The settings document that the reader holds (an archive entry), read by
/// exactly the rules of an exercise's own ".velkproject.yml"; the reader's
/// error otherwise.
std::expected<VelkProjectYml, BoxedError> read_settings_document(ByteReader& reader);

}  // namespace velk
