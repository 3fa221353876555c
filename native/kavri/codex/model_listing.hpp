// Asking a Codex program which models it offers: a short-lived app-server child, the initialize handshake,
// then at most eight `model/list` pages, each answer awaited for at most 45 seconds; the child is shut down
// afterwards on every path. Its events are drained and dropped meanwhile. The server's catalog gets this
// as a function installed at start; this side knows nothing of the catalog.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kavri/codex/event_channel.hpp"
#include "kavri/support/json.hpp"

namespace kavri::codex {

inline constexpr std::size_t kModelListPageLimit = 8;
inline constexpr std::chrono::seconds kModelListRequestTimeout{45};

struct ModelListingRequest {
  std::filesystem::path program;
  std::filesystem::path cwd;
  std::string client_version;  // clientInfo.version of the handshake
};

// The `data` elements of every page in answer order (the paging ends at a `nextCursor` that is not text or
// after the eighth page), or the display text of the first failure.
boost::asio::awaitable<std::expected<std::vector<support::Json>, std::string>> list_codex_models(
    ModelListingRequest request);

// Receives every event of a listing's client and drops it, until the channel ends or the task is stopped.
boost::asio::awaitable<void> drain_codex_listing_events(CodexEventReceiver events);

}  // namespace kavri::codex
