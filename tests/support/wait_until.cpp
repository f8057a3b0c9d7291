/*
 * Helps tests wait for other threads or processes. One function polls a condition until a
 * deadline, and the other finds, through /proc/locks, a flock request still blocked on a given
 * file.
 */
#include "support/wait_until.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace velk::testing {

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // The condition is always tried at least once, even with a zero limit, and once more after
    // each 2 ms sleep.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool lock_is_waited_for(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  // /proc/locks names a file as major:minor:inode, the device numbers in hex,
  // and marks a request still waiting with "->".
  char id[64];
  // For device 8:1 and inode 1234 this gives " 08:01:1234 "; the surrounding spaces keep it from
  // matching inside a longer number.
  std::snprintf(id, sizeof id, " %02x:%02x:%lu ", ::major(info.st_dev), ::minor(info.st_dev),
                static_cast<unsigned long>(info.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    // Requiring both on one line picks out blocked flock requests on this very file.
    if (line.find(" -> FLOCK ") != std::string::npos && line.find(id) != std::string::npos)
      return true;
  }
  return false;
}

}  // namespace velk::testing
