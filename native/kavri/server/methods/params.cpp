#include "kavri/server/methods/params.hpp"

#include <arpa/inet.h>

#include <array>

#include "kavri/support/unicode.hpp"

namespace kavri::server::methods {

RpcError rpc_error(RpcErrorCode code, std::string message) { return RpcError{code, std::move(message), std::nullopt}; }

const support::Json* find_param(const support::Json& params, std::string_view name) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(name);
  return it == params.end() ? nullptr : &*it;
}

ParamResult<std::string_view> require_str_param(const support::Json& params, std::string_view name) {
  const support::Json* value = find_param(params, name);
  if (value && value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    if (!support::is_blank(text)) return std::string_view(text);
  }
  std::string message(name);
  message += " is required";
  return std::unexpected(rpc_error(RpcErrorCode::invalid_params, std::move(message)));
}

ParamResult<contracts::ThreadId> require_thread_id(const support::Json& params) {
  auto text = require_str_param(params, "threadId");
  if (!text) return std::unexpected(std::move(text).error());
  return contracts::ThreadId::trusted(std::string(*text));
}

ParamResult<bool> require_bool_enabled(const support::Json& params) {
  const support::Json* value = find_param(params, "enabled");
  if (value && value->is_boolean()) return value->get<bool>();
  return std::unexpected(rpc_error(RpcErrorCode::invalid_params, "enabled must be a boolean"));
}

std::optional<std::string_view> optional_str_param(const support::Json& params, std::string_view name) {
  const support::Json* value = find_param(params, name);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_ref<const std::string&>());
}

std::optional<std::string_view> optional_trimmed_str_param(const support::Json& params, std::string_view name) {
  auto text = optional_str_param(params, name);
  if (!text) return std::nullopt;
  std::string_view trimmed = support::trim_unicode_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool optional_bool_param(const support::Json& params, std::string_view name) {
  const support::Json* value = find_param(params, name);
  return value && value->is_boolean() && value->get<bool>();
}

std::uint64_t optional_count_param(const support::Json& params, std::string_view name, std::uint64_t fallback) {
  const support::Json* value = find_param(params, name);
  if (!value) return fallback;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return fallback;
}

const support::Json* optional_object_param(const support::Json& params, std::string_view name) {
  const support::Json* value = find_param(params, name);
  return value && value->is_object() ? value : nullptr;
}

support::Json option_none_json() {
  support::Json out = support::Json::object();
  out["_tag"] = "None";
  return out;
}

support::Json option_some_json(support::Json value) {
  support::Json out = support::Json::object();
  out["_tag"] = "Some";
  out["value"] = std::move(value);
  return out;
}

std::optional<std::string> to_owned_opt(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::expected<contracts::CommandId, std::string> new_command_id(std::string text) {
  auto id = contracts::CommandId::make(std::move(text));
  if (!id) return std::unexpected(std::string(contracts::CommandId::type_name));
  return std::move(*id);
}

std::optional<ListenAddr> keep_loopback_addr(std::optional<ListenAddr> addr) {
  if (!addr) return std::nullopt;
  std::string host = addr->host;
  // "[::1]" is how an IPv6 listener is often written
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET, host.c_str(), bytes.data()) == 1) {
    if (bytes[0] == 127) return addr;
    return std::nullopt;
  }
  if (inet_pton(AF_INET6, host.c_str(), bytes.data()) == 1) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
      if (bytes[i] != 0) return std::nullopt;
    if (bytes[15] == 1) return addr;
  }
  return std::nullopt;
}

ParamResult<std::uint16_t> require_local_desktop_server(std::optional<ListenAddr> addr) {
  auto local = keep_loopback_addr(std::move(addr));
  if (local) return local->port;
  return std::unexpected(
      rpc_error(RpcErrorCode::invalid_params,
                "the Vorn sign-in needs the local desktop server; link a remote environment from the desktop app"));
}

}  // namespace kavri::server::methods
