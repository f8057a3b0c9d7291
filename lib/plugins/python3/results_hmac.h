#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/python3/python3_run_error.h"
#include "util/io_error.h"

namespace velk {

/// The length of a per-run secret.
inline constexpr size_t kRunSecretLength = 32;

/// A per-run secret held in memory only: wiped when it goes away.
class RunSecret {
 public:
  /// 32 letters and digits drawn from the system's random source.
  static std::expected<RunSecret, IoError> generate();
  /// A given secret, for tests.
  explicit RunSecret(std::string bytes) : bytes_(std::move(bytes)) {}

  RunSecret(RunSecret&& other) noexcept;
  RunSecret& operator=(RunSecret&& other) noexcept;
  RunSecret(const RunSecret&) = delete;
  RunSecret& operator=(const RunSecret&) = delete;
  ~RunSecret();

  [[nodiscard]] std::string_view bytes() const { return bytes_; }

 private:
  void wipe();

  std::string bytes_;
};

/// Decodes hexadecimal text: an even number of digits and letters a-f in
/// either case, nothing trimmed. Nothing for any other text.
[[nodiscard]] std::optional<std::string> decode_hex(std::string_view text);

/// Checks that `hmac_text` is the hexadecimal HMAC-SHA256 of `results`
/// under the secret: `UnexpectedHmac` when it is not hexadecimal,
/// `InvalidHmac` when it is not 32 bytes or differs (compared in constant time).
std::expected<void, Python3RunError> verify_results_hmac(const RunSecret& secret,
                                                         std::string_view results,
                                                         std::string_view hmac_text);

}  // namespace velk
