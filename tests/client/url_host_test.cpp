#include "client/url_host.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(UrlHost, Ipv4InEverySpellingAndWhatIsNone) {
  struct Case {
    const char* host;
    bool ends_in_a_number;
    const char* address;  // nullptr: no address
  };
  const Case cases[] = {
      {"127.0.0.1", true, "127.0.0.1"},
      {"127.1", true, "127.0.0.1"},
      {"127.0.1", true, "127.0.0.1"},
      {"2130706433", true, "127.0.0.1"},
      {"0x7f.1", true, "127.0.0.1"},
      {"0X7F.0x0.0.01", true, "127.0.0.1"},
      {"0177.1", true, "127.0.0.1"},
      {"1.2.3.4.", true, "1.2.3.4"},
      {"0x", true, "0.0.0.0"},
      {"0", true, "0.0.0.0"},
      {"4294967295", true, "255.255.255.255"},
      {"1.16777215", true, "1.255.255.255"},
      {"000000000000000000000000000000001", true, "0.0.0.1"},
      // Ends in a number but is no address.
      {"4294967296", true, nullptr},
      {"1.16777216", true, nullptr},
      {"256.1", true, nullptr},
      {"1.2.3.256", true, nullptr},
      {"1.2.3.4.5", true, nullptr},
      {"1..2", true, nullptr},
      {"h.123", true, nullptr},
      {"08", true, nullptr},
      {"0x1g.1", true, nullptr},
      {"99999999999999999999999", true, nullptr},
      // Names.
      {"example.com", false, nullptr},
      {"1.2.3.x", false, nullptr},
      {"0x1g", false, nullptr},
      {"1.2.3.4..", false, nullptr},
      {".", false, nullptr},
      {"", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(detail::ends_in_a_number(c.host), c.ends_in_a_number);
    auto address = detail::parse_ipv4(c.host);
    if (c.ends_in_a_number && c.address) {
      ASSERT_TRUE(address);
      EXPECT_EQ(detail::serialize_ipv4(*address), c.address);
    } else if (c.ends_in_a_number) {
      EXPECT_FALSE(address);
    }
  }
}

TEST(UrlHost, Ipv6ReadAndWrittenInItsShortestForm) {
  struct Case {
    const char* text;
    const char* normal;  // nullptr: no address
  };
  const Case cases[] = {
      {"::1", "::1"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"::", "::"},
      {"1::", "1::"},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
      {"1:0:0:2:3:0:0:4", "1::2:3:0:0:4"},     // the first of two equal runs
      {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},  // one zero group stays
      {"ABCD:EF01:2345:6789:ABCD:EF01:2345:6789", "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
      {"0001:02:003::", "1:2:3::"},
      {"::ffff:1.2.3.4", "::ffff:102:304"},
      {"::1.2.3.4", "::102:304"},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
      // No addresses.
      {"", nullptr},
      {":", nullptr},
      {":1", nullptr},
      {"1:", nullptr},
      {"1:::2", nullptr},
      {"1::2::3", nullptr},
      {"1:2:3:4:5:6:7", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"1:2:3:4:5:6:7:8::", nullptr},
      {"12345::", nullptr},
      {"g::", nullptr},
      {"::1.2.3", nullptr},
      {"::1.2.3.4.5", nullptr},
      {"::1.2.3.256", nullptr},
      {"::01.2.3.4", nullptr},
      {"::1.2.3.4:5", nullptr},
      {"1:2:3:4:5:6:7:1.2.3.4", nullptr},
      {"fe80::1%25eth0", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto address = detail::parse_ipv6(c.text);
    if (!c.normal) {
      EXPECT_FALSE(address);
      continue;
    }
    ASSERT_TRUE(address);
    const std::string normal = detail::serialize_ipv6(*address);
    EXPECT_EQ(normal, c.normal);
    EXPECT_EQ(detail::parse_ipv6(normal), address);
  }
}

}  // namespace
}  // namespace velk
