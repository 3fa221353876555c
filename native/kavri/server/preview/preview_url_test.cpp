// Loose browser addresses against the URLs the in-app browser gets, and the reasons for refusals.
#include "kavri/server/preview/preview_url.hpp"

#include <gtest/gtest.h>

namespace kavri::server::preview {
namespace {

struct NormaliseCase {
  std::string_view input;
  std::expected<std::string, PreviewUrlRejection> outcome;
};

std::unexpected<PreviewUrlRejection> refused(PreviewUrlReason reason, std::optional<std::string> protocol) {
  return std::unexpected(PreviewUrlRejection{reason, std::move(protocol)});
}

TEST(PreviewUrl, NormalisesLooseAddresses) {
  const NormaliseCase cases[] = {
      {"localhost:5173", "http://localhost:5173/"},
      {" LocalHost:3000/app ", "http://localhost:3000/app"},
      {"127.0.0.1", "http://127.0.0.1/"},
      {"0.0.0.0:8080", "http://0.0.0.0:8080/"},
      {"[::1]:5173", "http://[::1]:5173/"},
      {"[::]", "http://[::]/"},
      {"127.0.0.10", "https://127.0.0.10/"},
      {"localhost8080", "https://localhost8080/"},
      {"192.0.2.1/docs?q=1", "https://192.0.2.1/docs?q=1"},
      {"HTTP://LOCALHOST:3000", "http://localhost:3000/"},
      {"example.com/a b", "https://example.com/a%20b"},
      {"", refused(PreviewUrlReason::empty, std::nullopt)},
      {"   ", refused(PreviewUrlReason::empty, std::nullopt)},
      {"ftp://192.0.2.1/", refused(PreviewUrlReason::unsupported_protocol, "ftp:")},
      {"Mailto://x", refused(PreviewUrlReason::unsupported_protocol, "mailto:")},
      {"http://[::1", refused(PreviewUrlReason::parse, "http:")},
      {"[::1", refused(PreviewUrlReason::parse, "https:")},
      {"1x://a b", refused(PreviewUrlReason::parse, std::nullopt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(normalize_preview_url(c.input), c.outcome);
  }
}

}  // namespace
}  // namespace kavri::server::preview
