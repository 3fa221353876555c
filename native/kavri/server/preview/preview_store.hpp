// The server's record of every thread's in-app browser tabs: kept in memory so that tabs survive the
// interface reconnecting and every window sees the same ones. Every change is broadcast as a preview event.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/preview/preview_url.hpp"
#include "kavri/server/runtime/broadcast.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::preview {

struct PreviewSessionLookupError {
  std::string thread_id;
  std::string tab_id;
  bool operator==(const PreviewSessionLookupError&) const = default;
};

struct PreviewInvalidUrlError {
  PreviewUrlReason reason = PreviewUrlReason::empty;
  std::optional<std::string> protocol;
  std::uint64_t input_length = 0;  // bytes of the URL text as received, before trimming
  bool operator==(const PreviewInvalidUrlError&) const = default;
};

// Each tab is a web view of the desktop with a page process of its own: a client or an agent that keeps opening
// tabs is stopped at these.
inline constexpr std::size_t kMaxPreviewTabsPerThread = 8;
inline constexpr std::size_t kMaxPreviewTabs = 24;
// The tabs that clients other than the owner may hold together: whatever they open, the owner keeps room for
// a thread's worth.
inline constexpr std::size_t kMaxPairedClientPreviewTabs = kMaxPreviewTabs - kMaxPreviewTabsPerThread;

// A tab refused because the thread, the server or, for a client other than the owner, the paired clients
// together already have `limit` open.
struct PreviewTabLimitError {
  enum class Scope : unsigned char { thread, server, paired_clients };
  std::string thread_id;
  std::size_t limit = 0;
  Scope scope = Scope::thread;
  bool operator==(const PreviewTabLimitError&) const = default;
};

using PreviewError = std::variant<PreviewSessionLookupError, PreviewInvalidUrlError, PreviewTabLimitError>;

std::string format_preview_error(const PreviewError& error);
support::Json preview_error_details(const PreviewError& error);
// `invalid_params` with the message and the details above.
RpcError preview_error_to_rpc_error(const PreviewError& error);

using PreviewEvent = std::shared_ptr<const support::Json>;
using PreviewEvents = Broadcast<PreviewEvent>;
inline constexpr std::size_t kPreviewEventCapacity = 256;

template <class T>
using PreviewResult = std::expected<T, PreviewError>;

class PreviewSessionStore {
 public:
  PreviewSessionStore();

  const std::string& server_epoch() const { return server_epoch_; }
  PreviewEvents::Receiver subscribe() { return events_.subscribe(); }

  // `paired_client`: opened for a client other than the owner, which counts against kMaxPairedClientPreviewTabs.
  PreviewResult<support::Json> open(std::string_view thread_id, std::optional<std::string_view> url,
                                    bool paired_client = false);
  PreviewResult<support::Json> navigate(std::string_view thread_id, std::string_view tab_id, std::string_view url,
                                        std::optional<std::string_view> resolved_title);
  PreviewResult<std::monostate> report_status(std::string_view thread_id, std::string_view tab_id,
                                              support::Json nav_status, bool can_go_back, bool can_go_forward);
  PreviewResult<support::Json> resize(std::string_view thread_id, std::string_view tab_id, support::Json viewport);
  PreviewResult<std::monostate> refresh(std::string_view thread_id, std::string_view tab_id);
  void close(std::string_view thread_id, std::optional<std::string_view> tab_id);
  // {sessions (oldest update first), serverEpoch, revision}
  support::Json list(std::string_view thread_id);
  // The threads that have tabs open.
  std::vector<std::string> thread_ids();

 private:
  struct Key {
    std::string thread_id;
    std::string tab_id;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };

  // Stamps the event with the epoch and `revision` and sends it; called under the lock, so that events go
  // out in the order of their revisions.
  void publish_locked(support::Json event, std::uint64_t revision);

  const std::string server_epoch_;
  PreviewEvents events_;
  std::mutex mutex_;  // "preview state"
  std::unordered_map<Key, support::Json, KeyHash> sessions_;
  std::unordered_set<Key, KeyHash> paired_client_tabs_;  // the keys of sessions_ that paired clients opened
  std::uint64_t revision_ = 0;
  std::uint64_t next_tab_number_ = 0;
};

std::shared_ptr<PreviewSessionStore> new_preview_session_store();

// "tab_" and `number` in base 36 (0-9, a-z).
std::string preview_tab_id(std::uint64_t number);

}  // namespace kavri::server::preview
