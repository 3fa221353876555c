#include "kavri/server/qlix/operations.hpp"

#include "kavri/server/qlix/active.hpp"
#include "kavri/server/qlix/claude_account_login.hpp"
#include "kavri/server/qlix/codex_login.hpp"
#include "kavri/server/qlix/codex_pool.hpp"
#include "kavri/server/qlix/link.hpp"
#include "kavri/server/qlix/pool_calls.hpp"
#include "kavri/server/qlix/switching.hpp"
#include "kavri/server/qlix/thread_accounts.hpp"
#include "kavri/server/qlix/usage.hpp"
#include "kavri/server/qlix/vorn_sign_in.hpp"

namespace kavri::server::qlix {

using methods::OperationError;
using methods::OperationResult;

namespace {

OperationResult result_of(QlixOutcome outcome) {
  if (!outcome) return std::unexpected(OperationError(std::move(outcome).error()));
  return std::move(*outcome);
}

}  // namespace

OperationResult QlixPoolOperations::read_qlix_usage() const { return qlix_usage_snapshot(context_); }

OperationResult QlixPoolOperations::read_qlix_active() const { return qlix_active_snapshot(context_); }

OperationResult QlixPoolOperations::read_qlix_link_status() const { return qlix_link_status(context_); }

OperationResult QlixPoolOperations::read_qlix_history(std::uint32_t days) const {
  return fetch_qlix_history(context_, days);
}

OperationResult QlixPoolOperations::activate_qlix_account(std::string account_id, bool reset_claude_overage_cache) const {
  return result_of(qlix::activate_qlix_account(context_, account_id, reset_claude_overage_cache));
}

OperationResult QlixPoolOperations::read_thread_accounts(std::vector<methods::AccountLookupThread> threads) const {
  return get_qlix_thread_accounts(context_, threads);
}

OperationResult QlixPoolOperations::rename_qlix_account(std::string account_id, std::string label) const {
  return result_of(qlix::rename_qlix_account(context_, account_id, label));
}

OperationResult QlixPoolOperations::remove_qlix_account(std::string account_id) const {
  return result_of(qlix::remove_qlix_account(context_, account_id));
}

OperationResult QlixPoolOperations::set_qlix_autoswitch(bool enabled) const {
  return result_of(qlix::set_qlix_autoswitch(context_, enabled));
}

OperationResult QlixPoolOperations::issue_qlix_usage_token(bool rotate) const {
  return result_of(qlix_usage_token(context_, rotate));
}

OperationResult QlixPoolOperations::link_qlix_machine(std::optional<std::string> token,
                                                      std::optional<std::string> oauth_access_token,
                                                      std::optional<std::string> server) const {
  return result_of(qlix_link_task(context_, std::move(oauth_access_token), std::move(token), std::move(server)));
}

OperationResult QlixPoolOperations::unlink_qlix_machine() const { return result_of(qlix_unlink_task(context_)); }

OperationResult QlixPoolOperations::read_qlix_presence_prefs() const {
  return result_of(get_qlix_presence_prefs(context_));
}

OperationResult QlixPoolOperations::set_qlix_presence_prefs(bool enabled) const {
  return result_of(qlix::set_qlix_presence_prefs(context_, enabled));
}

OperationResult QlixPoolOperations::begin_qlix_oauth(std::string redirect_uri) const {
  return qlix::begin_qlix_oauth(context_, redirect_uri);
}

OperationResult QlixPoolOperations::poll_qlix_oauth(std::string state) const { return qlix::poll_qlix_oauth(state); }

std::string QlixPoolOperations::complete_qlix_oauth(std::string_view state, std::optional<std::string> code,
                                                    std::optional<std::string> error) const {
  return qlix::complete_qlix_oauth(context_, state, std::move(code), std::move(error));
}

OperationResult QlixPoolOperations::begin_claude_account_login() const {
  return result_of(qlix::begin_claude_account_login(context_));
}

OperationResult QlixPoolOperations::complete_qlix_account_login(std::string code, std::optional<std::string> label) const {
  return result_of(complete_claude_account_login(context_, code, label));
}

OperationResult QlixPoolOperations::snapshot_local_claude_account(std::optional<std::string> label) const {
  return result_of(qlix::snapshot_local_claude_account(context_, label));
}

OperationResult QlixPoolOperations::read_codex_pool() const { return get_codex_pool(context_); }

OperationResult QlixPoolOperations::change_codex_account(std::string account_id, bool remove) const {
  if (remove) return result_of(remove_codex_account(context_, account_id));
  return result_of(activate_codex_account(context_, account_id));
}

OperationResult QlixPoolOperations::rename_codex_account(std::string account_id, std::string label) const {
  return result_of(qlix::rename_codex_account(context_, account_id, label));
}

OperationResult QlixPoolOperations::set_codex_autoswitch(bool enabled) const {
  return result_of(qlix::set_codex_autoswitch(context_, enabled));
}

// ---- Codex sign-in and import ----

namespace {

CodexLogins& logins_of(const QlixContext& context) {
  return context.codex_logins ? *context.codex_logins : process_codex_logins();
}

}  // namespace

OperationResult QlixPoolOperations::begin_codex_login(std::optional<std::string> label) const {
  return result_of(logins_of(context_).begin(context_, label));
}

OperationResult QlixPoolOperations::poll_codex_login(std::string login_id) const {
  return logins_of(context_).poll(login_id);
}

OperationResult QlixPoolOperations::import_codex_login(std::optional<std::string> label) const {
  return result_of(qlix::import_codex_login(context_, label));
}

std::shared_ptr<const methods::AccountPoolOperations> make_qlix_pool_operations() {
  return std::make_shared<const QlixPoolOperations>();
}

}  // namespace kavri::server::qlix
