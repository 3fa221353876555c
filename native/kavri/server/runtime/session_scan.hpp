// Picks the threads whose stored Claude session the account view reports: not deleted, with a stored
// session, and either live or updated within the last day. Runs under the engine lock, so it is one pass
// that copies only what it yields.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "kavri/contracts/orchestration/read_model.hpp"

namespace kavri::server {

struct StoredSessionEntry {
  __int128 updated_ms = 0;  // the thread's updatedAt, 0 when it does not parse; only for sorting
  std::string thread_id;
  std::string provider_session_id;
  std::optional<contracts::QlixThreadAccount> account;
  bool live = false;
  bool operator==(const StoredSessionEntry&) const = default;
};

inline constexpr __int128 kStoredSessionMaxAgeMs = 86'400'000;

// Thread id -> provider session id of the stored "claudeAgent" sessions.
using SessionsByThread = std::unordered_map<std::string, std::string>;

// A lazy walk over the thread list: each next() goes on to the next kept thread.
class StoredSessionScan {
 public:
  StoredSessionScan(std::span<const contracts::OrchestrationThread> threads, const SessionsByThread& sessions,
                    __int128 now_ms)
      : threads_(threads), sessions_(&sessions), now_ms_(now_ms) {}
  std::optional<StoredSessionEntry> next();

 private:
  std::span<const contracts::OrchestrationThread> threads_;
  const SessionsByThread* sessions_;
  __int128 now_ms_;
  std::size_t position_ = 0;
};

inline StoredSessionScan collect_stored_sessions(std::span<const contracts::OrchestrationThread> threads,
                                                 const SessionsByThread& sessions, __int128 now_ms) {
  return StoredSessionScan(threads, sessions, now_ms);
}

}  // namespace kavri::server
