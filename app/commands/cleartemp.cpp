/*
 * Implements the cleartemp subcommand: it resolves the update context of the running program, then
 * unlinks the copy an update moved aside, printing progress to the context's output.
 */
#include "app/commands/cleartemp.h"

#include <unistd.h>

#include <ostream>

namespace velk {

std::expected<void, IoError> cleartemp_command() {
  auto context = UpdateContext::for_running_program();
  if (!context) return std::unexpected(std::move(context.error()));
  return clear_temp(*context);
}

std::expected<void, IoError> clear_temp(const UpdateContext& context) {
  *context.out << "Cleaning temp...\n" << std::flush;
  // A moved-aside file that does not exist also fails here, with the system's error.
  if (::unlink(context.paths.moved_aside().c_str()) != 0)
    return std::unexpected(IoError::last_os_error());
  *context.out << "Temp cleared!\n" << std::flush;
  return {};
}

}  // namespace velk
