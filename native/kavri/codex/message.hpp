// What the app-server's readers hand to the session: its notifications, its own requests, its standard-error
// lines, and (made by the session pump, never by the readers) the child's exit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "kavri/support/json.hpp"

namespace kavri::codex {

struct ServerNotification {
  std::string method;
  support::Json params;  // null when the line had none
  bool operator==(const ServerNotification&) const = default;
};

struct ServerRequest {
  std::string method;
  support::Json id;  // exactly as received: answers carry it back unchanged
  support::Json params;
  bool operator==(const ServerRequest&) const = default;
};

struct StderrLine {
  std::string line;
  bool operator==(const StderrLine&) const = default;
};

struct Exited {
  std::optional<std::int32_t> code;
  bool operator==(const Exited&) const = default;
};

using CodexMessage = std::variant<ServerNotification, ServerRequest, StderrLine, Exited>;

}  // namespace kavri::codex
