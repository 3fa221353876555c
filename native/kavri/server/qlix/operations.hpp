// The account pool client as the server's methods reach it: the link, the usage and active snapshots, the
// usage token, history, account management, the presence preference, the sign-ins and the Codex pool. Each call loads the link afresh.
#pragma once

#include <memory>

#include "kavri/server/methods/account_pool_operations.hpp"
#include "kavri/server/qlix/context.hpp"

namespace kavri::server::qlix {

class QlixPoolOperations : public methods::AccountPoolOperations {
 public:
  explicit QlixPoolOperations(QlixContext context = {}) : context_(std::move(context)) {}

  methods::OperationResult read_qlix_usage() const override;
  methods::OperationResult read_qlix_active() const override;
  methods::OperationResult read_qlix_link_status() const override;
  methods::OperationResult read_qlix_history(std::uint32_t days) const override;
  methods::OperationResult read_thread_accounts(std::vector<methods::AccountLookupThread> threads) const override;
  methods::OperationResult activate_qlix_account(std::string account_id, bool reset_claude_overage_cache) const override;
  methods::OperationResult rename_qlix_account(std::string account_id, std::string label) const override;
  methods::OperationResult remove_qlix_account(std::string account_id) const override;
  methods::OperationResult set_qlix_autoswitch(bool enabled) const override;
  methods::OperationResult issue_qlix_usage_token(bool rotate) const override;
  methods::OperationResult link_qlix_machine(std::optional<std::string> token,
                                             std::optional<std::string> oauth_access_token,
                                             std::optional<std::string> server) const override;
  methods::OperationResult unlink_qlix_machine() const override;
  methods::OperationResult read_qlix_presence_prefs() const override;
  methods::OperationResult set_qlix_presence_prefs(bool enabled) const override;
  // the browser sign-in that links, and adding Claude accounts
  methods::OperationResult begin_qlix_oauth(std::string redirect_uri) const override;
  methods::OperationResult poll_qlix_oauth(std::string state) const override;
  std::string complete_qlix_oauth(std::string_view state, std::optional<std::string> code,
                                  std::optional<std::string> error) const override;
  methods::OperationResult begin_claude_account_login() const override;
  methods::OperationResult complete_qlix_account_login(std::string code, std::optional<std::string> label) const override;
  methods::OperationResult snapshot_local_claude_account(std::optional<std::string> label) const override;
  methods::OperationResult read_codex_pool() const override;
  methods::OperationResult change_codex_account(std::string account_id, bool remove) const override;
  methods::OperationResult rename_codex_account(std::string account_id, std::string label) const override;
  methods::OperationResult set_codex_autoswitch(bool enabled) const override;
  // Codex sign-in and import
  methods::OperationResult begin_codex_login(std::optional<std::string> label) const override;
  methods::OperationResult poll_codex_login(std::string login_id) const override;
  methods::OperationResult import_codex_login(std::optional<std::string> label) const override;

  const QlixContext& context() const { return context_; }

 private:
  QlixContext context_;
};

// The operations a server starts with: the process's state directory, home and environment.
std::shared_ptr<const methods::AccountPoolOperations> make_qlix_pool_operations();

}  // namespace kavri::server::qlix
