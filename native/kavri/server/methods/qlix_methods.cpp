#include "kavri/server/methods/qlix_methods.hpp"

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/methods/account_pool_operations.hpp"
#include "kavri/server/methods/method_errors.hpp"
#include "kavri/server/methods/operation_calls.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/server/qlix/link.hpp"

namespace kavri::server::methods {

namespace asio = boost::asio;
using support::Json;

namespace {

using Ops = std::shared_ptr<const AccountPoolOperations>;

// How a row's operation runs. Every mode answers an operation's refusal text as `rejected`.
enum class RunMode : unsigned char {
  task,         // on the blocking pool, joined directly
  runner,       // through the blocking method runner
  inline_call,  // on the calling task: the operation does not block
};

struct PreparedCall {
  RunMode mode;
  OperationJob job;
};

using Prepared = ParamResult<PreparedCall>;
// Reads and checks the parameters and binds them into the job; nothing runs yet.
using PrepareRow = Prepared (*)(const AppState& state, const Json& params, const Ops& ops);

PreparedCall task(OperationJob job) { return {RunMode::task, std::move(job)}; }
PreparedCall runner(OperationJob job) { return {RunMode::runner, std::move(job)}; }

std::optional<std::string> owned(std::optional<std::string_view> text) { return to_owned_opt(text); }

const std::unordered_map<std::string_view, PrepareRow>& qlix_rows() {
  static const std::unordered_map<std::string_view, PrepareRow> rows = {
      // ---- reads ----
      {"qlix.getUsage", [](const AppState&, const Json&, const Ops& ops) -> Prepared {
         return task([ops] { return ops->read_qlix_usage(); });
       }},
      {"qlix.getActive", [](const AppState&, const Json&, const Ops& ops) -> Prepared {
         return task([ops] { return ops->read_qlix_active(); });
       }},
      {"qlix.getLink", [](const AppState&, const Json&, const Ops& ops) -> Prepared {
         return task([ops] { return ops->read_qlix_link_status(); });
       }},
      {"qlix.getHistory", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         const auto days = static_cast<std::uint32_t>(
             std::min<std::uint64_t>(optional_count_param(params, "days", 30), std::numeric_limits<std::uint32_t>::max()));
         return task([ops, days] { return ops->read_qlix_history(days); });
       }},
      {"qlix.getCodexPool", [](const AppState&, const Json&, const Ops& ops) -> Prepared {
         return task([ops] { return ops->read_codex_pool(); });
       }},
      {"qlix.getStatusline", [](const AppState&, const Json&, const Ops& ops) -> Prepared {
         return task([ops] { return ops->read_statusline_status(); });
       }},
      {"qlix.pollCodexLogin", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         auto login_id = require_str_param(params, "loginId");
         if (!login_id) return std::unexpected(login_id.error());
         return task([ops, id = std::string(*login_id)] { return ops->poll_codex_login(id); });
       }},
      // ---- Claude accounts ----
      {"qlix.activateAccount", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         auto account_id = require_str_param(params, "accountId");
         if (!account_id) return std::unexpected(account_id.error());
         const bool reset = optional_bool_param(params, "resetClaudeOverageCache");
         return task([ops, id = std::string(*account_id), reset] { return ops->activate_qlix_account(id, reset); });
       }},
      {"qlix.renameAccount", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         auto account_id = require_str_param(params, "accountId");
         if (!account_id) return std::unexpected(account_id.error());
         auto label = require_str_param(params, "label");
         if (!label) return std::unexpected(label.error());
         return runner([ops, id = std::string(*account_id), label = std::string(*label)] {
           return ops->rename_qlix_account(id, label);
         });
       }},
      {"qlix.removeAccount", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         auto account_id = require_str_param(params, "accountId");
         if (!account_id) return std::unexpected(account_id.error());
         return runner([ops, id = std::string(*account_id)] { return ops->remove_qlix_account(id); });
       }},
      {"qlix.setAutoswitch", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         const bool enabled = optional_bool_param(params, "enabled");
         return runner([ops, enabled] { return ops->set_qlix_autoswitch(enabled); });
       }},
      {"qlix.getUsageToken", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         const bool rotate = optional_bool_param(params, "rotate");
         return runner([ops, rotate] { return ops->issue_qlix_usage_token(rotate); });
       }},
      {"qlix.beginAccountLogin", [](const AppState&, const Json&, const Ops& ops) -> Prepared {
         return runner([ops] { return ops->begin_claude_account_login(); });
       }},
      {"qlix.completeAccountLogin", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         auto code = require_str_param(params, "code");
         if (!code) return std::unexpected(code.error());
         return runner([ops, code = std::string(*code), label = owned(optional_str_param(params, "label"))] {
           return ops->complete_qlix_account_login(code, label);
         });
       }},
      {"qlix.snapshotLocalAccount", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         return runner([ops, label = owned(optional_str_param(params, "label"))] {
           return ops->snapshot_local_claude_account(label);
         });
       }},
      // ---- the machine's link ----
      {"qlix.link", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         auto token = owned(optional_trimmed_str_param(params, "token"));
         auto oauth_access_token = owned(optional_trimmed_str_param(params, "oauthAccessToken"));
         if (!token && !oauth_access_token)
           return std::unexpected(rpc_error(RpcErrorCode::invalid_params, "pass token or oauthAccessToken"));
         // The master token travels to the chosen server; the sign-in's answered server is checked when it comes.
         const bool imports = !oauth_access_token && token == qlix::kImportToken;
         if (auto given = optional_trimmed_str_param(params, "server"); given && !imports &&
                                                                        !qlix::qlix_server_allowed(*given))
           return std::unexpected(rpc_error(RpcErrorCode::invalid_params, std::string(qlix::kServerMustUseHttps)));
         return runner([ops, token = std::move(token), oauth_access_token = std::move(oauth_access_token),
                        server = owned(optional_str_param(params, "server"))] {
           return ops->link_qlix_machine(token, oauth_access_token, server);
         });
       }},
      {"qlix.unlink", [](const AppState&, const Json&, const Ops& ops) -> Prepared {
         return runner([ops] { return ops->unlink_qlix_machine(); });
       }},
      {"qlix.beginOAuth", [](const AppState& state, const Json&, const Ops& ops) -> Prepared {
         // The browser comes back to this server's own page, so only a listener on this machine will do,
         // whoever the caller is.
         auto port = require_local_desktop_server(state.listen_addr.get());
         if (!port) return std::unexpected(port.error());
         return runner([ops, redirect = qlix_oauth_redirect_uri(*port)] { return ops->begin_qlix_oauth(redirect); });
       }},
      {"qlix.pollOAuth", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         auto sign_in = require_str_param(params, "state");
         if (!sign_in) return std::unexpected(sign_in.error());
         return PreparedCall{RunMode::inline_call,
                             [ops, sign_in = std::string(*sign_in)] { return ops->poll_qlix_oauth(sign_in); }};
       }},
      // ---- presence ----
      {"qlix.getPresencePrefs", [](const AppState&, const Json&, const Ops& ops) -> Prepared {
         return runner([ops] { return ops->read_qlix_presence_prefs(); });
       }},
      {"qlix.setPresencePrefs", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         auto enabled = require_bool_enabled(params);
         if (!enabled) return std::unexpected(enabled.error());
         return runner([ops, enabled = *enabled] { return ops->set_qlix_presence_prefs(enabled); });
       }},
      // ---- Codex accounts ----
      {"qlix.activateCodexAccount", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         auto account_id = require_str_param(params, "accountId");
         if (!account_id) return std::unexpected(account_id.error());
         return runner([ops, id = std::string(*account_id)] { return ops->change_codex_account(id, false); });
       }},
      {"qlix.removeCodexAccount", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         auto account_id = require_str_param(params, "accountId");
         if (!account_id) return std::unexpected(account_id.error());
         return runner([ops, id = std::string(*account_id)] { return ops->change_codex_account(id, true); });
       }},
      {"qlix.renameCodexAccount", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         auto account_id = require_str_param(params, "accountId");
         if (!account_id) return std::unexpected(account_id.error());
         auto label = require_str_param(params, "label");
         if (!label) return std::unexpected(label.error());
         // not blank, so the trimmed form is there
         auto trimmed = optional_trimmed_str_param(params, "label");
         return runner([ops, id = std::string(*account_id), label = std::string(trimmed.value_or(*label))] {
           return ops->rename_codex_account(id, label);
         });
       }},
      {"qlix.setCodexAutoswitch", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         auto enabled = require_bool_enabled(params);
         if (!enabled) return std::unexpected(enabled.error());
         return runner([ops, enabled = *enabled] { return ops->set_codex_autoswitch(enabled); });
       }},
      {"qlix.importCodexLogin", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         return runner([ops, label = owned(optional_str_param(params, "label"))] { return ops->import_codex_login(label); });
       }},
      {"qlix.beginCodexLogin", [](const AppState&, const Json& params, const Ops& ops) -> Prepared {
         return runner([ops, label = owned(optional_str_param(params, "label"))] { return ops->begin_codex_login(label); });
       }},
      // ---- the Claude status line ----
      {"qlix.installStatusline", [](const AppState&, const Json&, const Ops& ops) -> Prepared {
         return runner([ops] { return ops->install_statusline(); });
       }},
      {"qlix.removeStatusline", [](const AppState&, const Json&, const Ops& ops) -> Prepared {
         return runner([ops] { return ops->remove_statusline(); });
       }},
  };
  return rows;
}

