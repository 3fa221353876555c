// The server's terminals as the rest of the server holds them: the table (terminal/registry.hpp) and the two
// channels on which terminal activity leaves it. Light enough for AppState.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "kavri/server/methods/streams/stream_item.hpp"
#include "kavri/server/runtime/broadcast.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::terminal {

// The client a terminal belongs to: a paired client's key (methods::caller_client_key), or nothing for the
// owner's terminals and those the server opens itself. The owner reaches every terminal, a paired client only
// its own.
using TerminalClient = std::optional<std::string>;
inline bool terminal_reachable(const TerminalClient& terminal, const TerminalClient& caller) {
  return !caller || terminal == caller;
}

// One published event or metadata item: its value, the client of its terminal, and its compact text, made
// once by the first stream that sends it, so that every stream sends the same shared text.
class TerminalItem {
 public:
  explicit TerminalItem(support::Json value, TerminalClient client = std::nullopt)
      : value_(std::move(value)), client_(std::move(client)) {}
  const support::Json& value() const { return value_; }
  const TerminalClient& client() const { return client_; }
  const streams::EncodedItem& encoded() const;

 private:
  support::Json value_;
  TerminalClient client_;
  mutable std::once_flag encode_once_;
  mutable streams::EncodedItem encoded_;
};

using TerminalItemPtr = std::shared_ptr<const TerminalItem>;
using TerminalChannel = Broadcast<TerminalItemPtr>;
inline constexpr std::size_t kTerminalEventCapacity = 4096;
inline constexpr std::size_t kTerminalMetadataCapacity = 256;

struct TerminalTable;

// A copy shares the table and both channels with the original.
struct TerminalManager {
  // An empty table, an events channel of 4096 and a metadata channel of 256; nobody subscribed yet.
  TerminalManager();

  std::shared_ptr<TerminalTable> terminals;
  std::shared_ptr<TerminalChannel> events;
  std::shared_ptr<TerminalChannel> metadata;
};

inline TerminalManager new_terminal_manager() { return TerminalManager(); }

}  // namespace kavri::server::terminal
