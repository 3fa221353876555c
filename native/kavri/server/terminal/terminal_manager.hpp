// The server's terminals as the rest of the server holds them: the table (terminal/registry.hpp) and the two
// channels on which terminal activity leaves it. Light enough for AppState.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

#include "kavri/server/methods/streams/stream_item.hpp"
#include "kavri/server/runtime/broadcast.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::terminal {

// One published event or metadata item: its value, and its compact text, made once by the first stream
// that sends it, so that every stream sends the same shared text.
class TerminalItem {
 public:
  explicit TerminalItem(support::Json value) : value_(std::move(value)) {}
  const support::Json& value() const { return value_; }
  const streams::EncodedItem& encoded() const;

 private:
  support::Json value_;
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
