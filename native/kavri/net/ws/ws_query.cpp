/*
 * Splits the query into pairs, decodes each and stores the known keys through two parallel tables,
 * names and slots. The protocol stays text until all pairs are read, then goes through the u32
 * parser; if that fails, a second look at the text finds the words for the error.
 */
#include "kavri/net/ws/ws_query.hpp"

#include <array>

#include "kavri/support/percent.hpp"

namespace kavri::net {

namespace {

// Why a protocol value does not read, or nothing when it does.
std::optional<std::string> protocol_fault(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return "cannot read an empty number";
  for (const char c : digits)
    if (c < '0' || c > '9') return "invalid digit in unsigned number";
  // Reached only for text that parse_u32_decimal refused: with emptiness and stray characters
  // ruled out, size is the one cause left.
  return "number too large for an unsigned 32-bit integer";
}

}  // namespace

std::string form_decode(std::string_view text) { return support::percent_decode(text, support::PlusSign::space); }

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot wrap however long the text is:
    // 4294967296 stands at 429496729 after nine digits and fails on the tenth.
    if (value > 0xFFFF'FFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::expected<WsQuery, std::string> parse_ws_query(std::string_view query) {
  WsQuery out;
  std::optional<std::string> protocol_text;
  std::array<std::optional<std::string>*, 3> slots = {&out.token, &protocol_text, &out.ws_ticket};
  constexpr std::array<std::string_view, 3> names = {"token", "protocol", "wsTicket"};
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // Without the npos case, npos + 1 would wrap to 0 and the last pair would be read again
    // forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string name = form_decode(pair.substr(0, eq));
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (name != names[i]) continue;
      // Presence counts, not content: `token=&token=a` is a repeat too.
      if (slots[i]->has_value()) return std::unexpected("duplicate field `" + name + "`");
      *slots[i] = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    }
  }
  if (protocol_text) {
    out.protocol = parse_u32_decimal(*protocol_text);
    if (!out.protocol) return std::unexpected("protocol: " + *protocol_fault(*protocol_text));
  }
  return out;
}

}  // namespace kavri::net
