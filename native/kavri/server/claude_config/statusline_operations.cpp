// The status-line rows of the account pool's operations: the account-pool client inherits these.
#include "kavri/server/claude_config/statusline.hpp"
#include "kavri/server/methods/account_pool_operations.hpp"

namespace kavri::server::methods {

namespace {

OperationResult operation_of(std::expected<support::Json, std::string> outcome) {
  if (!outcome) return std::unexpected(OperationError(std::move(outcome.error())));
  return std::move(*outcome);
}

}  // namespace

OperationResult AccountPoolOperations::read_statusline_status() const {
  return claude_config::statusline_status(claude_config::sync_environment());
}

OperationResult AccountPoolOperations::install_statusline() const {
  return operation_of(claude_config::install_statusline(claude_config::sync_environment()));
}

OperationResult AccountPoolOperations::remove_statusline() const {
  return operation_of(claude_config::remove_statusline(claude_config::sync_environment()));
}

}  // namespace kavri::server::methods
