// How a method runs an operation behind one of the operation interfaces and turns its outcome into the
// call's answer. The handler reads and checks every parameter first and moves what it read into the job,
// which borrows nothing from the call.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/methods/operation_result.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"

namespace kavri::server::methods {

using OperationJob = std::function<OperationResult()>;

// The answer for an operation's outcome: its value; a refusal text as `rejected` with that text; an
// operation this server does not run as `unavailable` "{method} is not available on this server yet".
MethodResult answer_operation(std::string_view method, OperationResult outcome);

// A blocking task joined directly: the job runs on the blocking pool; one that throws answers `internal`
// with the failure's text. A stopped call is passed on unanswered while the job runs to its end.
support::async::Awaitable<MethodResult> run_operation_task(std::string method, OperationJob job);

// Through the blocking method runner (blocking_method.hpp), which also drops the answer of a call stopped
// while the job ran.
support::async::Awaitable<MethodResult> run_operation_runner(std::string method, OperationJob job);

}  // namespace kavri::server::methods
