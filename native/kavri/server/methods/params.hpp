// How method handlers read their parameters: one rule per key, each with its fixed failure. Parameters are
// read in place (no copy of the object); a value that is not an object has no keys, so every required rule
// fails and every optional rule takes its default.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kavri/contracts/identifiers.hpp"
#include "kavri/contracts/json/error.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/runtime/identity.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::methods {

template <class T>
using ParamResult = std::expected<T, RpcError>;

// An error without details.
RpcError rpc_error(RpcErrorCode code, std::string message);

// Required string: a JSON string that is not blank after trimming, returned untrimmed (a view into
// `params`); otherwise `invalid_params` "{name} is required".
ParamResult<std::string_view> require_str_param(const support::Json& params, std::string_view name);
// require_str_param for "threadId", as a ThreadId.
ParamResult<contracts::ThreadId> require_thread_id(const support::Json& params);
// Required boolean `enabled`; otherwise `invalid_params` "enabled must be a boolean".
ParamResult<bool> require_bool_enabled(const support::Json& params);

// Optional string: the member when it is a JSON string, else none (never fails).
std::optional<std::string_view> optional_str_param(const support::Json& params, std::string_view name);
// Optional trimmed string: as optional_str_param, trimmed of Unicode white space; empty gives none.
std::optional<std::string_view> optional_trimmed_str_param(const support::Json& params, std::string_view name);
// Optional boolean: the member when it is a JSON boolean, else false.
bool optional_bool_param(const support::Json& params, std::string_view name);
// Optional count: the member when it is a non-negative JSON integer, else `fallback`.
std::uint64_t optional_count_param(const support::Json& params, std::string_view name, std::uint64_t fallback);
// Optional object: the member when it is a JSON object, else null.
const support::Json* optional_object_param(const support::Json& params, std::string_view name);
// The member's value, or null when params is not an object or has no such member.
const support::Json* find_param(const support::Json& params, std::string_view name);

// A whole-record decode: the record passes, a decoding error becomes `invalid_params` with the reader's
// text ("{text} at line {l} column {c}" when it carries a position).
template <class T>
ParamResult<T> decode_params_result(contracts::Decoded<T> decoded) {
  if (decoded) return std::move(*decoded);
  return std::unexpected(rpc_error(RpcErrorCode::invalid_params, decoded.error().message()));
}
// The same for large records (kept separate so that callers say which they pass through).
template <class T>
ParamResult<T> decode_large_params_result(contracts::Decoded<T> decoded) {
  return decode_params_result(std::move(decoded));
}

// {"_tag":"None"} and {"_tag":"Some","value":value}.
support::Json option_none_json();
support::Json option_some_json(support::Json value);

// Copies an optional borrowed string.
std::optional<std::string> to_owned_opt(std::optional<std::string_view> text);

// A CommandId from outside text: refused with the text "CommandId" when blank; kept untrimmed.
std::expected<contracts::CommandId, std::string> new_command_id(std::string text);

// The address only when it is a loopback one (IPv4 127.x.x.x or IPv6 ::1).
std::optional<ListenAddr> keep_loopback_addr(std::optional<ListenAddr> addr);
// The listening port when the server records a loopback listening address; otherwise `invalid_params`
// "the Vorn sign-in needs the local desktop server; link a remote environment from the desktop app".
ParamResult<std::uint16_t> require_local_desktop_server(std::optional<ListenAddr> addr);

}  // namespace kavri::server::methods
