// What an operation behind a method (the account-pool client, the Claude configuration tooling) answers:
// its answer in JSON form, or why there is none. The operations run on the blocking pool; the method
// handlers turn the outcome into the call's answer.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "kavri/support/json.hpp"

namespace kavri::server::methods {

struct OperationError {
  // The operation's own refusal text: the call answers `rejected` with it, unchanged.
  std::string text;
  // Set only by the interfaces' defaults: this server does not run the operation, and the call answers
  // `unavailable` "{method} is not available on this server yet".
  bool not_provided = false;

  // Implicit, so that an operation can `return std::unexpected(std::string("..."))`.
  OperationError(std::string refusal) : text(std::move(refusal)) {}  // NOLINT(google-explicit-constructor)

  static OperationError unsupported() {
    OperationError error{std::string()};
    error.not_provided = true;
    return error;
  }
};

using OperationResult = std::expected<support::Json, OperationError>;

}  // namespace kavri::server::methods
