// Switching the pool's active Claude account (qlix.activateAccount): the pool switches at its proxy, so the
// Claude tool never refreshes the overage verdict it cached in `.claude.json` for the account it last signed
// in as. After a switch the pool confirms, that verdict is removed so the tool evaluates the new account.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "kavri/server/qlix/context.hpp"
#include "kavri/server/qlix/link.hpp"

namespace kavri::server::qlix {

// `.claude.json` in CLAUDE_CONFIG_DIR when that is set and not empty, else in HOME, USERPROFILE or ".".
std::filesystem::path claude_json_path(const QlixContext& context);

// Asks the pool (with the usage token) to make the account active, resets the cached verdict when asked and
// confirmed, and answers the usage snapshot read afterwards.
QlixOutcome activate_qlix_account(const QlixContext& context, const std::string& account_id, bool reset_overage_cache);

// The organisation id of the account the pool now serves, when that is `account_id` (by pool id or Claude
// account key). Two requests; never fails.
std::optional<std::string> confirm_qlix_switch(const QlixContext& context, const QlixConfig& link,
                                               const std::string& account_id);

// Removes "cachedExtraUsageDisabledReason" and the organisation's member of "overageCreditGrantCache" from
// `.claude.json`, rewritten compact with sorted keys only when something was removed; a missing file or a
// value that is not an object is left alone. The error text of a failed read, parse or write.
std::optional<std::string> reset_claude_overage_cache(const std::filesystem::path& claude_json,
                                                      const std::string& organisation_id);

}  // namespace kavri::server::qlix
