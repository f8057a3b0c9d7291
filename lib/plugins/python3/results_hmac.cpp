/*
 * Holds a per-run secret and checks the HMAC-SHA256 that accompanies the test results. `RunSecret`
 * owns random alphanumeric key bytes and zeroes them when it is moved from, assigned over or
 * destroyed. `verify_results_hmac` decodes the claimed hexadecimal value and checks that it is 32
 * bytes. It then computes the HMAC through the API returned by `detail::hmac_api`, and compares
 * the two values byte for byte in constant time.
 */
#include "plugins/python3/results_hmac.h"

#include <string.h>  // explicit_bzero

#include <array>

#include "plugins/python3/hmac_api.h"
#include "util/log.h"
#include "util/secure_random.h"

namespace velk {

namespace {

// The SHA-256 digest length; both the claimed and the computed value must have it.
constexpr size_t kHmacLength = 32;

// -1 marks a character that is not a hexadecimal digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The volatile accumulator keeps the compiler from ending the loop at the
// first difference.
bool equal_in_constant_time(const unsigned char* a, const char* b, size_t length) {
  volatile unsigned char difference = 0;
  for (size_t i = 0; i < length; ++i)
    difference = static_cast<unsigned char>(difference | (a[i] ^ static_cast<unsigned char>(b[i])));
  return difference == 0;
}

}  // namespace

std::expected<RunSecret, IoError> RunSecret::generate() {
  auto bytes = secure_random_alphanumeric(kRunSecretLength);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return RunSecret(std::move(*bytes));
}

// The source is wiped, so no copy of the key stays behind in it.
RunSecret::RunSecret(RunSecret&& other) noexcept : bytes_(std::move(other.bytes_)) { other.wipe(); }

RunSecret& RunSecret::operator=(RunSecret&& other) noexcept {
  if (this != &other) {
    // The old key is zeroed before being replaced. The self-check keeps `a = std::move(a)` from
    // wiping the only copy.
    wipe();
    bytes_ = std::move(other.bytes_);
    other.wipe();
  }
  return *this;
}

RunSecret::~RunSecret() { wipe(); }

void RunSecret::wipe() {
  // Zeroing goes before clear so the bytes are overwritten, not only forgotten.
  explicit_bzero(bytes_.data(), bytes_.size());
  bytes_.clear();
}

std::optional<std::string> decode_hex(std::string_view text) {
  // An odd length fails. Empty text decodes to an empty string, which then fails the length check.
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_value(text[i]);
    const int low = hex_value(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Example: "4f" gives 4 * 16 + 15 = 79.
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return out;
}

std::expected<void, Python3RunError> verify_results_hmac(const RunSecret& secret,
                                                         std::string_view results,
                                                         std::string_view hmac_text) {
  const auto claimed = decode_hex(hmac_text);
  if (!claimed) return std::unexpected(Python3RunError::unexpected_hmac());
  if (claimed->size() != kHmacLength) return std::unexpected(Python3RunError::invalid_hmac());

  // Results that cannot be checked are not taken: without libcrypto the
  // run fails as unverified, and the log says why.
  const auto& crypto = detail::hmac_api();
  if (!crypto) {
    log(LogLevel::Error, "velkit_python3::plugin", "cannot verify the test results: {}",
        crypto.error());
    return std::unexpected(Python3RunError::invalid_hmac());
  }
  // Sized for any digest; `computed_length` is checked against 32 afterwards.
  std::array<unsigned char, EVP_MAX_MD_SIZE> computed{};
  unsigned int computed_length = 0;
  const auto key = secret.bytes();
  // The key's length is cast to int for the call; a generated key has 32 bytes.
  const unsigned char* digest =
      crypto->hmac(crypto->sha256(), key.data(), static_cast<int>(key.size()),
                   reinterpret_cast<const unsigned char*>(results.data()), results.size(),
                   computed.data(), &computed_length);
  if (digest == nullptr || computed_length != kHmacLength)
    return std::unexpected(Python3RunError::invalid_hmac());
  // Every byte pair is compared whatever the outcome, so the time taken
  // tells nothing about where a forged value first differs.
  if (!equal_in_constant_time(computed.data(), claimed->data(), kHmacLength))
    return std::unexpected(Python3RunError::invalid_hmac());
  return {};
}

}  // namespace velk
