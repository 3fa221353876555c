#pragma once
// Failure frames of the interface framing: a handler's error, turned into the tagged error record that the
// interface declares for the failed method.

#include <string_view>

#include "kavri/support/json.hpp"

namespace kavri::server::config {

// The handler error as read here; `code` is the error code text ("unknown_method", "internal", ...) and
// `details` may be null when the error carries none.
struct HandlerFailure {
  std::string_view code;
  std::string_view message;
  const support::Json* details = nullptr;
};

// {"_tag":"Exit","exit":{"_tag":"Failure","cause":[one Die or Fail entry]},"requestId":request_id}.
// Total: every method name (also unknown and empty ones) gives a frame.
support::Json legacy_error_tag_for_method(std::string_view method, const HandlerFailure& failure,
                                          const support::Json& request_id);

// Just the cause entry of that frame ({"_tag":"Die",...} or {"_tag":"Fail","error":{...}}).
support::Json failure_cause_for_method(std::string_view method, const HandlerFailure& failure);

}  // namespace kavri::server::config
