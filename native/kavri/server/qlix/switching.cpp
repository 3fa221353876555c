#include "kavri/server/qlix/switching.hpp"

#include <fstream>
#include <sstream>

#include "kavri/server/claude_config/claude_files.hpp"
#include "kavri/server/qlix/answer_fields.hpp"
#include "kavri/server/qlix/pool_calls.hpp"
#include "kavri/server/qlix/usage.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::server::qlix {

using support::Json;

namespace {

constexpr std::string_view kSwitchLogTarget = "kavri_server::qlix";
// A Claude write that lands between our read and our rename makes us start over; after this many rounds the
// file is left as Claude wrote it.
constexpr int kResetRounds = 3;

enum class ReadState : unsigned char { read, missing, failed };

struct FileText {
  ReadState state = ReadState::missing;
  std::string text;
  std::string error;
};

FileText read_text(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {ReadState::missing, {}, {}};
  auto text = support::read_file(path);
  if (!text) return {ReadState::failed, {}, text.error().message()};
  if (!support::process::is_valid_utf8(*text)) return {ReadState::failed, {}, "stream did not contain valid UTF-8"};
  return {ReadState::read, std::move(*text), {}};
}

}  // namespace

std::filesystem::path claude_json_path(const QlixContext& context) {
  if (auto dir = context.env("CLAUDE_CONFIG_DIR"); dir && !dir->empty()) return std::filesystem::path(*dir) / ".claude.json";
  for (const char* name : {"HOME", "USERPROFILE"})
    if (auto home = context.env(name)) return std::filesystem::path(*home) / ".claude.json";
  return std::filesystem::path(".") / ".claude.json";
}

std::optional<std::string> reset_claude_overage_cache(const std::filesystem::path& claude_json,
                                                      const std::string& organisation_id) {
  if (!claude_json.has_parent_path()) return std::string("no parent directory");
  // Every writer of Claude's files in this process holds the file's lock, so no two share the temporary name.
  auto lock = claude_config::lock_claude_file(claude_json);
  for (int round = 0; round < kResetRounds; ++round) {
    const FileText before = read_text(claude_json);
    if (before.state == ReadState::missing) return std::nullopt;
    if (before.state == ReadState::failed) return before.error;
    Json document;
    try {
      document = Json::parse(before.text);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    if (!document.is_object()) return std::nullopt;
    bool removed = document.erase("cachedExtraUsageDisabledReason") > 0;
    if (auto grants = document.find("overageCreditGrantCache"); grants != document.end() && grants->is_object())
      removed = grants->erase(organisation_id) > 0 || removed;
    if (!removed) return std::nullopt;
    const std::string compact = support::to_json_text(document);
    // Claude Code may have written the file meanwhile: its change wins over ours, so read again and redo.
    const FileText now = read_text(claude_json);
    if (now.state != ReadState::read || now.text != before.text) continue;
    if (auto failed = claude_config::replace_file_atomically(claude_json, compact)) {
      std::error_code ignored;
      std::filesystem::remove(claude_config::claude_temp_path(claude_json), ignored);
      return failed->system;
    }
    return std::nullopt;
  }
  return std::string(".claude.json kept changing; left it as it is");
}

std::optional<std::string> confirm_qlix_switch(const QlixContext& context, const QlixConfig& link,
                                               const std::string& account_id) {
  const QlixAnswer active_answer = context.get(link, "/accounts/active");
  const QlixAnswer accounts_answer = context.get(link, "/accounts");
  if (!active_answer) return std::nullopt;
  const Json* active = object_member(unwrapped_view(*active_answer), "active");
  if (!active) return std::nullopt;
  const auto active_id = present_text(*active, "id");
  if (!active_id) return std::nullopt;
  const Json* matched = nullptr;
  if (accounts_answer)
    if (const Json* accounts = array_member(unwrapped_view(*accounts_answer), "accounts"))
      for (const Json& element : *accounts)
        if (element.is_object() && present_text(element, "id") == active_id) {
          matched = &element;
          break;
        }
  std::optional<std::string> key = claude_account_key(*active);
  if (!key && matched) key = claude_account_key(*matched);
  if (account_id != *active_id && key != account_id) return std::nullopt;
  if (auto org = present_text(*active, "orgUuid")) return org;
  if (matched)
    if (auto org = present_text(*matched, "orgUuid")) return org;
  if (key)
    if (const auto colon = key->find(':'); colon != std::string::npos) return key->substr(colon + 1);
  return std::nullopt;
}

QlixOutcome activate_qlix_account(const QlixContext& context, const std::string& account_id, bool reset_overage_cache) {
  const auto link = context.load();
  if (!link) return std::unexpected(std::string(kStateMissing));
  const auto usage_token = fetch_qlix_usage_token(*link, context.request_limit);
  if (!usage_token) return std::unexpected(usage_token.error());
  const QlixAnswer activated =
      qlix_json_request("POST", link->server + "/usage/accounts/" + encode_path_segment(account_id) + "/activate",
                        *usage_token, std::nullopt, context.request_limit);
  if (!activated) return std::unexpected(activated.error());
  if (reset_overage_cache) {
    if (const auto organisation = confirm_qlix_switch(context, *link, account_id)) {
      if (auto failed = reset_claude_overage_cache(claude_json_path(context), *organisation))
        support::log::debug(kSwitchLogTarget, "could not reset the Claude overage cache", {{"error", *failed}});
    } else {
      support::log::debug(kSwitchLogTarget, "the switch was not confirmed by /accounts/active; left the overage cache alone",
                          {{"account", account_id}});
    }
  }
  return qlix_usage_snapshot(context);
}

}  // namespace kavri::server::qlix
