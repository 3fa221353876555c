/*
 * Turns the pool's loosely typed answers into the usage snapshot, with a missing or wrongly typed
 * optional field becoming null or a default instead of an error. The snapshot first fetches a
 * usage token, reads the usage with it, then reads the account list and the active account with
 * the link. Without the first two it is unavailable; the last two only add the spend, the
 * autoswitch flag and the active key. The active key has the form claude_account_key gives, and it
 * is compared with the ids of the usage records.
 */
#include "kavri/server/qlix/usage.hpp"

#include "kavri/core/time/time.hpp"
#include "kavri/server/qlix/answer_fields.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::server::qlix {

using support::Json;

namespace {

// Shared by both window kinds, which differ in the spelling of two fields and in whether a model
// is reported.
Json map_window(const Json* record, std::string_view resets_key, std::string_view pace_delta_key, bool with_model) {
  if (!record || !record->is_object()) return nullptr;
  const auto utilization = number_member(*record, "utilization");
  // "utilization" must be a JSON number: the text "50" makes the whole window null.
  if (!utilization) return nullptr;
  std::optional<std::string> pace = present_text(*record, "pace");
  // An unknown pace is dropped on its own and the window stays. The comparison is exact, so "High"
  // becomes null.
  if (pace && *pace != "none" && *pace != "under" && *pace != "over" && *pace != "high") pace.reset();
  return Json{{"utilization", *utilization},
              {"resetsAt", text_or_null(present_text(*record, resets_key))},
              {"expected", number_or_null(number_member(*record, "expected"))},
              {"paceDelta", number_or_null(number_member(*record, pace_delta_key))},
              {"pace", text_or_null(pace)},
              {"model", with_model ? text_or_null(present_text(*record, "model")) : Json(nullptr)}};
}

std::string without_trailing_slash_text(std::string_view text) { return without_trailing_slashes(text); }

}  // namespace

Json map_claude_usage_window(const Json* record) { return map_window(record, "resets_at", "pace_delta", true); }

Json map_codex_usage_window(const Json* record) { return map_window(record, "resetsAt", "paceDelta", false); }

const Json* find_codex_window(const Json& list, std::string_view key, std::string_view older) {
  if (!list.is_array()) return nullptr;
  // The names form the outer loop, so the newer key wins wherever it stands: with "primary" first
  // and "five_hour" second, the second record is returned. The pointer refers into `list` and is
  // valid only while that lives unchanged.
  for (const std::string_view wanted : {key, older})
    for (const Json& element : list)
      if (present_text(element, "key") == wanted) return &element;
  return nullptr;
}

Json map_usage_windows(const Json& list) {
  return Json{{"fiveHour", map_codex_usage_window(find_codex_window(list, "five_hour", "primary"))},
              {"weekly", map_codex_usage_window(find_codex_window(list, "seven_day", "secondary"))}};
}

std::optional<Json> map_usage_account(const Json& record, const std::optional<std::string>& active_key) {
  const auto id = present_text(record, "id");
  if (!id) return std::nullopt;
  std::optional<std::string> plan;
  // A plan given as plain text is not an object and yields no plan.
  if (const Json* plan_record = object_member(record, "plan")) plan = present_text(*plan_record, "label");
  // With a key the record's own flag is ignored, so a record that says it is active can still come
  // out false.
  const bool active = active_key ? *id == *active_key : bool_member(record, "active").value_or(false);
  Json windows = {{"fiveHour", nullptr}, {"sevenDay", nullptr}, {"weeklyScoped", nullptr}};
  const Json* given = support::find_member(record, "windows");
  // Absent windows are read as an empty object; a value of another type, such as 7, skips the
  // mapping. Both end with three nulls.
  if (!given || given->is_object()) {
    static const Json kEmpty = Json::object();
    const Json& w = given ? *given : kEmpty;
    windows = {{"fiveHour", map_claude_usage_window(support::find_member(w, "five_hour"))},
               {"sevenDay", map_claude_usage_window(support::find_member(w, "seven_day"))},
               {"weeklyScoped", map_claude_usage_window(support::find_member(w, "weekly_scoped"))}};
  }
  return Json{{"id", *id},
              {"label", present_text(record, "label").value_or(*id)},
              {"plan", text_or_null(plan)},
              {"active", active},
              {"status", present_text(record, "status").value_or("unknown")},
              {"error", text_or_null(present_text(record, "error"))},
              {"fetchedAt", text_or_null(present_text(record, "fetched_at"))},
              {"windows", std::move(windows)}};
}

