// The parameters of the two orchestration subscriptions, read from the call's JSON value: an object whose
// members are looked at by name (others skipped, so the interface's `turnLimit` has no effect), or an array
// holding the fields in order. Every other value fails. Failures carry the decoder's text.
#pragma once

#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/orchestration/shell.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::streams {

// afterSequence, requestCompletionMarker.
contracts::Decoded<contracts::OrchestrationSubscribeShellInput> decode_subscribe_shell_input(
    const support::Json& params);
// threadId (required, not blank), afterSequence, requestCompletionMarker.
contracts::Decoded<contracts::OrchestrationSubscribeThreadInput> decode_subscribe_thread_input(
    const support::Json& params);

}  // namespace kavri::server::streams
