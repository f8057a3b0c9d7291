#include <cerrno>

#include "app/platform/elevation.h"
#include "util/process.h"

namespace velk {

// Here there is no elevation prompt: the vector is started as it is, and a
// system without its program reports that.
std::expected<void, IoError> start_elevated(std::span<const std::string> argv) {
  if (argv.empty()) return std::unexpected(IoError::from_errno(EINVAL));
  ProcessSpec spec(argv.front());
  for (const auto& argument : argv.subspan(1)) spec.arg(argument);
  auto child = ChildProcess::spawn(spec, false);
  if (!child) return std::unexpected(std::move(child.error().error));
  // Dropping the handle leaves the child running on its own.
  return {};
}

}  // namespace velk
