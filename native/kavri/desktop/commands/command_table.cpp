/*
 * Holds the fixed list of commands the desktop answers and carries each call from its name to its
 * handler. Handlers are attached by name first, and only for names in the list. A call then looks
 * up its handler, passes the window check, has its arguments checked and filled in, and runs
 * either on the calling thread or through the runner given to the constructor. Failed checks are
 * answered through the responder, while a command without a handler is reported by the return
 * value alone, so the caller has to answer that case.
 */
#include "kavri/desktop/commands/command_table.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace kavri::desktop {

namespace {

using support::Json;
using enum ArgType;
// `S` runs the handler on whichever thread calls invoke_handler; `A` passes it to the runner, if
// there is one.
constexpr auto S = CommandMode::main_thread;
constexpr auto A = CommandMode::runtime;

// In these lists a third value of true lets an argument be left out or null; the handler then sees
// null. Without it the key must be present.
constexpr ArgSpec kSettings[] = {{"settings", any}};
constexpr ArgSpec kCatalog[] = {{"catalog", string}};
constexpr ArgSpec kToken[] = {{"token", string}};
constexpr ArgSpec kUrl[] = {{"url", string}};
constexpr ArgSpec kEnsureSsh[] = {{"target", object}, {"options", object, true}};
constexpr ArgSpec kTarget[] = {{"target", object}};
constexpr ArgSpec kHttpBase[] = {{"httpBaseUrl", string}};
constexpr ArgSpec kCredential[] = {{"httpBaseUrl", string}, {"credential", string}};
constexpr ArgSpec kBearer[] = {{"httpBaseUrl", string}, {"bearerToken", string}};
constexpr ArgSpec kPasswordPrompt[] = {{"requestId", string}, {"password", string, true}};
constexpr ArgSpec kMode[] = {{"mode", string}};
constexpr ArgSpec kInput[] = {{"input", object}};
constexpr ArgSpec kEnabled[] = {{"enabled", boolean}};
constexpr ArgSpec kPickFolder[] = {{"options", object, true}};
constexpr ArgSpec kMessage[] = {{"message", string}};
constexpr ArgSpec kContextMenu[] = {{"items", array}, {"position", object, true}};
constexpr ArgSpec kTheme[] = {{"theme", any}};
constexpr ArgSpec kTabId[] = {{"tabId", string}};
// Any value: one that is not an object places a 1 x 1 view at (0, 0).
constexpr ArgSpec kBounds[] = {{"tabId", string}, {"bounds", any, true}};
constexpr ArgSpec kNavigate[] = {{"tabId", string}, {"url", string}};
// `integer` sets no 32-bit limit here, unlike the `delta` of `zoom`: 3000000000 passes this check
// and fails that one.
constexpr ArgSpec kPreviewZoom[] = {{"tabId", string}, {"delta", integer}};
constexpr ArgSpec kColorScheme[] = {{"tabId", string}, {"colorScheme", string}};
constexpr ArgSpec kAutomation[] = {{"tabId", string}, {"operation", string}, {"input", any}};
constexpr ArgSpec kResult[] = {{"token", string}, {"ok", boolean}, {"value", any, true}};
constexpr ArgSpec kController[] = {{"tabId", string}, {"controller", string}};
constexpr ArgSpec kValue[] = {{"value", boolean}};
constexpr ArgSpec kZoom[] = {{"delta", int32}};

// A fourth value of true admits the command only from a window's own web view. Names must be
// unique, since find returns the first match.
constexpr CommandSpec kSpecs[] = {
    {"get_client_settings", S, {}},
    {"set_client_settings", S, kSettings},
    {"get_connection_catalog", S, {}},
    {"set_connection_catalog", S, kCatalog},
    {"clear_connection_catalog", S, {}},
    {"get_account_session", S, {}},
    {"set_account_session", S, kToken},
    {"clear_account_session", S, {}},
    {"open_external", S, kUrl},
    {"discover_ssh_hosts", A, {}},
    {"ensure_ssh_environment", A, kEnsureSsh},
    {"disconnect_ssh_environment", S, kTarget},
    {"fetch_ssh_environment_descriptor", A, kHttpBase},
    {"bootstrap_ssh_bearer_session", A, kCredential},
    {"fetch_ssh_session_state", A, kBearer},
    {"issue_ssh_websocket_ticket", A, kBearer},
    {"resolve_ssh_password_prompt", S, kPasswordPrompt},
    {"get_server_exposure_state", S, {}},
    {"set_server_exposure_mode", A, kMode},
    {"set_tailscale_serve_enabled", A, kInput},
    {"get_advertised_endpoints", A, {}},
    {"set_discord_presence_enabled", S, kEnabled},
    {"get_discord_presence_status", S, {}},
    {"get_wsl_state", S, {}},
    {"pick_folder", A, kPickFolder},
    {"confirm", A, kMessage},
    {"pick_theme_files", A, {}},
    {"show_context_menu", A, kContextMenu},
    {"set_theme", S, kTheme, true},
    {"get_update_state", S, {}},
    {"check_for_update", A, {}},
    {"download_update", A, {}},
    {"install_update", A, {}},
    {"preview_create_tab", S, kTabId, true},
    {"preview_close_tab", S, kTabId},
    {"preview_set_bounds", S, kBounds},
    {"preview_navigate", S, kNavigate},
    {"preview_go_back", S, kTabId},
    {"preview_go_forward", S, kTabId},
    {"preview_refresh", S, kTabId},
    {"preview_hard_reload", S, kTabId},
    {"preview_zoom", S, kPreviewZoom},
    {"preview_set_color_scheme", S, kColorScheme},
    {"preview_open_devtools", S, kTabId},
    {"preview_clear_browsing_data", S, {}},
    {"preview_get_config", S, {}},
    {"preview_set_annotation_theme", S, kTheme},
    {"preview_automation", A, kAutomation},
    {"preview_result", S, kResult},
    {"preview_set_controller", S, kController},
    {"window_minimize", S, {}},
    {"window_toggle_maximize", S, {}},
    {"window_close", S, {}},
    {"window_state", S, {}, true},
    {"set_fullscreen", S, kValue},
    {"open_devtools", S, {}},
    {"zoom", S, kZoom, true},
};
// Adding or removing a command breaks the build until this count is changed with it.
static_assert(std::size(kSpecs) == 57);

const char* type_phrase(ArgType type) {
  switch (type) {
    case string: return "a string";
    case boolean: return "a boolean";
    case integer: return "an integer";
    case int32: return "a 32-bit integer";
    case number: return "a number";
    case object: return "an object";
    case array: return "an array";
    case any: return "a JSON value";
  }
  return "a JSON value";
}

// A number written with a fraction, such as 1.0, is not an integer here, even when its value is
// whole.
bool has_type(const Json& value, ArgType type) {
  switch (type) {
    case string: return value.is_string();
    case boolean: return value.is_boolean();
    case integer: return value.is_number_integer();
    case int32:
      // Unsigned values are compared before any signed read: 18446744073709551615 read as a signed
      // 64-bit number would be -1 and pass the range check below.
      if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max();
      if (value.is_number_integer()) {
        auto n = value.get<std::int64_t>();
        return n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
      }
      return false;
    case number: return value.is_number();
    case object: return value.is_object();
    case array: return value.is_array();
    case any: return true;
  }
  return false;
}

}  // namespace

