#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/must.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/error.h"

namespace velk::testing {

/// A temp dir that stands in for every folder the library may reach: the
/// settings base, the default projects base, the XDG folders and the home.
class FacadeTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv config_dir{"VELKIT_CONFIG_DIR", (dir / "config").string()};
  ScopedEnv projects_base{"VELKIT_DEFAULT_PROJECTS_DIR", (dir / "data").string()};
  ScopedEnv xdg_config{"XDG_CONFIG_HOME", (dir / "xdg-config").string()};
  ScopedEnv xdg_data{"XDG_DATA_HOME", (dir / "xdg-data").string()};
  ScopedEnv home{"HOME", (dir / "home").string()};

  /// A golden file of tests/fixtures/velkit with "{tmp}" replaced by the temp dir.
  [[nodiscard]] std::string golden(std::string_view name) const;
};

/// The permission bits of a path.
unsigned mode_of(const std::filesystem::path& path);

/// The names of the entries of a directory, sorted.
std::vector<std::string> entry_names(const std::filesystem::path& dir);

}  // namespace velk::testing
