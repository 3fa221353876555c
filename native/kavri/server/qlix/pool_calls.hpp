// The small pool methods: the usage token, renaming, removing and auto-switching Claude accounts, the usage
// history and the presence preference. Each loads the link afresh; without one the changes and the token fail
// with "state-missing" and the history answers its unavailable snapshot.
#pragma once

#include <cstdint>
#include <string>

#include "kavri/server/qlix/context.hpp"
#include "kavri/server/qlix/link.hpp"

namespace kavri::server::qlix {

inline constexpr std::string_view kStateMissing = "state-missing";

// QlixUsageTokenResult: GET /usage-token, or POST (a rotation) when `rotate`.
QlixOutcome qlix_usage_token(const QlixContext& context, bool rotate);

// The pool's own id of an account the interface names by that id or by its Claude account key.
std::expected<std::string, std::string> resolve_qlix_account_id(const QlixContext& context, const QlixConfig& link,
                                                                const std::string& account_id);
// Each answers the usage snapshot read after the change.
QlixOutcome rename_qlix_account(const QlixContext& context, const std::string& account_id, const std::string& label);
QlixOutcome remove_qlix_account(const QlixContext& context, const std::string& account_id);
QlixOutcome set_qlix_autoswitch(const QlixContext& context, bool enabled);

// `days` clamped to 7..90.
std::uint32_t clamped_history_days(std::uint32_t days);
// QlixHistorySnapshot; never fails.
support::Json fetch_qlix_history(const QlixContext& context, std::uint32_t days);

// QlixPresencePrefs
QlixOutcome get_qlix_presence_prefs(const QlixContext& context);
QlixOutcome set_qlix_presence_prefs(const QlixContext& context, bool enabled);

}  // namespace kavri::server::qlix
