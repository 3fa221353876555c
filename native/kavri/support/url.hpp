// Absolute URLs as browsers read and write them: the basic URL parser (without a base URL) and the
// serializer of the WHATWG URL Standard. Hosts are ASCII-lower-cased; non-ASCII domain labels are kept as
// given (no IDNA mapping).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::support {

struct ParsedUrl {
  std::string scheme;  // lower case, without the colon
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised form (IPv6 in brackets); empty for "file:///"
  std::optional<std::uint16_t> port;  // none for the scheme's default port
  bool opaque_path = false;
  std::vector<std::string> path;  // one element holding the whole path when opaque
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Parses `input` as an absolute URL; nothing when the standard calls it a failure.
std::optional<ParsedUrl> parse_url(std::string_view input);
// The same, with the failure's message as browsers' URL libraries word it: "empty host", "invalid port
// number", "invalid IPv4 address", "invalid IPv6 address", "invalid domain character", "relative URL without
// a base", "URLs more than 4 GB are not supported".
std::expected<ParsedUrl, std::string> parse_url_checked(std::string_view input);

// The URL's serialisation ("href").
std::string serialize_url(const ParsedUrl& url);

}  // namespace kavri::support
