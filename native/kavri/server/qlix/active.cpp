#include "kavri/server/qlix/active.hpp"

#include <cmath>
#include <limits>

#include "kavri/server/qlix/answer_fields.hpp"
#include "kavri/server/qlix/usage.hpp"

namespace kavri::server::qlix {

using support::Json;

namespace {

// Plain decimal, never an exponent, the shortest text that reads back the same, no fraction when whole.
std::string plain_decimal(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e18)
    return std::to_string(static_cast<long long>(value));
  for (int digits = 1; digits <= 17; ++digits) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", digits, value);
    if (std::strtod(buf, nullptr) == value) {
      std::string text = buf;
      while (text.ends_with('0')) text.pop_back();
      if (text.ends_with('.')) text.pop_back();
      return text;
    }
  }
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.17f", value);
  return buf;
}

std::string codex_active_id(const Json& record) {
  if (const auto text = present_text(record, "id")) return *text;
  const Json* id = support::find_member(record, "id");
  if (id && id->is_number_integer()) {
    if (id->is_number_unsigned()) {
      const auto value = id->get<std::uint64_t>();
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::to_string(value);
      return "";
    }
    return std::to_string(id->get<std::int64_t>());
  }
  return "";
}

}  // namespace

Json map_codex_active(const Json& record) {
  std::string label;
  if (const auto text = present_text(record, "label")) label = *text;
  else if (const auto slot = number_member(record, "slot")) label = "Codex slot " + plain_decimal(*slot);
  else label = "Codex";
  static const Json kNoWindows = Json::array();
  const Json* windows = array_member(record, "windows");
  return Json{{"id", codex_active_id(record)},
              {"label", std::move(label)},
              {"plan", text_or_null(present_text(record, "plan"))},
              {"needsReauth", bool_member(record, "needsReauth").value_or(false)},
              {"windows", map_usage_windows(windows ? *windows : kNoWindows)}};
}

Json build_active_snapshot(const QlixConfig& link, const Json* active_answer, const Json* accounts_answer,
                           const QlixContext& context) {
  const Json* accounts_payload = accounts_answer ? &unwrapped_view(*accounts_answer) : nullptr;
  Json active = nullptr;
  if (active_answer)
    if (auto account = read_active_account(*active_answer, accounts_payload))
      active = Json{{"id", account->id}, {"label", account->label}, {"plan", text_or_null(account->plan)}};
  Json snapshot = {{"version", 1},
                   {"status", "ready"},
                   {"proxy", qlix_proxy_status(link, context)},
                   {"active", std::move(active)},
                   {"receivingDonation", false},
                   {"donor", nullptr},
                   {"timeTodaySeconds", nullptr},
                   {"liveSessions", nullptr},
                   {"liveMachines", nullptr},
                   {"codex", nullptr}};
  if (!active_answer) return snapshot;
  const Json& payload = unwrapped_view(*active_answer);
  if (!payload.is_object()) return snapshot;
  snapshot["receivingDonation"] = bool_member(payload, "receiving_donation").value_or(false);
  std::optional<std::string> donor;
  if (const Json* record = object_member(payload, "donor")) donor = present_text(*record, "username");
  if (!donor)
    if (const Json* record = object_member(payload, "active")) donor = present_text(*record, "donor_username");
  if (donor) snapshot["donor"] = Json{{"username", *donor}};
  snapshot["timeTodaySeconds"] = number_or_null(number_member(payload, "time_today_seconds"));
  snapshot["liveSessions"] = number_or_null(number_member(payload, "live_sessions"));
  snapshot["liveMachines"] = number_or_null(number_member(payload, "live_machines"));
  if (const Json* codex = object_member(payload, "codex")) {
    const Json* codex_active = object_member(*codex, "active");
    snapshot["codex"] = Json{{"accounts", number_member(*codex, "accounts").value_or(0.0)},
                             {"autoswitch", bool_member(*codex, "autoswitch").value_or(false)},
                             {"active", codex_active ? map_codex_active(*codex_active) : Json(nullptr)}};
  }
  return snapshot;
}

Json qlix_active_snapshot(const QlixContext& context) {
  const auto link = context.load();
  if (!link) return qlix_unavailable_snapshot("state-missing");
  const QlixAnswer active = context.get(*link, "/accounts/active");
  if (active) {
    if (const Json* versions = object_member(unwrapped_view(*active), "config_versions"))
      if (const Json* claude = support::find_member(*versions, "claude"))
        if (const auto version = non_negative_integer(*claude)) context.settings_check().check_settings_version_moved(*version);
  }
  const QlixAnswer accounts = context.get(*link, "/accounts");
  return build_active_snapshot(*link, active ? &*active : nullptr, accounts ? &*accounts : nullptr, context);
}

}  // namespace kavri::server::qlix
