// The usage snapshot of the Claude side of the pool (qlix.getUsage, and the answer of every method that
// changes that side), and the readers other pool operations share: the usage window mappings, the proxy
// status, the active account and the Claude account key.
#pragma once

#include <optional>
#include <string>

#include "kavri/server/qlix/context.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::qlix {

struct QlixActiveAccount {
  std::string id;  // the Claude account key when the pool names one, else the pool's id
  std::string label;
  std::optional<std::string> plan;
  bool operator==(const QlixActiveAccount&) const = default;
};

// QlixUsageSnapshot: unavailable "state-missing" without a link, "token-missing" without a usage token or
// usage answer; else ready. Four requests one after the other (usage token, usage, accounts, active).
support::Json qlix_usage_snapshot(const QlixContext& context);

// QlixUsageWindow of a Claude window record, or null when it has no number "utilization".
support::Json map_claude_usage_window(const support::Json* record);
// The same for a Codex window record ("resetsAt", "paceDelta"; no model).
support::Json map_codex_usage_window(const support::Json* record);
// The first record whose "key" is `key`, else the first whose "key" is `older`.
const support::Json* find_codex_window(const support::Json& list, std::string_view key, std::string_view older);
// QlixCodexWindows {fiveHour, weekly} of a list of Codex window records (anything else: both null).
support::Json map_usage_windows(const support::Json& list);
// QlixAccount of a usage record, none without a present "id". With an active key only the record whose id
// is that key is active; without one the record's own flag decides.
std::optional<support::Json> map_usage_account(const support::Json& record, const std::optional<std::string>& active_key);
// QlixProxyStatus of the link: off without a proxy token; "both" when ANTHROPIC_BASE_URL names the same
// proxy (trailing slashes aside), else "persistent".
support::Json qlix_proxy_status(const QlixConfig& link, const QlixContext& context);
// The active Claude account of GET /accounts/active's answer (not yet unwrapped), its key looked up in
// the /accounts payload when the record has none.
std::optional<QlixActiveAccount> read_active_account(const support::Json& active_answer,
                                                     const support::Json* accounts_payload);
// "accountUuid", then ":" and "orgUuid" when present.
std::optional<std::string> claude_account_key(const support::Json& record);

}  // namespace kavri::server::qlix
