/*
 * Resolves the two libcrypto functions that the results HMAC needs at run time, and keeps the
 * outcome of the first load for the whole process.
 */
#include "plugins/python3/hmac_api.h"

#include "util/shared_library.h"

namespace velk::detail {

std::expected<HmacApi, std::string> load_hmac_api(const std::string& library) {
  auto lib = SharedLibrary::open(library);
  if (!lib) return std::unexpected(std::move(lib.error()));
  HmacApi api{};
  std::string error;
  // Both lookups are tried; a non-empty error afterwards fails the whole load.
  lib->resolve("HMAC", api.hmac, error);
  lib->resolve("EVP_sha256", api.sha256, error);
  if (!error.empty()) return std::unexpected(std::move(error));
  return api;
}

const std::expected<HmacApi, std::string>& hmac_api() {
  static const std::expected<HmacApi, std::string> api = load_hmac_api(kCryptoLibrary);
  return api;
}

}  // namespace velk::detail
