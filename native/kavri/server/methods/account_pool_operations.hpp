// The account-pool client's operations as the server's methods and pages call them, with the status-line
// operations of the Claude configuration tooling that the pool's methods also serve. The client fills them
// in; until it does, each operation answers that this server does not run it (the sign-in page's
// `complete_qlix_oauth` answers as a server without an account pool would).
//
// Every operation but `poll_qlix_oauth` blocks (files in the home and state folders, child programs, the
// account service over blocking HTTP) and is run on the blocking pool. Each answers the wire record its
// method answers, in JSON form. The reads (`read_*`, `poll_codex_login`) report a missing link or an
// unreachable service inside that record, not as an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/server/methods/operation_result.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::methods {

inline constexpr std::string_view kSignInNotStarted =
    "This sign-in was not started by KavriCode, or it expired. Start it again from KavriCode.";

// A thread whose stored Claude session the account service is asked about.
struct AccountLookupThread {
  std::string thread_id;
  std::string provider_session_id;
  std::optional<contracts::QlixThreadAccount> pinned_account;  // the thread's pin, none when it follows the pool
  bool live = false;  // its session is starting, running or ready
  bool operator==(const AccountLookupThread&) const = default;
};

class AccountPoolOperations {
 public:
  virtual ~AccountPoolOperations() = default;

  // ---- reads ----
  // QlixUsageSnapshot
  virtual OperationResult read_qlix_usage() const { return not_provided(); }
  // QlixActiveSnapshot
  virtual OperationResult read_qlix_active() const { return not_provided(); }
  // QlixLinkStatus
  virtual OperationResult read_qlix_link_status() const { return not_provided(); }
  // QlixHistorySnapshot of the last `days` days
  virtual OperationResult read_qlix_history(std::uint32_t days) const {
    (void)days;
    return not_provided();
  }
  // QlixCodexPool
  virtual OperationResult read_codex_pool() const { return not_provided(); }
  // QlixStatuslineStatus (the defaults are the Claude configuration tooling's, claude_config/statusline.hpp)
  virtual OperationResult read_statusline_status() const;
  // QlixCodexLoginPoll
  virtual OperationResult poll_codex_login(std::string login_id) const {
    (void)login_id;
    return not_provided();
  }
  // QlixThreadAccountsSnapshot: which pooled account serves each thread's session.
  virtual OperationResult read_thread_accounts(std::vector<AccountLookupThread> threads) const {
    (void)threads;
    return not_provided();
  }

  // ---- Claude accounts (QlixUsageSnapshot unless said otherwise) ----
  // Or an error text.
  virtual OperationResult activate_qlix_account(std::string account_id, bool reset_claude_overage_cache) const {
    (void)account_id;
    (void)reset_claude_overage_cache;
    return not_provided();
  }
  virtual OperationResult rename_qlix_account(std::string account_id, std::string label) const {
    (void)account_id;
    (void)label;
    return not_provided();
  }
  virtual OperationResult remove_qlix_account(std::string account_id) const {
    (void)account_id;
    return not_provided();
  }
  virtual OperationResult set_qlix_autoswitch(bool enabled) const {
    (void)enabled;
    return not_provided();
  }
  // QlixUsageTokenResult, or the text "state-missing" when this machine has no account-service link.
  virtual OperationResult issue_qlix_usage_token(bool rotate) const {
    (void)rotate;
    return not_provided();
  }
  // QlixAccountLoginBegin
  virtual OperationResult begin_claude_account_login() const { return not_provided(); }
  virtual OperationResult complete_qlix_account_login(std::string code, std::optional<std::string> label) const {
    (void)code;
    (void)label;
    return not_provided();
  }
  virtual OperationResult snapshot_local_claude_account(std::optional<std::string> label) const {
    (void)label;
    return not_provided();
  }

  // ---- the machine's link (QlixLinkStatus) ----
  // At least one of `token` and `oauth_access_token`, both trimmed and not blank.
  virtual OperationResult link_qlix_machine(std::optional<std::string> token,
                                            std::optional<std::string> oauth_access_token,
                                            std::optional<std::string> server) const {
    (void)token;
    (void)oauth_access_token;
    (void)server;
    return not_provided();
  }
  virtual OperationResult unlink_qlix_machine() const { return not_provided(); }
  // QlixOAuthBegin for a browser sign-in that returns to `redirect_uri` (the server's callback page).
  virtual OperationResult begin_qlix_oauth(std::string redirect_uri) const {
    (void)redirect_uri;
    return not_provided();
  }
  // QlixOAuthPollResult. Does not block: it reads what the sign-in under `state` has reached.
  virtual OperationResult poll_qlix_oauth(std::string state) const {
    (void)state;
    return not_provided();
  }
  // Finishes the browser sign-in kept under `state` with what the service sent back (`code` or `error`) and
  // answers the message the sign-in page shows. A `state` that was already completed answers the message
  // recorded then, without a second request to the service (a reload of the page must not overwrite a
  // stored sign-in with the failure of a repeated exchange); one that matches no pending sign-in answers
  // kSignInNotStarted.
  virtual std::string complete_qlix_oauth(std::string_view state, std::optional<std::string> code,
                                          std::optional<std::string> error) const {
    (void)state;
    (void)code;
    (void)error;
    return std::string(kSignInNotStarted);
  }

  // ---- presence (QlixPresencePrefs) ----
  virtual OperationResult read_qlix_presence_prefs() const { return not_provided(); }
  virtual OperationResult set_qlix_presence_prefs(bool enabled) const {
    (void)enabled;
    return not_provided();
  }

  // ---- Codex accounts (QlixCodexPool unless said otherwise) ----
  // Makes the account the active one, or removes it when `remove`.
  virtual OperationResult change_codex_account(std::string account_id, bool remove) const {
    (void)account_id;
    (void)remove;
    return not_provided();
  }
  // `label` comes trimmed.
  virtual OperationResult rename_codex_account(std::string account_id, std::string label) const {
    (void)account_id;
    (void)label;
    return not_provided();
  }
  virtual OperationResult set_codex_autoswitch(bool enabled) const {
    (void)enabled;
    return not_provided();
  }
  virtual OperationResult import_codex_login(std::optional<std::string> label) const {
    (void)label;
    return not_provided();
  }
  // QlixCodexLoginBegin
  virtual OperationResult begin_codex_login(std::optional<std::string> label) const {
    (void)label;
    return not_provided();
  }

  // ---- the Claude status line (QlixStatuslineStatus) ----
  virtual OperationResult install_statusline() const;
  virtual OperationResult remove_statusline() const;

 protected:
  static OperationResult not_provided() { return std::unexpected(OperationError::unsupported()); }
};

}  // namespace kavri::server::methods
