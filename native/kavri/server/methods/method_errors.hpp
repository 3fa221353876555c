// The error mappings that method handlers share: engine failures of a command dispatch, failed blocking
// tasks, and the answer of a method whose subsystem this server does not run yet.
#pragma once

#include <exception>
#include <expected>
#include <string_view>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/store/engine/engine_error.hpp"

namespace kavri::server::methods {

// A store failure is `internal`, a command id used for another aggregate `conflict`, every other engine
// error `rejected`; the message is the engine error's text.
RpcError engine_error_to_rpc_error(const store::EngineError& error);

// Success passes; a failure is logged at WARN "command rejected" (target kavri_server::methods, field
// `error`) and mapped by engine_error_to_rpc_error.
std::expected<DispatchOutcome, RpcError> log_command_rejected(DispatchResult outcome);

// The answer for a failed blocking task (it threw): `internal` with the failure's text.
RpcError internal_rpc_error(const std::exception_ptr& failure);

// True for the operation_aborted that a stopped task meets at its next suspension: a handler passes it on
// rather than answering it.
bool is_task_stop(const std::exception& failure);

// `unavailable` "{method} is not available on this server yet".
RpcError method_not_available(std::string_view method);

}  // namespace kavri::server::methods
