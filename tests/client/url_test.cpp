#include "client/url.h"

#include <gtest/gtest.h>

#include <vector>

namespace velk {
namespace {

TEST(Url, ParsesAndNormalises) {
  struct Case {
    const char* input;
    const char* text;
    const char* display;
    const char* host;
    std::uint16_t port;
    const char* path;
  };
  const Case cases[] = {
      {"http://example.com", "http://example.com/", "http://example.com/", "example.com", 80, "/"},
      {"HTTP://EXAMPLE.com:80/a/b", "http://example.com/a/b", "http://example.com/a/b",
       "example.com", 80, "/a/b"},
      {"https://example.com:443", "https://example.com/", "https://example.com/", "example.com",
       443, "/"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", "http://127.0.0.1:8080/", "127.0.0.1",
       8080, "/"},
      {"http://u:p@example.com/x", "http://u:p@example.com/x", "http://example.com/x",
       "example.com", 80, "/x"},
      {"http://u@h:81/", "http://u@h:81/", "http://h:81/", "h", 81, "/"},
      {"http://[::1]:9/", "http://[::1]:9/", "http://[::1]:9/", "[::1]", 9, "/"},
      // The URL standard's preprocessing and percent-encoding.
      {"  http://example.com/\t\na\n  ", "http://example.com/a", "http://example.com/a",
       "example.com", 80, "/a"},
      {"http://example.com/a b\"<>`{}", "http://example.com/a%20b%22%3C%3E%60%7B%7D",
       "http://example.com/a%20b%22%3C%3E%60%7B%7D", "example.com", 80, "/a%20b%22%3C%3E%60%7B%7D"},
      {"http://example.com/\xC3\xA4?\xC3\xA4 '#\xC3\xA4 `",
       "http://example.com/%C3%A4?%C3%A4%20%27#%C3%A4%20%60",
       "http://example.com/%C3%A4?%C3%A4%20%27#%C3%A4%20%60", "example.com", 80, "/%C3%A4"},
      {"http://example.com/a/../b/./c", "http://example.com/b/c", "http://example.com/b/c",
       "example.com", 80, "/b/c"},
      {"http://example.com/%zz", "http://example.com/%zz", "http://example.com/%zz", "example.com",
       80, "/%zz"},
      // Slashes after an http scheme may be missing or backslashes.
      {"http:example.com/a\\b", "http://example.com/a/b", "http://example.com/a/b", "example.com",
       80, "/a/b"},
      {"https:/\\example.com", "https://example.com/", "https://example.com/", "example.com", 443,
       "/"},
      {"http://%41.com/", "http://a.com/", "http://a.com/", "a.com", 80, "/"},
      // An address in any spelling is written the one way that reads the same again.
      {"http://127.1:8080/", "http://127.0.0.1:8080/", "http://127.0.0.1:8080/", "127.0.0.1", 8080,
       "/"},
      {"http://127%2e1:8080/", "http://127.0.0.1:8080/", "http://127.0.0.1:8080/", "127.0.0.1",
       8080, "/"},
      {"http://0x7F.0.0.1/", "http://127.0.0.1/", "http://127.0.0.1/", "127.0.0.1", 80, "/"},
      {"http://2130706433./", "http://127.0.0.1/", "http://127.0.0.1/", "127.0.0.1", 80, "/"},
      {"http://[0:0::1]:9/", "http://[::1]:9/", "http://[::1]:9/", "[::1]", 9, "/"},
      {"https://[::FFFF:1.2.3.4]/", "https://[::ffff:102:304]/", "https://[::ffff:102:304]/",
       "[::ffff:102:304]", 443, "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(url->as_str(), c.text);
    EXPECT_EQ(url->display(), c.display);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port_or_default(), c.port);
    EXPECT_EQ(url->path(), c.path);
  }
}

TEST(Url, RefusesWhatIsNoAbsoluteUrl) {
  using K = UrlParseError::Kind;
  struct Case {
    const char* input;
    K kind;
    const char* message;
  };
  const Case cases[] = {
      {"example.com/x", K::RelativeUrlWithoutBase, "relative URL without a base"},
      {"/api/v8/org.json", K::RelativeUrlWithoutBase, "relative URL without a base"},
      {"", K::RelativeUrlWithoutBase, "relative URL without a base"},
      {"http://", K::EmptyHost, "empty host"},
      {"http://example.com:99999/", K::InvalidPort, "invalid port number"},
      {"http://[::1/", K::InvalidIpv6Address, "invalid IPv6 address"},
      {"http://[fe80::1%25eth0]/", K::InvalidIpv6Address, "invalid IPv6 address"},
      {"http://h.123/", K::InvalidIpv4Address, "invalid IPv4 address"},
      {"https://1.2.3.256/", K::InvalidIpv4Address, "invalid IPv4 address"},
      {"http://1.2.3.4.5/", K::InvalidIpv4Address, "invalid IPv4 address"},
      {"http://09/", K::InvalidIpv4Address, "invalid IPv4 address"},
      {"http://exa mple.com/", K::InvalidDomainCharacter, "invalid domain character"},
      {"https:/\x7f"
       "1h/x",
       K::InvalidDomainCharacter, "invalid domain character"},
      {"http://a%2Fb/", K::InvalidDomainCharacter, "invalid domain character"},
      {"http://ex\xC3\xA4mple.com/", K::IdnaError, "international domain names are not supported"},
      {"mailto:someone", K::MissingAuthority, "URL without \"//\" and a host after its scheme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input);
    ASSERT_FALSE(url) << url->as_str();
    EXPECT_EQ(url.error().kind(), c.kind);
    EXPECT_EQ(url.error().message(), c.message);
  }
  EXPECT_EQ(UrlParseError(K::InvalidPort).debug(), "InvalidPort");
}

// Plain addresses are parsed without libcurl; whatever the text, the result
// must be the one libcurl's parser gives.
TEST(Url, PlainAddressesParseAsLibcurlParsesThem) {
  const char* inputs[] = {
      // Taken without libcurl.
      "https://velkterm.example.org/",
      "http://localhost:8080",
      "HTTPS://Example.COM:443/Path/To/x.json",
      "http://example.com:80",
      "https://example.com:8443/a",
      "http://a-b.c-d.example:65535/",
      "http://123.example/",
      "http://-a-.-b/",
      "http://x1.y2/-._~!$&'()*+,;=:@/",
      "http://h//double//slashes/",
      "http://h/.hidden/..dots/x./y../...",
      " http://h/\ttab",
      "http:h",
      // Addresses: any spelling of IPv4, IPv6 in its normal form.
      "http://1.2.3.4/",
      "http://127.1:9/",
      "http://0x7f.1/",
      "http://0x/",
      "http://4294967295/",
      "http://[::1]:9/",
      "https://[2001:db8::8:800:200c:417a]/",
      "http://[::ffff:102:304]/",
      // Refused by both, without and with libcurl.
      "http://h.123/",
      "http://1.2.3.256/",
      "http://4294967296/",
      "http://08/",
      // Left to libcurl, for one reason each.
      "http://h/a/./b",
      "http://h/a/..",
      "http://h/%41",
      "http://h?x",
      "http://h/p?x=1#f",
      "http://h#f",
      "http://h:/",
      "http://h:0/",
      "http://h:080/",
      "http://h:65536/",
      "http://h.:1/",
      "http://a..b/",
      "http://.a/",
      "http://1.2.3.4./",
      "http://xn--mnchen-3ya.de/",
      "http://u@h/",
      "http://[::1/",
      "http://[0::1]/",
      "http://[::1]x/",
      "http://[::1]:/",
      "http://[::ffff:1.2.3.4]/",
      "http://[fe80::1%25eth0]/",
      "ftp://h/",
      "http://h/a b",
      "http://h/\xC3\xA4",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    auto url = Url::parse(input);
    auto through_curl = detail::parse_url_through_curl(input);
    ASSERT_EQ(url.has_value(), through_curl.has_value());
    if (!url) {
      EXPECT_EQ(url.error(), through_curl.error());
      continue;
    }
    EXPECT_EQ(url->as_str(), through_curl->as_str());
    EXPECT_EQ(url->display(), through_curl->display());
    EXPECT_EQ(url->scheme(), through_curl->scheme());
    EXPECT_EQ(url->host(), through_curl->host());
    EXPECT_EQ(url->port_or_default(), through_curl->port_or_default());
    EXPECT_EQ(url->path(), through_curl->path());
    EXPECT_EQ(url->query(), through_curl->query());
    EXPECT_EQ(url->has_user_info(), through_curl->has_user_info());
  }
}

// Inputs that once parsed to a text that parsed to another URL.
TEST(Url, TheTextOfAParsedUrlParsesToTheSameUrl) {
  const char* inputs[] = {
      "http://127%2e1:8080/", "htftp:/0x%31#f", "http://0x%37f.1/", "http://[::FFFF:1.2.3.4]/",
      "x://0%78.1/",          "x://[0::1]/",    "http://%31/",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    auto url = Url::parse(input);
    ASSERT_TRUE(url) << url.error().message();
    auto again = Url::parse(url->as_str());
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->as_str(), url->as_str());
    EXPECT_EQ(again->host(), url->host());
  }
}

TEST(Url, JoinsAnAbsolutePathOntoItsRoot) {
  struct Case {
    const char* base;
    const char* reference;
    const char* joined;
  };
  const Case cases[] = {
      // An absolute path replaces path, query and fragment; user information stays.
      {"http://example.com:8080/base/", "/api/v8/org.json",
       "http://example.com:8080/api/v8/org.json"},
      {"http://u:p@example.com/base/?q=1#f", "/api/v8/org.json",
       "http://u:p@example.com/api/v8/org.json"},
      {"https://example.com/", "/a?b=1#c", "https://example.com/a?b=1#c"},
      // The path is encoded as the URL parser would.
      {"http://example.com/", "/api/v8/application/a b/credentials",
       "http://example.com/api/v8/application/a%20b/credentials"},
      {"http://example.com/", "/a/../b", "http://example.com/b"},
      // Other references follow the standard's rules too.
      {"http://example.com/a/b", "c", "http://example.com/a/c"},
      {"http://example.com/a/", "//other.org/x", "http://other.org/x"},
      {"http://example.com/", "https://other.org/y", "https://other.org/y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    auto base = Url::parse(c.base);
    ASSERT_TRUE(base);
    auto joined = base->join(c.reference);
    ASSERT_TRUE(joined) << joined.error().message();
    EXPECT_EQ(joined->as_str(), c.joined);
  }
}

TEST(Url, QueryPairsGoAfterAnExistingQueryAndBeforeTheFragment) {
  const std::vector<QueryPair> pairs = {{"client", "velk term"},
                                        {"client_version", "1.1.2/\xC3\xA4"}};
  struct Case {
    const char* url;
    const char* with_pairs;
  };
  const Case cases[] = {
      {"http://h/x", "http://h/x?client=velk+term&client_version=1.1.2%2F%C3%A4"},
      {"http://h/x?a=1", "http://h/x?a=1&client=velk+term&client_version=1.1.2%2F%C3%A4"},
      {"http://h/x?a=1#frag", "http://h/x?a=1&client=velk+term&client_version=1.1.2%2F%C3%A4#frag"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url);
    Url out = url->with_query_pairs(pairs);
    EXPECT_EQ(out.as_str(), c.with_pairs);
  }
}

TEST(Url, FormAndPercentEncoding) {
  struct Case {
    std::string_view text;
    const char* form;
    const char* alnum;
  };
  const Case cases[] = {
      {"abcXYZ019", "abcXYZ019", "abcXYZ019"},
      {"*-._~", "*-._%7E", "%2A%2D%2E%5F%7E"},
      {"a b/c", "a+b%2Fc", "a%20b%2Fc"},
      {"1,2,3", "1%2C2%2C3", "1%2C2%2C3"},
      {"\xC3\xA4", "%C3%A4", "%C3%A4"},
      {"id:with%colon", "id%3Awith%25colon", "id%3Awith%25colon"},
      {std::string_view("\0+&=", 4), "%00%2B%26%3D", "%00%2B%26%3D"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form_urlencode(c.text), c.form) << c.text;
    EXPECT_EQ(percent_encode_alnum(c.text), c.alnum) << c.text;
  }
  const std::vector<QueryPair> pairs = {
      {"grant_type", "password"}, {"username", "a b"}, {"ids", ""}};
  EXPECT_EQ(form_urlencode_pairs(pairs), "grant_type=password&username=a+b&ids=");
}

TEST(Url, TheTokenGoesOnlyToTheServiceOrItsHttpsForm) {
  struct Case {
    const char* root;
    const char* target;
    bool same;
  };
  const Case cases[] = {
      {"http://h:8080/", "http://h:8080/api/v8/core/submissions/1", true},
      {"http://H:8080/", "http://h:8080/x", true},
      {"http://h/", "http://h:80/x", true},
      {"http://h/", "https://h/x", true},            // upgrade, default ports
      {"http://h:8080/", "https://h:8080/x", true},  // upgrade, same port
      {"https://h/", "http://h/x", false},           // downgrade
      {"http://h:8080/", "http://h:8081/x", false},
      {"http://h/", "http://other/x", false},
      {"http://h/", "http://h.evil.example/x", false},
      {"http://127.0.0.1:5/", "http://localhost:5/x", false},
      // Addresses compare by what they are, not by how they were written.
      {"http://127.1:5/", "http://127.0.0.1:5/x", true},
      {"http://127%2e1:5/", "http://0x7f000001:5/x", true},
      {"http://[0:0::1]:5/", "http://[::1]:5/x", true},
      {"http://127.0.0.1:5/", "http://[::ffff:127.0.0.1]:5/x", false},
  };
  for (const auto& c : cases) {
    auto root = Url::parse(c.root);
    auto target = Url::parse(c.target);
    ASSERT_TRUE(root && target);
    EXPECT_EQ(same_service_origin(*root, *target), c.same) << c.root << " " << c.target;
  }
}

}  // namespace
}  // namespace velk
