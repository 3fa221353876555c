/*
 * Builds the RpcError values that the integration methods return. The other functions go through
 * build_integration_error, which is the one place that creates the details object, so its single
 * "code" member keeps the same shape whichever of them is called.
 */
#include "kavri/server/integration/api_error.hpp"

#include <utility>

#include "kavri/support/json.hpp"

namespace kavri::server::integration {

RpcError build_integration_error(RpcErrorCode code, std::string_view api_code, std::string message) {
  support::Json details = support::Json::object();
  details["code"] = std::string(api_code);
  return RpcError{code, std::move(message), std::move(details)};
}

RpcError invalid_request_error(std::string message) {
  return build_integration_error(RpcErrorCode::invalid_params, api_code::invalid_request, std::move(message));
}

// Only the RPC code and message survive: build_integration_error starts from a fresh details
// object, so details already on the incoming error are dropped, not merged.
RpcError as_server_error(RpcError error) {
  return build_integration_error(error.code, api_code::server_error, std::move(error.message));
}

RpcError open_request_not_found_error(std::string_view kind, std::string_view request_id) {
  std::string message = "There is no open ";
  message.append(kind).append(" ").append(request_id);
  message += " on this thread. It was answered, or the turn that asked it ended.";
  return build_integration_error(RpcErrorCode::not_found, api_code::not_found, std::move(message));
}

RpcError thread_not_found_error() {
  return build_integration_error(RpcErrorCode::not_found, api_code::not_found, "Thread not found.");
}

RpcError project_not_found_error() {
  return build_integration_error(RpcErrorCode::not_found, api_code::not_found, "Project not found.");
}

}  // namespace kavri::server::integration
