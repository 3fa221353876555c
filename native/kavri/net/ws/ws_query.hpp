// The query string of the socket upgrade request (GET /ws), read as an urlencoded form.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kavri::net {

struct WsQuery {
  std::optional<std::string> token;      // a bearer token for clients that cannot set `authorization`
  std::optional<std::uint32_t> protocol;  // the native framing's version asked for
  std::optional<std::string> ws_ticket;  // key `wsTicket`: a one-time ticket of the interface
};

// Pairs split on '&' (empty pairs skipped), name and value split at the first '=', '+' read as a blank and
// percent escapes decoded. Unknown names are ignored. The error is the decoder's message: a repeated key,
// or "protocol: " and why the number does not read. The caller answers 400 with
// "Failed to deserialize query string: " followed by it.
std::expected<WsQuery, std::string> parse_ws_query(std::string_view query);

// An unsigned 32-bit decimal number: an optional leading '+', then one or more digits (leading zeros
// allowed), at most 4294967295. Nothing else, not even blanks.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// Form-style decoding of one name or value: '+' is a blank, "%XY" a byte; a '%' without two hex digits stays.
std::string form_decode(std::string_view text);

}  // namespace kavri::net
