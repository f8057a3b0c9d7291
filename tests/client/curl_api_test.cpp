#include "client/curl_api.h"

#include <gtest/gtest.h>
namespace velk {
namespace {

TEST(CurlApi, AMissingLibraryOrFunctionNamesItAndTheLoadersReason) {
  auto missing = detail::load_curl_api("libvelk-no-such-library.so.0");
  ASSERT_FALSE(missing);
  EXPECT_EQ(
      missing.error(),
      "failed to load libvelk-no-such-library.so.0: libvelk-no-such-library.so.0: cannot open "
      "shared object file: No such file or directory");

  // The C library is there but has none of libcurl's functions; the first
  // one looked up is named. The loader's reason starts with the path it
  // found the library at, which differs between systems.
  auto lacking = detail::load_curl_api("libc.so.6");
  ASSERT_FALSE(lacking);
  EXPECT_TRUE(lacking.error().starts_with("failed to load curl_global_init from libc.so.6: "))
      << lacking.error();
  EXPECT_TRUE(lacking.error().ends_with("libc.so.6: undefined symbol: curl_global_init"))
      << lacking.error();
}

TEST(CurlApi, TheClientsLibraryHasEveryFunction) {
  const auto& api = detail::curl_api();
  ASSERT_TRUE(api) << api.error();
  // The pointers work: a URL handle comes and goes.
  CURLU* handle = api->url();
  ASSERT_NE(handle, nullptr);
  api->url_cleanup(handle);
}

}  // namespace
}  // namespace velk
