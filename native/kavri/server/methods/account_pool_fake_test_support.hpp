// An account pool that records every operation it is asked for (its name, its arguments and whether it ran
// off the calling thread) and answers {"op": name}; one operation may be set to refuse or throw instead.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kavri/server/methods/account_pool_operations.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::methods::testing {

struct RecordedOperation {
  support::Json call;  // [name, arguments...]
  bool pooled = false;  // ran on another thread than the one that made the pool
};

class RecordingAccountPool : public AccountPoolOperations {
 public:
  // Runs instead of the plain answer for the operation named `name`.
  void set_outcome(std::string name, std::function<OperationResult()> outcome) {
    std::lock_guard lock(mutex_);
    special_name_ = std::move(name);
    special_ = std::move(outcome);
  }
  std::vector<RecordedOperation> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  OperationResult read_qlix_usage() const override { return hit({"read_qlix_usage"}); }
  OperationResult read_qlix_active() const override { return hit({"read_qlix_active"}); }
  OperationResult read_qlix_link_status() const override { return hit({"read_qlix_link_status"}); }
  OperationResult read_qlix_history(std::uint32_t days) const override { return hit({"read_qlix_history", days}); }
  OperationResult read_codex_pool() const override { return hit({"read_codex_pool"}); }
  OperationResult read_statusline_status() const override { return hit({"read_statusline_status"}); }
  OperationResult poll_codex_login(std::string login_id) const override { return hit({"poll_codex_login", login_id}); }
  OperationResult read_thread_accounts(std::vector<AccountLookupThread> threads) const override {
    support::Json list = support::Json::array();
    for (const AccountLookupThread& t : threads) {
      support::Json pin = nullptr;
      if (t.pinned_account) {
        pin = support::Json{{"accountId", t.pinned_account->account_id}};
        if (t.pinned_account->label) pin["label"] = *t.pinned_account->label;
      }
      list.push_back({t.thread_id, t.provider_session_id, pin, t.live});
    }
    return hit({"read_thread_accounts", list});
  }
  OperationResult activate_qlix_account(std::string account_id, bool reset) const override {
    return hit({"activate_qlix_account", account_id, reset});
  }
  OperationResult rename_qlix_account(std::string account_id, std::string label) const override {
    return hit({"rename_qlix_account", account_id, label});
  }
  OperationResult remove_qlix_account(std::string account_id) const override {
    return hit({"remove_qlix_account", account_id});
  }
  OperationResult set_qlix_autoswitch(bool enabled) const override { return hit({"set_qlix_autoswitch", enabled}); }
  OperationResult issue_qlix_usage_token(bool rotate) const override {
    return hit({"issue_qlix_usage_token", rotate});
  }
  OperationResult begin_claude_account_login() const override { return hit({"begin_claude_account_login"}); }
  OperationResult complete_qlix_account_login(std::string code, std::optional<std::string> label) const override {
    return hit({"complete_qlix_account_login", code, opt(label)});
  }
  OperationResult snapshot_local_claude_account(std::optional<std::string> label) const override {
    return hit({"snapshot_local_claude_account", opt(label)});
  }
  OperationResult link_qlix_machine(std::optional<std::string> token, std::optional<std::string> oauth,
                                    std::optional<std::string> server) const override {
    return hit({"link_qlix_machine", opt(token), opt(oauth), opt(server)});
  }
  OperationResult unlink_qlix_machine() const override { return hit({"unlink_qlix_machine"}); }
  OperationResult begin_qlix_oauth(std::string redirect_uri) const override {
    return hit({"begin_qlix_oauth", redirect_uri});
  }
  OperationResult poll_qlix_oauth(std::string state) const override { return hit({"poll_qlix_oauth", state}); }
  OperationResult read_qlix_presence_prefs() const override { return hit({"read_qlix_presence_prefs"}); }
  OperationResult set_qlix_presence_prefs(bool enabled) const override {
    return hit({"set_qlix_presence_prefs", enabled});
  }
  OperationResult change_codex_account(std::string account_id, bool remove) const override {
    return hit({"change_codex_account", account_id, remove});
  }
  OperationResult rename_codex_account(std::string account_id, std::string label) const override {
    return hit({"rename_codex_account", account_id, label});
  }
  OperationResult set_codex_autoswitch(bool enabled) const override { return hit({"set_codex_autoswitch", enabled}); }
  OperationResult import_codex_login(std::optional<std::string> label) const override {
    return hit({"import_codex_login", opt(label)});
  }
  OperationResult begin_codex_login(std::optional<std::string> label) const override {
    return hit({"begin_codex_login", opt(label)});
  }
  OperationResult install_statusline() const override { return hit({"install_statusline"}); }
  OperationResult remove_statusline() const override { return hit({"remove_statusline"}); }

 private:
  static support::Json opt(const std::optional<std::string>& text) {
    return text ? support::Json(*text) : support::Json(nullptr);
  }
  OperationResult hit(support::Json call) const {
    std::function<OperationResult()> special;
    const std::string name = call[0].get<std::string>();
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({call, std::this_thread::get_id() != owner_});
      if (special_name_ == name) special = special_;
    }
    if (special) return special();
    return support::Json{{"op", name}};
  }

  const std::thread::id owner_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  mutable std::vector<RecordedOperation> calls_;
  std::string special_name_;
  std::function<OperationResult()> special_;
};

}  // namespace kavri::server::methods::testing
