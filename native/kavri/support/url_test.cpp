// The basic URL parser and serializer against cases whose browser answers are known.
#include "kavri/support/url.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace kavri::support {
namespace {

struct UrlCase {
  std::string_view input;
  std::optional<std::string_view> href;  // none: the parser fails
};

TEST(UrlParser, SerialisesAsBrowsersDo) {
  const UrlCase cases[] = {
      {"http://LOCALHOST:3000", "http://localhost:3000/"},
      {"https://example.com:443/a", "https://example.com/a"},
      {"http://example.com:80", "http://example.com/"},
      {"HTTP://Ex%41mple.com/", "http://example.com/"},
      {"  http://a.b/c d?e f#g h\t", "http://a.b/c%20d?e%20f#g%20h"},
      {"http://a/b/../c/./d/%2e%2E/e", "http://a/c/e"},
      {"http://a/b/..", "http://a/"},
      {"http:\\\\a\\b\\c", "http://a/b/c"},
      {"http:a.com", "http://a.com/"},
      {"https://u:p@h.com/", "https://u:p@h.com/"},
      {"https://u@:1/", std::nullopt},
      {"http://[::1]:5173", "http://[::1]:5173/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
      {"http://[::]", "http://[::]/"},
      {"http://[::1", std::nullopt},
      {"http://[1:2:3:4:5:6:7:8:9]/", std::nullopt},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0300.0250.1.1/", "http://192.168.1.1/"},
      {"http://256.1.1.1/", std::nullopt},
      {"http://1.2.3.4.5/", std::nullopt},
      {"http://09.1/", std::nullopt},
      {"http://a b/", std::nullopt},
      {"http://a%25b/", std::nullopt},
      {"http://a:99999/", std::nullopt},
      {"http://a:8x/", std::nullopt},
      {"http://", std::nullopt},
      {"http://a?x='1'", "http://a/?x=%271%27"},
      {"ftp://192.0.2.1/", "ftp://192.0.2.1/"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
      {"foo://Host/p?q'", "foo://Host/p?q'"},
      {"foo:/.//p", "foo:/.//p"},
      {"file:///tmp/x", "file:///tmp/x"},
      {"file://localhost/etc", "file:///etc"},
      {"1http://a/", std::nullopt},
      {"no-colon", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    auto url = parse_url(c.input);
    ASSERT_EQ(url.has_value(), c.href.has_value());
    if (url) {
      EXPECT_EQ(serialize_url(*url), *c.href);
    }
  }
}

TEST(UrlParser, NamesWhyAnAddressFails) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/a", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"1http://a/", "relative URL without a base"},
      {"http://", "empty host"},
      {"https://u@/", "empty host"},
      {"http://:80/", "empty host"},
      {"http://h:70000/", "invalid port number"},
      {"http://h:8x/", "invalid port number"},
      {"file://h:1/", "invalid port number"},
      {"http://999.1.1.1/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
      {"http://a b/", "invalid domain character"},
      {"http://a%25b/", "invalid domain character"},
      {"foo://a<b/", "invalid domain character"},
  };
  for (const auto& [input, message] : cases) {
    SCOPED_TRACE(std::string(input));
    auto url = parse_url_checked(input);
    ASSERT_FALSE(url.has_value());
    EXPECT_EQ(url.error(), message);
  }
  auto short_form = parse_url_checked("http://127.1:4100");
  ASSERT_TRUE(short_form.has_value());
  EXPECT_EQ(serialize_url(*short_form), "http://127.0.0.1:4100/");
}

TEST(UrlParser, KeepsTheParts) {
  auto url = parse_url("HTTPS://user@Host.Example:8443/a/b?q=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "user");
  EXPECT_EQ(url->host, "host.example");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "frag");
}

}  // namespace
}  // namespace kavri::support
