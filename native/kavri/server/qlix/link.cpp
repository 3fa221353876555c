#include "kavri/server/qlix/link.hpp"

#include <sys/utsname.h>

#include "kavri/server/qlix/answer_fields.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::qlix {

using support::Json;

namespace {

std::optional<std::string> text_member(const Json& object, std::string_view key) {
  const Json* value = object.is_object() ? support::find_member(object, key) : nullptr;
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

QlixLinked saved(const QlixContext& context, QlixConfig link) {
  const QlixPlaces places = context.current_places();
  if (auto written = write_qlix_link(places, link); !written) return std::unexpected(written.error().message());
  // a link made by the user turns the automatic import back on
  if (qlix_unlinked(places))
    if (auto cleared = set_qlix_unlinked(places, false); !cleared)
      support::log::warn("kavri_server::qlix", "could not clear the unlink marker", {{"e", cleared.error().message()}});
  return link;
}

std::string os_release_version(const std::filesystem::path& file) {
  auto text = support::read_file(file);
  if (!text) return "";
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!line.starts_with("VERSION_ID=")) continue;
    line.remove_prefix(11);
    if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front())
      line = line.substr(1, line.size() - 2);
    return std::string(line);
  }
  return "";
}

}  // namespace

std::string chosen_qlix_server(const QlixContext& context, const std::optional<std::string>& server) {
  if (server) {
    const auto trimmed = support::trim_unicode_white_space(*server);
    if (!trimmed.empty()) return without_trailing_slashes(trimmed);
  }
  return without_trailing_slashes(context.current_places().default_server);
}

std::string machine_host_name(const QlixContext& context) {
  if (auto text = support::read_file(context.hostname_file)) {
    const auto trimmed = support::trim_unicode_white_space(*text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  for (const char* name : {"HOSTNAME", "COMPUTERNAME"})
    if (auto value = context.env(name); value && support::process::is_valid_utf8(*value)) return *value;
  return "kavricode";
}

std::string machine_os_description(const QlixContext& context) {
  std::string kernel;
  if (context.kernel_release) {
    kernel = context.kernel_release();
  } else {
    struct utsname names {};
    if (::uname(&names) == 0) kernel = names.release;
  }
  const std::string text = "linux " + os_release_version(context.os_release_file) + " (" + kernel + ")";
  return std::string(support::trim_unicode_white_space(text));
}

Json machine_description(const QlixContext& context) {
  return Json{{"hostname", machine_host_name(context)}, {"os", machine_os_description(context)}};
}

Json qlix_link_status(const QlixContext& context) {
  const QlixPlaces places = context.current_places();
  const auto link = load_qlix_config(places);
  const bool cli_state = read_qlix_cli_state(places).has_value();
  if (!link)
    return Json{{"cliStateAvailable", cli_state}, {"linked", false}, {"server", without_trailing_slashes(places.default_server)}};
  const bool proxy = link->proxy_token.has_value();
  return Json{{"cliStateAvailable", cli_state}, {"codexProxyConfigured", proxy},
              {"linked", true},                 {"machineId", text_or_null(link->machine_id)},
              {"proxyConfigured", proxy},       {"server", link->server},
              {"source", link->source}};
}

QlixLinked link_with_master_token(const QlixContext& context, const std::optional<std::string>& server,
                                  const std::string& token) {
  const std::string base = chosen_qlix_server(context, server);
  if (!qlix_server_allowed(base)) return std::unexpected(std::string(kServerMustUseHttps));
  const QlixAnswer me = qlix_get(base, "/me", token, context.request_limit);
  if (!me) return std::unexpected("the token was not accepted by " + base + ": " + me.error());
  const Json& who = unwrapped_view(*me);
  if (!who.is_object() || !who.contains("user")) return std::unexpected("the token was not accepted by " + base);

  std::optional<std::string> machine_id;
  std::optional<std::string> proxy_token;
  if (const auto current = context.load(); current && current->server == base) {
    if (current->machine_id)
      if (const Json* machines = array_member(who, "machines"))
        for (const Json& machine : *machines)
          if (text_member(machine, "id") == current->machine_id) {
            machine_id = current->machine_id;
            break;
          }
    proxy_token = current->proxy_token;
  }
  if (!machine_id || !proxy_token) {
    const QlixAnswer registered =
        qlix_json_request("POST", base + "/sync/machines", token, machine_description(context), context.request_limit);
    if (!registered) return std::unexpected(registered.error());
    const Json& machine = unwrapped_view(*registered);
    machine_id = text_member(machine, "id");
    proxy_token = text_member(machine, "proxy_token");
  }
  return saved(context, QlixConfig{base, token, std::move(machine_id), std::move(proxy_token), "kavri"});
}

QlixLinked link_with_vorn_oauth(const QlixContext& context, const std::optional<std::string>& server,
                                const std::string& access_token) {
  const std::string base = chosen_qlix_server(context, server);
  if (!qlix_server_allowed(base)) return std::unexpected(std::string(kServerMustUseHttps));
  const QlixAnswer answer =
      qlix_json_request("POST", base + "/link/oauth", access_token, machine_description(context), context.request_limit);
  if (!answer) return std::unexpected("Vorn did not link this machine: " + answer.error());
  const Json& payload = unwrapped_view(*answer);
  const auto token = text_member(payload, "token");
  if (!token || token->empty()) return std::unexpected(std::string("Vorn answered without a master token"));
  const auto answered_server = text_member(payload, "server");
  const std::string linked_server = answered_server ? without_trailing_slashes(*answered_server) : base;
  if (!qlix_server_allowed(linked_server)) return std::unexpected(std::string(kServerMustUseHttps));
  return saved(context, QlixConfig{linked_server, *token, text_member(payload, "machine_id"),
                                   text_member(payload, "proxy_token"), "vornio"});
}

QlixOutcome qlix_link_task(const QlixContext& context, std::optional<std::string> oauth_access_token,
                           std::optional<std::string> token, std::optional<std::string> server) {
  QlixLinked linked = std::unexpected(std::string("pass token or oauthAccessToken"));
  if (oauth_access_token) {
    linked = link_with_vorn_oauth(context, server, *oauth_access_token);
  } else if (token && *token == kImportToken) {
    auto imported = read_qlix_cli_state(context.current_places());
    if (!imported) return std::unexpected(std::string("no ~/.qlix/state.json with a token to import"));
    linked = saved(context, std::move(*imported));
  } else if (token) {
    linked = link_with_master_token(context, server, *token);
  }
  if (!linked) return std::unexpected(std::move(linked).error());
  return qlix_link_status(context);
}

QlixOutcome qlix_unlink_task(const QlixContext& context) {
  const QlixPlaces places = context.current_places();
  if (!places.state_dir) return std::unexpected(std::string(kNoStateDirectory));
  if (auto marked = set_qlix_unlinked(places, true); !marked) return std::unexpected(marked.error().message());
  if (auto removed = remove_qlix_link(places); !removed) return std::unexpected(removed.error().message());
  return qlix_link_status(context);
}

}  // namespace kavri::server::qlix
