#include "kavri/server/terminal/terminal_methods.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "kavri/server/methods/params.hpp"
#include "kavri/server/terminal/registry.hpp"
#include "kavri/server/terminal/sessions.hpp"

namespace kavri::server::terminal {

namespace {

using support::Json;
using MethodAnswer = std::expected<Json, RpcError>;

// A non-negative JSON integer clamped into 1..limit; anything else gives the fallback.
std::uint16_t read_dimension(const Json& params, std::string_view name, std::uint16_t fallback, std::uint16_t limit) {
  const Json* value = methods::find_param(params, name);
  if (!value || !value->is_number_integer()) return fallback;
  if (!value->is_number_unsigned() && value->get<std::int64_t>() < 0) return fallback;
  return static_cast<std::uint16_t>(std::clamp<std::uint64_t>(value->get<std::uint64_t>(), 1, limit));
}

// "cwd", "worktreePath", the size and the environment of terminal.open and terminal.restart, after the ids.
std::expected<TerminalOpenRequest, RpcError> read_open_request(const Json& params, std::string_view thread_id) {
  auto terminal_id = methods::require_str_param(params, "terminalId");
  if (!terminal_id) return std::unexpected(std::move(terminal_id.error()));
  auto cwd = methods::require_str_param(params, "cwd");
  if (!cwd) return std::unexpected(std::move(cwd.error()));
  TerminalOpenRequest request;
  request.thread_id = std::string(thread_id);
  request.terminal_id = std::string(*terminal_id);
  request.cwd = std::string(*cwd);
  request.worktree_path = methods::to_owned_opt(methods::optional_str_param(params, "worktreePath"));
  request.size = read_terminal_size(params);
  request.env = read_env_param(params);
  return request;
}

MethodAnswer answer(std::expected<void, TerminalError> done) {
  if (!done) return std::unexpected(terminal_error_to_rpc_error(done.error()));
  return Json(nullptr);
}

MethodAnswer answer(std::expected<TerminalSessionSnapshot, TerminalError> snapshot) {
  if (!snapshot) return std::unexpected(terminal_error_to_rpc_error(snapshot.error()));
  return terminal_record_value(*snapshot);
}

}  // namespace

std::expected<std::string_view, RpcError> require_data_param(const Json& params) {
  const Json* data = methods::find_param(params, "data");
  if (!data || !data->is_string() || data->get_ref<const std::string&>().empty())
    return std::unexpected(methods::rpc_error(RpcErrorCode::invalid_params, "data is required"));
  return std::string_view(data->get_ref<const std::string&>());
}

PtySize read_terminal_size(const Json& params) {
  return PtySize{read_dimension(params, "cols", 120, 1000), read_dimension(params, "rows", 30, 500)};
}

std::vector<std::pair<std::string, std::string>> read_env_param(const Json& params) {
  std::vector<std::pair<std::string, std::string>> env;
  const Json* object = methods::optional_object_param(params, "env");
  if (!object) return env;
  for (const auto& [name, value] : object->items())
    if (value.is_string()) env.emplace_back(name, value.get<std::string>());
  return env;
}

std::expected<void, RpcError> confine_terminal_start(const TerminalManager& manager, TerminalOpenRequest& request,
                                                     const TerminalCwdConfinement& confine, bool restart) {
  if (!confine) return {};
  if (!restart) {
    const auto current = get_terminal_snapshot(manager, request.thread_id, request.terminal_id, request.client);
    if (current && current->status == "running") return {};
  }
  if (auto refused = check_terminal_cwd(request.cwd)) return std::unexpected(terminal_error_to_rpc_error(*refused));
  auto dir = confine(request.cwd);
  if (!dir) return std::unexpected(std::move(dir.error()));
  request.start_dir = dir->string();
  return {};
}

bool is_quick_terminal_method(std::string_view method) {
  return method != "terminal.open" && method != "terminal.restart";
}

MethodAnswer run_terminal_method(std::string_view method, const Json& params, const TerminalManager& manager,
                                 const TerminalCwdConfinement& confine, const TerminalClient& caller) {
  auto thread_id = methods::require_str_param(params, "threadId");
  if (!thread_id) return std::unexpected(std::move(thread_id.error()));

  if (method == "terminal.open" || method == "terminal.restart") {
    auto request = read_open_request(params, *thread_id);
    if (!request) return std::unexpected(std::move(request.error()));
    request->client = caller;
    const bool restart = method == "terminal.restart";
    if (auto confined = confine_terminal_start(manager, *request, confine, restart); !confined)
      return std::unexpected(std::move(confined.error()));
    if (!restart) return answer(open_terminal_session(manager, std::move(*request)));
    return answer(restart_terminal_session(manager, std::move(*request)));
  }
  if (method == "terminal.write") {
    auto terminal_id = methods::require_str_param(params, "terminalId");
    if (!terminal_id) return std::unexpected(std::move(terminal_id.error()));
    auto data = require_data_param(params);
    if (!data) return std::unexpected(std::move(data.error()));
    return answer(write_terminal_input(manager, *thread_id, *terminal_id, *data, caller));
  }
  if (method == "terminal.resize") {
    const PtySize size = read_terminal_size(params);
    auto terminal_id = methods::require_str_param(params, "terminalId");
    if (!terminal_id) return std::unexpected(std::move(terminal_id.error()));
    return answer(resize_terminal_session(manager, *thread_id, *terminal_id, size, caller));
  }
  if (method == "terminal.clear") {
    auto terminal_id = methods::require_str_param(params, "terminalId");
    if (!terminal_id) return std::unexpected(std::move(terminal_id.error()));
    return answer(clear_terminal_history(manager, *thread_id, *terminal_id, caller));
  }
  if (method == "terminal.close") {
    close_terminal_sessions(manager, *thread_id, methods::optional_str_param(params, "terminalId"), caller);
    return Json(nullptr);
  }
  return std::unexpected(RpcError::unknown_method(method));
}

}  // namespace kavri::server::terminal
