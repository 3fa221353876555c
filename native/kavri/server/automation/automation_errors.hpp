// The tagged error objects of browser automation requests: each carries `_tag`, `message` and the
// request's context members, so an agent (and the log reader) can tell which request failed and why
// without the selector text itself.
#pragma once

#include <string>
#include <string_view>

#include "kavri/support/json.hpp"

namespace kavri::server::automation {

inline constexpr std::string_view kNoAvailableHostMessage =
    "No connected interface can run browser preview operations for this environment.";
inline constexpr std::string_view kQueueClosedMessage = "The preview host's request stream closed.";
inline constexpr std::string_view kDisconnectedMessage = "The preview host disconnected before answering.";
inline constexpr std::string_view kMalformedResponseMessage = "The preview host answered without a result or an error.";
inline constexpr std::string_view kRemoteErrorMessage = "The preview host reported an error.";

// A copy of `base` (an object, or null for none) with `_tag` and `message` set.
support::Json build_tagged_error(std::string_view tag, const support::Json& base, std::string_view message);
support::Json build_tagged_error_owned(std::string_view tag, const support::Json& base, std::string message);

// "The preview host did not answer within {timeout_ms}ms."
std::string timeout_message(std::uint64_t timeout_ms);

// The error a host reported for a request, made into one of the family on the request's context.
support::Json map_remote_preview_error(const support::Json& context, const support::Json& reported);

}  // namespace kavri::server::automation
