// The two JSON views of a terminal: the summary that lists and the metadata stream carry, and the snapshot
// with the output history and the event sequence. Their fields are described once, below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "kavri/contracts/json/record_fields.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::terminal {

// What both views say about a terminal.
struct TerminalFields {
  std::string thread_id;
  std::string terminal_id;
  std::string cwd;
  std::optional<std::string> worktree_path;
  std::string status;  // "running" or "exited"
  std::optional<std::uint32_t> pid;
  std::optional<std::int32_t> exit_code;
  std::optional<std::int32_t> exit_signal;  // never known on this server
  std::string label;                        // always empty
  std::string updated_at;
};

struct TerminalSummary : TerminalFields {
  bool has_running_subprocess = false;  // a program the shell started runs in the foreground
};

struct TerminalSessionSnapshot : TerminalFields {
  std::string history;  // the kept output as UTF-8, invalid sequences as U+FFFD
  std::uint64_t sequence = 0;
};

template <class T, class... Extra>
constexpr auto terminal_record_fields(Extra... extra) {
  using B = TerminalFields;
  using contracts::field;
  using contracts::field_or_null;
  return contracts::record_fields<T>(
      field("cwd", &B::cwd), field_or_null("exitCode", &B::exit_code), field_or_null("exitSignal", &B::exit_signal),
      extra..., field("label", &B::label), field_or_null("pid", &B::pid), field("status", &B::status),
      field("terminalId", &B::terminal_id), field("threadId", &B::thread_id), field("updatedAt", &B::updated_at),
      field_or_null("worktreePath", &B::worktree_path));
}

constexpr auto describe(std::type_identity<TerminalSummary>) {
  using T = TerminalSummary;
  return terminal_record_fields<T>(contracts::field("hasRunningSubprocess", &T::has_running_subprocess));
}

constexpr auto describe(std::type_identity<TerminalSessionSnapshot>) {
  using T = TerminalSessionSnapshot;
  return terminal_record_fields<T>(contracts::field("history", &T::history),
                                   contracts::field("sequence", &T::sequence));
}

// The record as a JSON object.
support::Json terminal_record_value(const TerminalSummary& summary);
support::Json terminal_record_value(const TerminalSessionSnapshot& snapshot);

}  // namespace kavri::server::terminal
