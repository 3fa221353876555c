// The Codex driver's error: what went wrong talking to one app-server child, with the text shown to users.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace kavri::codex {

struct CodexError {
  enum class Kind : unsigned char {
    SpawnFailed,         // "failed to start codex: {os text}"
    StdinClosed,         // "codex stdin is closed"
    RequestFailed,       // "codex request {method} failed: {message}"
    RequestTimedOut,     // "codex request {method} timed out after {seconds}s"
    ExitedBeforeAnswer,  // "codex exited before answering {method}", then ": {message}" when it said why
    Io,                  // "io: {os text}"
  };
  Kind kind = Kind::Io;
  std::string method;         // the three request kinds
  std::string message;        // SpawnFailed and Io: the system's text; RequestFailed: the server's message;
                              // ExitedBeforeAnswer: what the child wrote about it on its error output, if anything
  std::uint64_t seconds = 0;  // RequestTimedOut

  static CodexError spawn_failed(std::string os_text) { return {Kind::SpawnFailed, {}, std::move(os_text), 0}; }
  static CodexError stdin_closed() { return {Kind::StdinClosed, {}, {}, 0}; }
  static CodexError request_failed(std::string method, std::string message) {
    return {Kind::RequestFailed, std::move(method), std::move(message), 0};
  }
  static CodexError timed_out(std::string method, std::uint64_t seconds) {
    return {Kind::RequestTimedOut, std::move(method), {}, seconds};
  }
  static CodexError exited_before_answer(std::string method) {
    return {Kind::ExitedBeforeAnswer, std::move(method), {}, 0};
  }
  static CodexError io(std::string os_text) { return {Kind::Io, {}, std::move(os_text), 0}; }

  bool operator==(const CodexError&) const = default;
};

std::string codex_error_display(const CodexError& error);

template <class T>
using CodexResult = std::expected<T, CodexError>;

}  // namespace kavri::codex
