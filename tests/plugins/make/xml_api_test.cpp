#include "plugins/make/xml_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace velk {
namespace {

TEST(XmlApi, AMissingLibraryNamesItAndTheLoadersReason) {
  auto missing = detail::load_xml_api("libvelk-no-such-library.so.0");
  ASSERT_FALSE(missing);
  EXPECT_EQ(
      missing.error(),
      "failed to load libvelk-no-such-library.so.0: libvelk-no-such-library.so.0: cannot open "
      "shared object file: No such file or directory");
}

TEST(XmlApi, TheReadersLibraryHasEveryFunction) {
  const auto& api = detail::xml_api();
  ASSERT_TRUE(api) << api.error();
  // The pointers work: a push parser takes a whole document and finds it
  // well-formed. Its handler has no callbacks, as the reader's own builds
  // nothing but its records: with libxml2's default one it would build a
  // document that freeing the parser leaves behind.
  xmlSAXHandler handler;
  std::memset(&handler, 0, sizeof handler);
  handler.initialized = XML_SAX2_MAGIC;
  xmlParserCtxtPtr context = api->create_push_parser_ctxt(&handler, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(context, nullptr);
  constexpr std::string_view kDocument = "<a>b</a>";
  EXPECT_EQ(api->parse_chunk(context, kDocument.data(), static_cast<int>(kDocument.size()), 1), 0);
  EXPECT_NE(context->wellFormed, 0);
  EXPECT_EQ(context->myDoc, nullptr);
  api->free_parser_ctxt(context);
}

}  // namespace
}  // namespace velk
