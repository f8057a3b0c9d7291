/*
 * Prints the message on its own line to standard error, flushes it, then aborts.
 */
#include "util/invariant.h"

#include <cstdio>
#include <cstdlib>

namespace velk {

void invariant_failed(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace velk
