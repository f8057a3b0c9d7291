#include "client/curl_api.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(CurlApi, AMissingLibraryNamesItAndTheLoadersReason) {
  auto missing = detail::load_curl_api("libvelk-no-such-library.so.0");
  ASSERT_FALSE(missing);
  EXPECT_EQ(
      missing.error(),
      "failed to load libvelk-no-such-library.so.0: libvelk-no-such-library.so.0: cannot open "
      "shared object file: No such file or directory");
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
