#include "kavri/server/preview/preview_url.hpp"

#include <array>

#include "kavri/support/unicode.hpp"
#include "kavri/support/url.hpp"

namespace kavri::server::preview {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// Bare loopback addresses are served over plain http by development servers.
bool starts_with_loopback(std::string_view text) {
  static constexpr std::array<std::string_view, 5> kLoopback = {"localhost", "127.0.0.1", "0.0.0.0", "[::1]",
                                                                "[::]"};
  for (std::string_view prefix : kLoopback) {
    if (text.size() < prefix.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < prefix.size() && same; ++i) same = ascii_lower(text[i]) == prefix[i];
    if (!same) continue;
    if (text.size() == prefix.size() || text[prefix.size()] == '/' || text[prefix.size()] == ':') return true;
  }
  return false;
}

// The candidate's scheme as "scheme:" when its text before the first colon looks like one.
std::optional<std::string> protocol_of(std::string_view candidate) {
  const std::size_t colon = candidate.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const char first = candidate[0];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return std::nullopt;
  std::string protocol;
  for (char c : candidate.substr(0, colon)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '-' || c == '.';
    if (!ok) return std::nullopt;
    protocol += ascii_lower(c);
  }
  return protocol + ":";
}

}  // namespace

std::string_view preview_url_reason_text(PreviewUrlReason reason) {
  switch (reason) {
    case PreviewUrlReason::empty: return "empty";
    case PreviewUrlReason::parse: return "parse";
    case PreviewUrlReason::unsupported_protocol: return "unsupported-protocol";
  }
  return "parse";
}

std::expected<std::string, PreviewUrlRejection> normalize_preview_url(std::string_view text) {
  const std::string_view trimmed = support::trim_unicode_white_space(text);
  if (trimmed.empty()) return std::unexpected(PreviewUrlRejection{PreviewUrlReason::empty, std::nullopt});
  std::string candidate;
  if (trimmed.find("://") != std::string_view::npos) candidate = trimmed;
  else candidate = (starts_with_loopback(trimmed) ? "http://" : "https://") + std::string(trimmed);
  auto url = support::parse_url(candidate);
  if (!url) return std::unexpected(PreviewUrlRejection{PreviewUrlReason::parse, protocol_of(candidate)});
  if (url->scheme != "http" && url->scheme != "https")
    return std::unexpected(PreviewUrlRejection{PreviewUrlReason::unsupported_protocol, url->scheme + ":"});
  return support::serialize_url(*url);
}

}  // namespace kavri::server::preview
