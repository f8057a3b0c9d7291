/*
 * Loads libcurl at run time, fills a CurlApi with its functions, and runs libcurl's global set-up
 * once for the whole process. All resolve calls in load_curl_api share one error text, and any
 * failure recorded there fails the whole load. load_and_set_up adds curl_global_init on top of a
 * successful load. curl_api keeps that outcome in a function-local static, so every later call,
 * from any thread, gets the same success or the same error. loaded_curl_api is for code that
 * already holds a handle.
 */
#include "client/curl_api.h"

#include <fmt/format.h>

#include "util/invariant.h"
#include "util/shared_library.h"

namespace velk::detail {

namespace {

// A load failure passes through unchanged, and global_init runs only on a fully resolved table.
std::expected<CurlApi, std::string> load_and_set_up() {
  auto api = load_curl_api(kCurlLibrary);
  // Done once, before any other thread can hold a handle: libcurl's global
  // set-up is not thread-safe in every build.
  if (api && api->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return std::unexpected(fmt::format("failed to set up {}", kCurlLibrary));
  return api;
}

}  // namespace

// Opens the library, then resolves every member, so a missing symbol is found here and not at its
// first call.
std::expected<CurlApi, std::string> load_curl_api(const std::string& library) {
  auto lib = SharedLibrary::open(library);
  // The loader's own text is returned as it stands.
  if (!lib) return std::unexpected(std::move(lib.error()));
  // Value-initialised, so every pointer starts null until resolve fills it.
  CurlApi api{};
  std::string error;
  lib->resolve("curl_global_init", api.global_init, error);
  lib->resolve("curl_easy_init", api.easy_init, error);
  lib->resolve("curl_easy_setopt", api.easy_setopt, error);
  lib->resolve("curl_easy_cleanup", api.easy_cleanup, error);
  lib->resolve("curl_easy_getinfo", api.easy_getinfo, error);
  lib->resolve("curl_easy_strerror", api.easy_strerror, error);
  lib->resolve("curl_multi_init", api.multi_init, error);
  lib->resolve("curl_multi_add_handle", api.multi_add_handle, error);
  lib->resolve("curl_multi_remove_handle", api.multi_remove_handle, error);
  lib->resolve("curl_multi_perform", api.multi_perform, error);
  lib->resolve("curl_multi_poll", api.multi_poll, error);
  lib->resolve("curl_multi_info_read", api.multi_info_read, error);
  lib->resolve("curl_multi_strerror", api.multi_strerror, error);
  lib->resolve("curl_multi_cleanup", api.multi_cleanup, error);
  lib->resolve("curl_share_init", api.share_init, error);
  lib->resolve("curl_share_setopt", api.share_setopt, error);
  lib->resolve("curl_share_cleanup", api.share_cleanup, error);
  lib->resolve("curl_slist_append", api.slist_append, error);
  lib->resolve("curl_slist_free_all", api.slist_free_all, error);
  lib->resolve("curl_mime_init", api.mime_init, error);
  lib->resolve("curl_mime_addpart", api.mime_addpart, error);
  lib->resolve("curl_mime_name", api.mime_name, error);
  lib->resolve("curl_mime_filename", api.mime_filename, error);
  lib->resolve("curl_mime_data", api.mime_data, error);
  lib->resolve("curl_mime_data_cb", api.mime_data_cb, error);
  lib->resolve("curl_mime_free", api.mime_free, error);
  lib->resolve("curl_url", api.url, error);
  lib->resolve("curl_url_set", api.url_set, error);
  lib->resolve("curl_url_get", api.url_get, error);
  lib->resolve("curl_url_cleanup", api.url_cleanup, error);
  lib->resolve("curl_free", api.free, error);
  // A partly filled table is never returned: one failed symbol fails the load.
  if (!error.empty()) return std::unexpected(std::move(error));
  return api;
}

const std::expected<CurlApi, std::string>& curl_api() {
  // C++ runs this initialiser once even under concurrent first calls. A failed outcome is cached
  // too, so a failed load is never retried.
  static const std::expected<CurlApi, std::string> api = load_and_set_up();
  return api;
}

const CurlApi& loaded_curl_api() {
  const auto& api = curl_api();
  // Reaching here without a loaded library breaks the rule that a libcurl handle exists only once
  // curl_api() has succeeded.
  if (!api) invariant_failed("libcurl used before it was loaded");
  return *api;
}

}  // namespace velk::detail
