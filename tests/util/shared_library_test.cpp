/*
 * Tests SharedLibrary against the platform loader: open returns a text naming the library and the
 * loader's reason, and resolve fills a function pointer or writes a failure into a caller-held
 * error string.
 */
#include "util/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velk {
namespace {

TEST(SharedLibrary, AMissingLibraryNamesItAndTheLoadersReason) {
  auto missing = SharedLibrary::open("libvelk-no-such-library.so.0");
  ASSERT_FALSE(missing);
  EXPECT_EQ(
      missing.error(),
      "failed to load libvelk-no-such-library.so.0: libvelk-no-such-library.so.0: cannot open "
      "shared object file: No such file or directory");
}

TEST(SharedLibrary, ResolvingStopsAtTheFirstMissingFunction) {
  auto libc = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(libc) << libc.error();
  decltype(&std::strlen) length = nullptr;
  decltype(&std::strlen) missing = nullptr;
  decltype(&std::strlen) after = nullptr;
  std::string error;
  libc->resolve("strlen", length, error);
  ASSERT_EQ(error, "");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4U);

  libc->resolve("velk_no_such_function", missing, error);
  // error is already set, so this call leaves after null although strlen exists: a non-empty error
  // stops every later resolve.
  libc->resolve("strlen", after, error);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(after, nullptr);
  // The loader's reason starts with the path it found the library at,
  // which differs between systems.
  EXPECT_TRUE(error.starts_with("failed to load velk_no_such_function from libc.so.6: ")) << error;
  EXPECT_TRUE(error.ends_with("libc.so.6: undefined symbol: velk_no_such_function")) << error;
}

}  // namespace
}  // namespace velk
