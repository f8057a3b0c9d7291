#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "util/file.h"
#include "util/secure_random.h"

namespace velk {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Kernels without getrandom(2), or sandboxes that refuse it, still have the
// device.
std::expected<void, IoError> fill_from_device(std::span<unsigned char> out) {
  File device(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (!device.is_open()) return std::unexpected(IoError::last_os_error());
  size_t filled = 0;
  while (filled < out.size()) {
    auto n =
        device.read(std::span(reinterpret_cast<char*>(out.data()) + filled, out.size() - filled));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) {
      return std::unexpected(
          IoError::custom(IoErrorKind::UnexpectedEof, "the random device came to an end"));
    }
    filled += *n;
  }
  return {};
}

}  // namespace

std::expected<void, IoError> fill_secure_random(std::span<unsigned char> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSYS || errno == EPERM) return fill_from_device(out.subspan(filled));
      return std::unexpected(IoError::last_os_error());
    }
    filled += static_cast<size_t>(n);
  }
  return {};
}

std::expected<std::string, IoError> secure_random_alphanumeric(std::size_t length) {
  // A byte is used only below the largest multiple of the alphabet's size
  // (248 = 4 * 62); the rest are drawn again, so no character is favoured.
  constexpr unsigned kLimit = 256 - 256 % kAlphabet.size();
  std::string out;
  out.reserve(length);
  std::array<unsigned char, 64> pool{};
  while (out.size() < length) {
    if (auto filled = fill_secure_random(pool); !filled) return std::unexpected(filled.error());
    for (unsigned char byte : pool) {
      if (out.size() == length) break;
      if (byte < kLimit) out.push_back(kAlphabet[byte % kAlphabet.size()]);
    }
  }
  // Unused random bytes do not stay behind in memory.
  ::explicit_bzero(pool.data(), pool.size());
  return out;
}

}  // namespace velk
