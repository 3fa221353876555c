// Loose addresses typed into the in-app browser made into one absolute http or https URL: a bare loopback
// host gets http, any other bare address https, and everything else is refused with a reason.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kavri::server::preview {

enum class PreviewUrlReason : unsigned char { empty, parse, unsupported_protocol };

// "empty", "parse", "unsupported-protocol".
std::string_view preview_url_reason_text(PreviewUrlReason reason);

struct PreviewUrlRejection {
  PreviewUrlReason reason = PreviewUrlReason::empty;
  std::optional<std::string> protocol;  // the scheme in lower case and ":", when one is known
  bool operator==(const PreviewUrlRejection&) const = default;
};

// The serialised URL, or why there is none.
std::expected<std::string, PreviewUrlRejection> normalize_preview_url(std::string_view text);

}  // namespace kavri::server::preview
