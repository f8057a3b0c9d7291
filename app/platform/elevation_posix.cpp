#include "app/platform/elevation.h"

#include <spawn.h>

#include <vector>

extern char** environ;

namespace velk {

std::expected<void, IoError> start_elevated(std::span<const std::string> argv) {
  if (argv.empty()) return std::unexpected(IoError::from_errno(EINVAL));
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // glibc's posix_spawnp reports a program that cannot be executed as its
  // own result, so a missing program is an error here, not a child exit.
  const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return std::unexpected(IoError::from_errno(rc));
  return {};
}

}  // namespace velk