Json qlix_proxy_status(const QlixConfig& link, const QlixContext& context) {
  if (!link.proxy_token) return Json{{"source", nullptr}, {"status", "off"}};
  const std::string proxy = anthropic_proxy_url_of(link);
  const auto configured = context.env("ANTHROPIC_BASE_URL");
  // Bytes that are not UTF-8 never count as a match. Trailing slashes are cut on both sides, but
  // the rest is compared exactly, letter case included.
  const bool both = configured && support::process::is_valid_utf8(*configured) &&
                    without_trailing_slash_text(*configured) == without_trailing_slash_text(proxy);
  return Json{{"source", both ? "both" : "persistent"}, {"status", "on"}};
}

std::optional<std::string> claude_account_key(const Json& record) {
  const auto account = present_text(record, "accountUuid");
  if (!account) return std::nullopt;
  const auto org = present_text(record, "orgUuid");
  // "a" with "o" gives "a:o"; "a" alone gives "a".
  return org ? *account + ":" + *org : *account;
}

std::optional<QlixActiveAccount> read_active_account(const Json& active_answer, const Json* accounts_payload) {
  const Json* active = object_member(unwrapped_view(active_answer), "active");
  if (!active) return std::nullopt;
  const auto id = present_text(*active, "id");
  const auto label = present_text(*active, "label");
  // Both are required: a record with a key but no usable label gives no active account.
  if (!id || !label) return std::nullopt;
  std::optional<std::string> key = claude_account_key(*active);
  // The list is consulted only when the active record has no key of its own.
  if (!key && accounts_payload) {
    if (const Json* accounts = array_member(*accounts_payload, "accounts")) {
      for (const Json& element : *accounts) {
        if (present_text(element, "id") == id) {
          key = claude_account_key(element);
          // The first record with the id ends the search even when it has no key; the pool's id is
          // then used below.
          break;
        }
      }
    }
  }
  return QlixActiveAccount{key.value_or(*id), *label, present_text(*active, "tier")};
}

Json qlix_usage_snapshot(const QlixContext& context) {
  const auto link = context.load();
  if (!link) return qlix_unavailable_snapshot("state-missing");
  const auto usage_token = fetch_qlix_usage_token(*link, context.request_limit);
  if (!usage_token) return qlix_unavailable_snapshot("token-missing");
  // The usage request carries the fetched token, while the two account requests below go through
  // the link.
  const QlixAnswer usage = qlix_get(link->server, "/usage", *usage_token, context.request_limit);
  if (!usage) return qlix_unavailable_snapshot("token-missing");
  const QlixAnswer accounts = context.get(*link, "/accounts");
  const QlixAnswer active = context.get(*link, "/accounts/active");

  const Json& usage_payload = unwrapped_view(*usage);
  // May refer into `accounts`, so that answer has to outlive every use of the pointer.
  const Json* accounts_payload = accounts ? &unwrapped_view(*accounts) : nullptr;
  std::optional<std::string> active_key;
  if (active)
    if (auto account = read_active_account(*active, accounts_payload)) active_key = std::move(account->id);
  Json list = Json::array();
  if (const Json* records = array_member(usage_payload, "accounts"))
    for (const Json& record : *records)
      if (auto account = map_usage_account(record, active_key)) list.push_back(std::move(*account));
  static const Json kNone;
  // A null value stands in for a failed account list, so the readers find no fields and no
  // separate branch is needed.
  const Json& spend_from = accounts_payload ? *accounts_payload : kNone;
  Json snapshot = {{"version", 1},
                   {"status", "ready"},
                   {"server", link->server},
                   {"lifetimeSpendUsd", number_or_null(number_member(spend_from, "lifetimeSpendUsd"))},
                   {"autoswitch", nullptr},
                   {"proxy", qlix_proxy_status(*link, context)},
                   {"accounts", std::move(list)}};
  // Only a real boolean replaces the null; the text "true" leaves it.
  if (const auto autoswitch = bool_member(spend_from, "autoswitch")) snapshot["autoswitch"] = *autoswitch;
  snapshot["fetchedAt"] = core::now_iso();
  return snapshot;
}

}  // namespace kavri::server::qlix
