// What the dispatch tells subsystems that react to commits directly (the account pool and the Claude
// settings sync), and what the provider side asks of the account pool. The dispatch's calls happen under
// the engine lock: implementations start their slow work on their own threads and never wait for the engine
// lock. The defaults do nothing, for a server without those subsystems.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/contracts/orchestration/read_model.hpp"

namespace kavri::server {

struct UsageHeartbeat {
  std::string thread_id;
  std::string project;  // possibly empty
  std::string model;
  std::optional<std::string> branch;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t api_calls = 0;
  std::uint64_t tool_calls = 0;
  bool operator==(const UsageHeartbeat&) const = default;
};

// The account pool's memory of the last time heartbeat sent per thread: when, and its counters as text.
struct UsageMemory {
  struct Last {
    std::chrono::system_clock::time_point at;
    std::string counters;
  };
  std::mutex mutex;
  std::map<std::string, Last, std::less<>> last;
};

struct TurnFinishedNotice {
  std::string project;
  std::optional<std::string> branch;
  std::uint64_t duration_seconds = 0;
  std::string summary;
  bool operator==(const TurnFinishedNotice&) const = default;
};

// Re-pins a Claude session after its thread's pool account changed (none: follow the pool).
struct SessionPinUpdate {
  std::string provider_session_id;
  std::optional<contracts::QlixThreadAccount> account;
  bool operator==(const SessionPinUpdate&) const = default;
};

// Sent before a Claude process starts, so that the pool keeps the conversation on the thread's pinned
// account (no account: the thread follows the pool).
struct SessionPinRequest {
  std::string thread_id;
  std::string conversation_id;
  std::optional<std::string> pinned_account_id;
  std::optional<std::string> pinned_account_label;
  bool operator==(const SessionPinRequest&) const = default;
};

// How a new Codex session reaches its model provider.
struct CodexRoute {
  enum class Kind : unsigned char {
    none,              // Codex's own configuration decides
    default_provider,  // pinned to Codex's built-in "openai" provider
    account_proxy,     // through the account pool's proxy
  };
  Kind kind = Kind::none;
  std::string base_url;  // account_proxy only
  std::string token;     // account_proxy only: the proxy credential
  bool operator==(const CodexRoute&) const = default;
};

class RuntimeHooks {
 public:
  virtual ~RuntimeHooks() = default;
  // Decides with `usage` (the runtime's heartbeat memory) whether to send.
  virtual void send_time_heartbeat(UsageMemory& /*usage*/, const UsageHeartbeat& /*heartbeat*/) {}
  virtual void send_turn_finished_notice(const TurnFinishedNotice& /*notice*/) {}
  // Started after the commit as a detached task; the dispatch never sees its outcome.
  virtual void update_session_pin(SessionPinUpdate /*update*/) {}
  // The Claude settings sync's trigger (claude_config/sync_triggers.hpp): never waits for the pass.
  virtual void trigger_claude_sync(std::string_view reason);

  // Called off the engine lock, on the blocking pool. Failures are the pool's to log.
  virtual void assert_session_pin(const SessionPinRequest& /*request*/) {}
  // Blocking; none when the pool cannot serve a new Codex session.
  virtual std::optional<CodexRoute> resolve_codex_pool_route() { return std::nullopt; }
  // The proxy for Claude traffic, when the pool's link offers one.
  virtual std::optional<std::string> qlix_anthropic_proxy_url() { return std::nullopt; }
};

}  // namespace kavri::server