Ops account_pool_of(const AppState& state) {
  static const Ops defaults = std::make_shared<const AccountPoolOperations>();
  const auto hooks = method_hooks_of(state);
  return hooks->account_pool ? hooks->account_pool : defaults;
}

}  // namespace

std::string qlix_oauth_redirect_uri(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/qlix/oauth/callback";
}

asio::awaitable<MethodResult> handle_qlix_method(std::shared_ptr<AppState> state, std::string method, Json params,
                                                 IsoClock clock) {
  Ops ops = account_pool_of(*state);
  if (method == "qlix.getThreadAccounts") {
    auto collecting = collect_account_lookup_threads(state, std::move(clock));
    std::vector<AccountLookupThread> threads = co_await std::move(collecting);
    auto running = run_operation_task(std::move(method), [ops, threads = std::move(threads)]() mutable {
      return ops->read_thread_accounts(std::move(threads));
    });
    co_return co_await std::move(running);
  }
  const auto& rows = qlix_rows();
  const auto row = rows.find(method);
  if (row == rows.end())
    co_return std::unexpected(rpc_error(RpcErrorCode::unknown_method, "unknown method " + method));
  Prepared prepared = row->second(*state, params, ops);
  if (!prepared) co_return std::unexpected(std::move(prepared).error());
  switch (prepared->mode) {
    case RunMode::inline_call:
      try {
        co_return answer_operation(method, prepared->job());
      } catch (...) {
        co_return std::unexpected(internal_rpc_error(std::current_exception()));
      }
    case RunMode::task: {
      auto running = run_operation_task(std::move(method), std::move(prepared->job));
      co_return co_await std::move(running);
    }
    case RunMode::runner: {
      auto running = run_operation_runner(std::move(method), std::move(prepared->job));
      co_return co_await std::move(running);
    }
  }
  co_return std::unexpected(rpc_error(RpcErrorCode::internal, "unhandled run mode"));
}

void add_qlix_hook(MethodHooks& hooks) {
  hooks.qlix_method = [](std::shared_ptr<AppState> state, std::string method,
                         Json params) -> asio::awaitable<MethodResult> {
    auto handling = handle_qlix_method(std::move(state), std::move(method), std::move(params));
    co_return co_await std::move(handling);
  };
}

}  // namespace kavri::server::methods
