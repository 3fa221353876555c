#include "kavri/server/qlix/pool_calls.hpp"

#include <algorithm>

#include "kavri/core/time/time.hpp"
#include "kavri/server/qlix/answer_fields.hpp"
#include "kavri/server/qlix/usage.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::qlix {

using support::Json;

namespace {

std::unexpected<std::string> state_missing() { return std::unexpected(std::string(kStateMissing)); }

std::string no_account(const std::string& account_id) { return "no QLIX account " + account_id; }

// The preference an answer carries, when it carries one.
std::optional<bool> answered_enabled(const Json& answer) { return bool_member(unwrapped_view(answer), "enabled"); }

}  // namespace

QlixOutcome qlix_usage_token(const QlixContext& context, bool rotate) {
  const auto link = context.load();
  if (!link) return state_missing();
  const QlixAnswer answer = context.request(rotate ? "POST" : "GET", *link, "/usage-token");
  if (!answer) return std::unexpected(answer.error());
  const Json& payload = unwrapped_view(*answer);
  return Json{{"usageToken", text_or_null(present_text(payload, "usage_token"))},
              {"baseUrl", present_text(payload, "base_url").value_or(link->server)},
              {"endpoint", text_or_null(present_text(payload, "endpoint"))}};
}

std::expected<std::string, std::string> resolve_qlix_account_id(const QlixContext& context, const QlixConfig& link,
                                                                const std::string& account_id) {
  const QlixAnswer answer = context.get(link, "/accounts");
  if (!answer) return std::unexpected(answer.error());
  const Json* accounts = array_member(unwrapped_view(*answer), "accounts");
  if (!accounts || accounts->empty()) return std::unexpected(no_account(account_id));
  for (const Json& element : *accounts) {
    const bool matches = claude_account_key(element) == account_id || present_text(element, "id") == account_id;
    if (!matches) continue;
    if (auto id = present_text(element, "id")) return std::move(*id);
    return std::unexpected(no_account(account_id));
  }
  return std::unexpected(no_account(account_id));
}

QlixOutcome rename_qlix_account(const QlixContext& context, const std::string& account_id, const std::string& label) {
  const auto link = context.load();
  if (!link) return state_missing();
  const auto id = resolve_qlix_account_id(context, *link, account_id);
  if (!id) return std::unexpected(id.error());
  const Json body = {{"label", std::string(support::trim_unicode_white_space(label))}};
  if (auto sent = context.request("PATCH", *link, "/accounts/" + encode_path_segment(*id), body); !sent)
    return std::unexpected(sent.error());
  return qlix_usage_snapshot(context);
}

QlixOutcome remove_qlix_account(const QlixContext& context, const std::string& account_id) {
  const auto link = context.load();
  if (!link) return state_missing();
  const auto id = resolve_qlix_account_id(context, *link, account_id);
  if (!id) return std::unexpected(id.error());
  if (auto sent = context.request("DELETE", *link, "/accounts/" + encode_path_segment(*id)); !sent)
    return std::unexpected(sent.error());
  return qlix_usage_snapshot(context);
}

QlixOutcome set_qlix_autoswitch(const QlixContext& context, bool enabled) {
  const auto link = context.load();
  if (!link) return state_missing();
  if (auto sent = context.request("POST", *link, "/accounts/autoswitch", Json{{"enabled", enabled}}); !sent)
    return std::unexpected(sent.error());
  return qlix_usage_snapshot(context);
}

std::uint32_t clamped_history_days(std::uint32_t days) { return std::clamp<std::uint32_t>(days, 7, 90); }

Json fetch_qlix_history(const QlixContext& context, std::uint32_t days) {
  const std::uint32_t sent_days = clamped_history_days(days);
  const auto link = context.load();
  if (!link) return qlix_unavailable_snapshot(kStateMissing);
  const QlixAnswer answer = context.get(*link, "/history?days=" + std::to_string(sent_days));
  if (!answer) return qlix_unavailable_snapshot(answer.error());
  const Json& payload = unwrapped_view(*answer);
  Json snapshot = {{"version", 1}, {"status", "ready"}, {"server", link->server}};
  snapshot["fetchedAt"] = present_text(payload, "fetchedAt").value_or(core::now_iso());
  for (const char* key : {"days", "models", "sessions", "tools", "machines"}) {
    const Json* part = array_member(payload, key);
    snapshot[key] = part ? *part : Json::array();
  }
  for (const char* key : {"totals", "time", "spend"}) {
    const Json* part = object_member(payload, key);
    snapshot[key] = part ? *part : Json::object();
  }
  return snapshot;
}

QlixOutcome get_qlix_presence_prefs(const QlixContext& context) {
  const auto link = context.load();
  if (!link) return state_missing();
  const QlixAnswer answer = context.get(*link, "/presence/prefs");
  if (!answer) return std::unexpected(answer.error());
  return Json{{"enabled", answered_enabled(*answer).value_or(false)}};
}

QlixOutcome set_qlix_presence_prefs(const QlixContext& context, bool enabled) {
  const auto link = context.load();
  if (!link) return state_missing();
  const QlixAnswer answer = context.request("PUT", *link, "/presence/prefs", Json{{"enabled", enabled}});
  if (!answer) return std::unexpected(answer.error());
  return Json{{"enabled", answered_enabled(*answer).value_or(enabled)}};
}

}  // namespace kavri::server::qlix
