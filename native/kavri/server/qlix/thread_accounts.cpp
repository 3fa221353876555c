/*
 * Builds a map from thread id to account by asking the pool about the candidates' sessions and
 * then choosing one source for each thread. The session lookup must succeed; the two account
 * requests after it only improve the result, so their failure costs key translation or the active
 * account. A pin beats a fresh serving record, which beats the active account, and a thread with
 * none of these is left out of the map.
 */
#include "kavri/server/qlix/thread_accounts.hpp"

#include <cmath>
#include <map>

#include "kavri/core/time/time.hpp"
#include "kavri/server/qlix/answer_fields.hpp"
#include "kavri/server/qlix/usage.hpp"

namespace kavri::server::qlix {

using support::Json;

namespace {

// The first `count` Unicode scalar values of UTF-8 text (a stray byte counts as one).
std::string first_chars(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    // Steps over a lead byte, then over its continuation bytes (10xxxxxx), so a cut never splits a
    // character: "éa" with a count of 1 keeps the two bytes of "é".
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

std::map<std::string, std::string> key_map_of(const Json* accounts_payload) {
  std::map<std::string, std::string> keys;
  if (!accounts_payload) return keys;
  if (const Json* accounts = array_member(*accounts_payload, "accounts"))
    for (const Json& element : *accounts) {
      const auto id = present_text(element, "id");
      const auto key = claude_account_key(element);
      // A repeated id keeps the last record that has a key.
      if (id && key) keys[*id] = *key;
    }
  return keys;
}

Json entry(std::string account_id, std::string label, const std::optional<std::string>& plan, const char* source) {
  return Json{{"accountId", std::move(account_id)}, {"label", std::move(label)}, {"plan", text_or_null(plan)}, {"source", source}};
}

}  // namespace

Json get_qlix_thread_accounts(const QlixContext& context, const std::vector<methods::AccountLookupThread>& candidates) {
  const auto link = context.load();
  if (!link) return qlix_unavailable_snapshot("state-missing");
  if (candidates.empty())
    return Json{{"version", 1}, {"status", "ready"}, {"fetchedAt", core::now_iso()}, {"threads", Json::object()}};

  Json sessions = Json::array();
  for (std::size_t i = 0; i < candidates.size() && i < kLookupSessions; ++i)
    sessions.push_back(first_chars(candidates[i].provider_session_id, kLookupSessionChars));
  const QlixAnswer lookup = context.request("POST", *link, "/sessions/lookup", Json{{"sessions", std::move(sessions)}});
  // Without the lookup there is no snapshot at all, even for pinned threads.
  if (!lookup) return qlix_unavailable_snapshot(lookup.error());
  const Json* table = object_member(unwrapped_view(*lookup), "sessions");

  const QlixAnswer accounts = context.get(*link, "/accounts");
  const QlixAnswer active_answer = context.get(*link, "/accounts/active");
  const Json* accounts_payload = accounts ? &unwrapped_view(*accounts) : nullptr;
  const auto keys = key_map_of(accounts_payload);
  const auto active = active_answer ? read_active_account(*active_answer, accounts_payload) : std::nullopt;
  const std::int64_t now = core::now_ms();

  Json threads = Json::object();
  // Goes over all candidates, also those past the limit sent above; they can still get their pin
  // or the active account.
  for (const methods::AccountLookupThread& candidate : candidates) {
    const Json* session = table ? object_member(*table, candidate.provider_session_id) : nullptr;
    const Json* pin_info = session ? object_member(*session, "pin") : nullptr;
    const Json* serving = session ? object_member(*session, "serving") : nullptr;
    static const Json kNothing;
    Json found;
    if (const auto& pin = candidate.pinned_account) {
      const Json& info = pin_info ? *pin_info : kNothing;
      // The pool's label comes first, then the one stored with the pin, then the account id.
      std::string label = present_text(info, "label").value_or(pin->label.value_or(pin->account_id));
      found = entry(pin->account_id, std::move(label), present_text(info, "tier"), "pinned");
    } else {
      bool fresh = false;
      if (serving)
        if (const auto at = number_member(*serving, "at"); at && std::isfinite(*at))
          fresh = now - static_cast<std::int64_t>(std::trunc(*at)) <= kServingFreshMs;
      if (fresh) {
        const auto id = present_text(*serving, "id");
        // A fresh record without an id leaves the thread out; it does not fall back to the active
        // account.
        if (!id) continue;
        const auto key = keys.find(*id);
        // The id is translated to the account key when known, but a missing label falls back to
        // the pool's own id.
        found = entry(key != keys.end() ? key->second : *id, present_text(*serving, "label").value_or(*id),
                      present_text(*serving, "tier"), "serving");
      } else if (candidate.live && active) {
        found = entry(active->id, active->label, active->plan, "active");
      } else {
        continue;
      }
    }
    threads[candidate.thread_id] = std::move(found);
  }
  return Json{{"version", 1}, {"status", "ready"}, {"fetchedAt", core::now_iso()}, {"threads", std::move(threads)}};
}

}  // namespace kavri::server::qlix
