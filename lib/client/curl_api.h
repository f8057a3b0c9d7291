#pragma once

#include <curl/curl.h>

#include <expected>
#include <string>

namespace velk::detail {

/// The libcurl functions the client uses, resolved at run time: a command
/// that never speaks HTTP then never loads libcurl and the many libraries
/// it pulls in.
struct CurlApi {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_strerror) multi_strerror;
  decltype(&curl_multi_cleanup) multi_cleanup;
  decltype(&curl_share_init) share_init;
  decltype(&curl_share_setopt) share_setopt;
  decltype(&curl_share_cleanup) share_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_mime_init) mime_init;
  decltype(&curl_mime_addpart) mime_addpart;
  decltype(&curl_mime_name) mime_name;
  decltype(&curl_mime_filename) mime_filename;
  decltype(&curl_mime_data) mime_data;
  decltype(&curl_mime_data_cb) mime_data_cb;
  decltype(&curl_mime_free) mime_free;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_free) free;
};

/// The library the client loads.
inline constexpr const char* kCurlLibrary = "libcurl.so.4";

/// Loads `library` and resolves every function of `CurlApi` in it. Fails
/// with "failed to load {library}: {loader's reason}" or "failed to load
/// {function} from {library}: {loader's reason}".
std::expected<CurlApi, std::string> load_curl_api(const std::string& library);

/// libcurl's functions, loaded from `kCurlLibrary` and set up
/// (`curl_global_init`) by the first call of any thread; later calls return
/// that same outcome.
const std::expected<CurlApi, std::string>& curl_api();

/// The functions for code that holds a libcurl handle, which only exists
/// once `curl_api()` succeeded.
const CurlApi& loaded_curl_api();

}  // namespace velk::detail
