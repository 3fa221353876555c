// The error value of every RPC method, shared by both socket framings and the method handlers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kavri/support/json.hpp"

namespace kavri::server {

enum class RpcErrorCode : unsigned char {
  unknown_method,
  invalid_params,
  unauthorized,
  forbidden,
  not_found,
  conflict,
  rejected,
  unavailable,
  internal,
};

// The lower-case wire text of a code ("unknown_method", ...).
std::string_view rpc_error_code_text(RpcErrorCode code);

struct RpcError {
  RpcErrorCode code = RpcErrorCode::internal;
  std::string message;
  std::optional<support::Json> details;  // absent: no `details` key at all

  static RpcError unknown_method(std::string_view method) {
    return {RpcErrorCode::unknown_method, "unknown method " + std::string(method), std::nullopt};
  }
  bool operator==(const RpcError&) const = default;
};

// {"code":..,"message":..[,"details":..]} in that order, as compact text.
std::string rpc_error_json_text(const RpcError& error);

}  // namespace kavri::server
