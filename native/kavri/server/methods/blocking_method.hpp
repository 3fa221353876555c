// Runs a method's blocking operation (files in the home and state folders, child programs, the account
// service over blocking HTTP) on the blocking pool and turns its outcome into the call's answer. The caller
// reads and checks the parameters first and moves what it read into the operation, which borrows nothing
// from the call and so may outlive it.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::methods {

// The answer already in its JSON form, or the text of a refusal.
using BlockingOperation = std::function<std::expected<support::Json, std::string>()>;

// The operation's value; its refusal text as `rejected` (unchanged, even when empty); `internal` with the
// failure's text when it throws. A call stopped while the operation runs gets no answer (the stop is passed
// on to the caller), and the operation still runs to its end: what it changed stays changed.
support::async::Awaitable<MethodResult> run_blocking_method(BlockingOperation operation);

}  // namespace kavri::server::methods
