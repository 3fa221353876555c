// `ensure_ssh_environment`: the bootstrap script over ssh with up to two passwords from the page, its report,
// and the forward to the remote server; and the command table entries of the SSH commands.
#include <thread>

#include "kavri/desktop/commands/command_helpers.hpp"
#include "kavri/desktop/context/built_in_addresses.hpp"
#include "kavri/desktop/context/embedded_data.hpp"
#include "kavri/desktop/ssh/host_discovery.hpp"
#include "kavri/desktop/ssh/ssh_host.hpp"
#include "kavri/desktop/ssh/tunnel_requests.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"
#include "kavri/support/url.hpp"

namespace kavri::desktop::ssh {

namespace process = support::process;
using support::Json;

std::string default_feed_base() { return std::string(built_in_feed_base()); }

std::optional<std::string> refuse_feed_base(std::string_view feed) {
  const auto url = support::parse_url(feed);
  if (url && url->scheme == "https" && url->host && !url->host->empty()) return std::nullopt;
  if (url && url->scheme == "http" && (url->host == "127.0.0.1" || url->host == "localhost" || url->host == "[::1]"))
    return std::nullopt;
  return "the release feed must be an https address: " + std::string(feed);
}

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string prepare_bootstrap_script(std::string_view feed_base, bool pairing) {
  std::string script(embedded::ssh_bootstrap_script());
  replace_all(script, "@@FEED@@", feed_base);
  replace_all(script, "@@PAIRING@@", pairing ? "1" : "0");
  return script;
}

bool wants_pairing(const Json& options) {
  if (!options.is_object()) return false;
  auto it = options.find("issuePairingToken");
  return it != options.end() && it->is_boolean() && it->get<bool>();
}

Answer<BootstrapReport> parse_bootstrap_output(std::string_view out) {
  BootstrapReport report;
  const auto port_text = find_prefixed_line_value(out, "KAVRICODE_PORT=");
  const auto port = port_text ? parse_port_text(*port_text) : std::nullopt;
  if (!port) return std::unexpected(std::string("remote did not report a port"));
  report.remote_port = *port;
  report.kind = find_prefixed_line_value(out, "KAVRICODE_KIND=") == "managed" ? "managed" : "external";
  report.pairing = find_prefixed_line_value(out, "KAVRICODE_PAIRING=");
  return report;
}

Json build_ssh_bootstrap_result(const SshTarget& target, std::uint16_t local_port, std::uint16_t remote_port,
                                std::string_view kind, const std::optional<std::string>& pairing) {
  Json out = Json::object();
  out["target"] = ssh_target_json(target);
  out["httpBaseUrl"] = "http://127.0.0.1:" + std::to_string(local_port);
  out["wsBaseUrl"] = "ws://127.0.0.1:" + std::to_string(local_port);
  out["pairingToken"] = pairing ? Json(*pairing) : Json(nullptr);
  out["remotePort"] = remote_port;
  out["remoteServerKind"] = std::string(kind);
  return out;
}

Answer<Json> SshHost::ensure_ssh_environment(const SshTarget& target, const Json& options) {
  if (auto checked = check_ssh_target(target); !checked) return std::unexpected(checked.error().to_string());
  const bool pairing = wants_pairing(options);
  if (!pairing)
    if (auto live = find_live_tunnel(target))
      return build_ssh_bootstrap_result(target, live->local_port, live->remote_port, live->kind, std::nullopt);
  if (auto refused = refuse_feed_base(settings_.feed_base)) return std::unexpected(*refused);
  const std::string script = prepare_bootstrap_script(settings_.feed_base, pairing);
  const std::string host = ssh_host_name(target);

  std::optional<std::string> password;
  std::string out;
  for (int attempt = 0;; ++attempt) {
    auto command = build_ssh_command(target, password);
    if (!command) return std::unexpected(command.error());
    command->args.insert(command->args.end(), {"sh", "-s"});
    auto run = run_ssh_bootstrap(*command, script);
    if (!run) return std::unexpected("could not run ssh: " + run.error());
    const std::string err = without_ssh_notices(process::to_valid_utf8(run->err));
    if (run->status.success()) {
      out = process::to_valid_utf8(run->out);
      break;
    }
    if (!is_ssh_auth_failure(err))
      return std::unexpected("ssh failed: " + std::string(support::trim_unicode_white_space(err)));
    // No prompt after the third run: its password could not be used.
    if (attempt >= 2) return std::unexpected("SSH authentication failed for " + host + ".");
    password = request_ssh_password(target, attempt);
    if (!password) return std::unexpected("SSH authentication cancelled for " + host + ".");
  }

  auto report = parse_bootstrap_output(out);
  if (!report) return std::unexpected(report.error());
  if (auto live = find_live_tunnel(target); live && live->remote_port == report->remote_port)
    return build_ssh_bootstrap_result(target, live->local_port, report->remote_port, live->kind, report->pairing);
  tunnels_.end(format_ssh_target_key(target));
  auto opened = open_ssh_tunnel(target, report->remote_port, report->kind, password);
  if (!opened) return std::unexpected(opened.error());
  return build_ssh_bootstrap_result(target, opened->first, report->remote_port, report->kind, report->pairing);
}

// --- the commands ---

namespace {

// Blocking command bodies run on a worker thread of their own: a password prompt may wait for minutes.
void off_thread(Responder respond, std::function<CommandResult()> body) {
  std::thread([respond = std::move(respond), body = std::move(body)] {
    CommandResult result;
    try {
      result = body();
    } catch (const std::exception& e) {
      result = reject(std::string("the SSH task failed: ") + e.what());
    }
    respond(std::move(result));
  }).detach();
}

CommandResult answer(Answer<Json> result) {
  if (!result) return reject(std::move(result.error()));
  return std::move(*result);
}

// The page's target, or the command layer's invalid-argument text.
Answer<SshTarget> target_of(const CommandCall& call) {
  auto target = decode_ssh_target(call.arg("target"));
  if (!target)
    return std::unexpected("Command " + std::string(call.spec->name) + ": argument `target` must be an SSH target: " +
                           target.error().to_string());
  return std::move(*target);
}

}  // namespace

void SshHost::register_in(CommandTable& table) {
  detail::add_async(table, "ensure_ssh_environment", [this](CommandCall call, Responder respond) {
    auto target = target_of(call);
    if (!target) return respond(reject(target.error()));
    off_thread(std::move(respond), [this, target = std::move(*target), options = call.arg("options")] {
      return answer(ensure_ssh_environment(target, options));
    });
  });
  detail::add_sync(table, "disconnect_ssh_environment", [this](const CommandCall& call) -> CommandResult {
    auto target = target_of(call);
    if (!target) return reject(target.error());
    disconnect_ssh_environment(*target);
    return Json(nullptr);
  });
  detail::add_sync(table, "resolve_ssh_password_prompt", [this](const CommandCall& call) -> CommandResult {
    const Json& password = call.arg("password");
    resolve_ssh_password_prompt(call.arg("requestId").get<std::string>(),
                                password.is_string() ? std::optional(password.get<std::string>()) : std::nullopt);
    return Json(nullptr);
  });
  const auto request = [this](TunnelRoute route, const char* second) {
    return [this, route, second](CommandCall call, Responder respond) {
      auto base = require_loopback_base_url(call.arg("httpBaseUrl").get<std::string>());
      if (!base) return respond(reject(base.error()));
      std::string value = second ? call.arg(second).get<std::string>() : std::string();
      off_thread(std::move(respond), [this, route, base = std::move(*base), value = std::move(value)] {
        return answer(send_tunnel_request(base, route, value, settings_.request_timeout));
      });
    };
  };
  detail::add_async(table, "fetch_ssh_environment_descriptor", request(TunnelRoute::descriptor, nullptr));
  detail::add_async(table, "bootstrap_ssh_bearer_session", request(TunnelRoute::bearer_session, "credential"));
  detail::add_async(table, "fetch_ssh_session_state", request(TunnelRoute::session_state, "bearerToken"));
  detail::add_async(table, "issue_ssh_websocket_ticket", request(TunnelRoute::websocket_ticket, "bearerToken"));
  detail::add_async(table, "discover_ssh_hosts", [](CommandCall, Responder respond) {
    off_thread(std::move(respond), [] { return CommandResult(scan_ssh_hosts(ssh_home_dir())); });
  });
}

}  // namespace kavri::desktop::ssh
