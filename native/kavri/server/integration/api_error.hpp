// The error value of the integration methods: an RpcError whose details are exactly {"code": API code}, so
// that outside clients can switch on the API code while generic RPC clients read the RPC code.
#pragma once

#include <string>
#include <string_view>

#include "kavri/server/app/rpc_error.hpp"

namespace kavri::server::integration {

// The API codes of the details object.
namespace api_code {
inline constexpr std::string_view invalid_request = "invalid_request";
inline constexpr std::string_view not_found = "not_found";
inline constexpr std::string_view thread_busy = "thread_busy";
inline constexpr std::string_view server_error = "server_error";
inline constexpr std::string_view invalid_path = "invalid_path";
inline constexpr std::string_view not_a_directory = "not_a_directory";
inline constexpr std::string_view path_not_found = "path_not_found";
}  // namespace api_code

RpcError build_integration_error(RpcErrorCode code, std::string_view api_code, std::string message);

// `invalid_params` with "invalid_request": every refused parameter value.
RpcError invalid_request_error(std::string message);

// Keeps the code and message of a failure (a refused command, say) and gives it the details of a server error.
RpcError as_server_error(RpcError error);

// "There is no open {kind} {requestId} on this thread. ..." for an answer to a request that is no longer open.
RpcError open_request_not_found_error(std::string_view kind, std::string_view request_id);

RpcError thread_not_found_error();
RpcError project_not_found_error();

}  // namespace kavri::server::integration