// A missing key gives a shared static null, so the reference is valid either way; a found value
// lives only as long as this call object.
const Json& CommandCall::arg(std::string_view key) const {
  static const Json null_value;
  const auto& args = invocation.args;
  if (!args.is_object()) return null_value;
  auto it = args.find(key);
  return it == args.end() ? null_value : *it;
}

// The body's result is passed to the responder before the handler returns, so the body must not
// put off its work.
CommandHandler sync_handler(std::function<CommandResult(const CommandCall&)> body) {
  return [body = std::move(body)](CommandCall call, Responder respond) { respond(body(call)); };
}

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

// Returns a checked copy of the arguments, or the text of the first error in the order of the
// spec. Null arguments count as an empty object, and keys the spec does not name are kept. For
// `ensure_ssh_environment`, {"target": {}} comes back with "options" added as null, while {} fails
// on `target`.
std::expected<Json, std::string> check_arguments(const CommandSpec& spec, const Json& args) {
  auto prefix = [&] { return "Command " + std::string(spec.name) + ": "; };
  if (!args.is_object() && !args.is_null()) return std::unexpected(prefix() + "arguments must be an object");
  Json out = args.is_object() ? args : Json::object();
  for (const auto& arg : spec.args) {
    auto it = out.find(arg.key);
    const bool absent = it == out.end();
    // For `any`, an explicit null is a value: `set_client_settings` accepts {"settings": null} but
    // refuses {}. For the other types null counts as missing.
    if (absent || (it->is_null() && arg.type != any)) {
      if (arg.nullable) {
        out[std::string(arg.key)] = nullptr;
        continue;
      }
      return std::unexpected(prefix() + "missing required argument `" + std::string(arg.key) + "`");
    }
    if (!has_type(*it, arg.type))
      return std::unexpected(prefix() + "argument `" + std::string(arg.key) + "` must be " + type_phrase(arg.type));
  }
  return out;
}

CommandTable::CommandTable(Runner runtime) : runtime_(std::move(runtime)) {}

std::span<const CommandSpec> CommandTable::specs() { return kSpecs; }

const CommandSpec* CommandTable::find(std::string_view name) {
  for (const auto& spec : kSpecs)
    if (spec.name == name) return &spec;
  return nullptr;
}

// A second handler for the same name replaces the first. The key is the name in the static list,
// not the caller's text.
support::Result<void> CommandTable::set_handler(std::string_view name, CommandHandler handler) {
  const CommandSpec* spec = find(name);
  if (!spec) return support::fail("no desktop command named " + std::string(name));
  handlers_.insert_or_assign(spec->name, std::move(handler));
  return {};
}

bool CommandTable::has_handler(std::string_view name) const { return handlers_.contains(name); }

// False means no handler is attached and `respond` was not called. True means the call was
// rejected or handed on, not that it has finished.
bool CommandTable::invoke_handler(Invocation invocation, Responder respond) const {
  auto it = handlers_.find(invocation.command);
  if (it == handlers_.end()) return false;
  // Not null, because set_handler stores only names that find knows.
  const CommandSpec* spec = find(invocation.command);
  // Checked before the arguments, so a call from elsewhere gets this error even when its arguments
  // are wrong too.
  if (spec->needs_window && !invocation.from_window) {
    respond(reject("Command " + invocation.command + " must be called from a window's own web view"));
    return true;
  }
  auto args = check_arguments(*spec, invocation.args);
  if (!args) {
    respond(reject(std::move(args.error())));
    return true;
  }
  invocation.args = std::move(*args);
  CommandCall call{std::move(invocation), spec};
  if (spec->mode == CommandMode::runtime && runtime_) {
    // The closure may run after this function returns, so it owns the call and the responder and
    // copies the handler; replacing the handler meanwhile does not affect it. `spec` may stay a
    // pointer because the list is static.
    runtime_([handler = it->second, call = std::move(call), respond = std::move(respond)]() mutable {
      handler(std::move(call), std::move(respond));
    });
  } else {
    it->second(std::move(call), std::move(respond));
  }
  return true;
}

}  // namespace kavri::desktop
