#include "kavri/server/app/rpc_error.hpp"

namespace kavri::server {

std::string_view rpc_error_code_text(RpcErrorCode code) {
  switch (code) {
    case RpcErrorCode::unknown_method: return "unknown_method";
    case RpcErrorCode::invalid_params: return "invalid_params";
    case RpcErrorCode::unauthorized: return "unauthorized";
    case RpcErrorCode::forbidden: return "forbidden";
    case RpcErrorCode::not_found: return "not_found";
    case RpcErrorCode::conflict: return "conflict";
    case RpcErrorCode::rejected: return "rejected";
    case RpcErrorCode::unavailable: return "unavailable";
    case RpcErrorCode::internal: return "internal";
  }
  return "internal";
}

std::string rpc_error_json_text(const RpcError& error) {
  std::string out = "{\"code\":\"";
  out += rpc_error_code_text(error.code);
  out += "\",\"message\":";
  support::append_json_string(out, error.message);
  if (error.details) {
    out += ",\"details\":";
    out += support::to_json_text(*error.details);
  }
  out += '}';
  return out;
}

}  // namespace kavri::server
