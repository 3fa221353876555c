// What the dispatch tells subsystems that react to commits directly (the account pool and the Claude
// settings sync). Every call happens under the engine lock: implementations start their slow work on
// their own threads and never wait for the engine lock. The defaults do nothing, for a server without
// those subsystems.
#pragma once

#include <cstdint>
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

class RuntimeHooks {
 public:
  virtual ~RuntimeHooks() = default;
  // Keeps its own memory of earlier heartbeats and decides whether to send.
  virtual void send_time_heartbeat(const UsageHeartbeat& /*heartbeat*/) {}
  virtual void send_turn_finished_notice(const TurnFinishedNotice& /*notice*/) {}
  // Started after the commit as a detached task; the dispatch never sees its outcome.
  virtual void update_session_pin(SessionPinUpdate /*update*/) {}
  virtual void trigger_claude_sync(std::string_view /*reason*/) {}
};

}  // namespace kavri::server
