#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <expected>
#include <string>

namespace velk::detail {

/// The libcrypto functions of the results' HMAC, resolved at run time: only
/// a test run that checks an HMAC loads libcrypto, not every start of the
/// program.
struct HmacApi {
  decltype(&::HMAC) hmac;
  decltype(&::EVP_sha256) sha256;
};

/// The library the HMAC check loads.
inline constexpr const char* kCryptoLibrary = "libcrypto.so.3";

/// Loads `library` and resolves every function of `HmacApi` in it. Fails
/// with "failed to load {library}: {loader's reason}" or "failed to load
/// {function} from {library}: {loader's reason}".
std::expected<HmacApi, std::string> load_hmac_api(const std::string& library);

/// The functions, loaded from `kCryptoLibrary` by the first call of any
/// thread; later calls return that same outcome.
const std::expected<HmacApi, std::string>& hmac_api();

}  // namespace velk::detail
