/*
 * Reads the presence service's JSON answer into an activity, shapes that activity for Discord and
 * for the interface, and keeps the switch that turns the feature on. An answer enters through
 * read_current_activity, which has parse_started_at_ms find the instant and then started_at_text
 * its wording; activity_fingerprint and discord_activity work on the result. switch_presence and
 * presence_status share the PresenceHost: its mutex covers `inner`, while `enabled` is an atomic
 * used outside the lock. The parsing and formatting functions depend on their arguments alone.
 */
#include "kavri/desktop/presence/presence_host.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/support/ascii.hpp"

namespace kavri::desktop::presence {

using support::Json;

namespace {

// The result is a view into `text`, so the caller's string must outlive it. An all-blank text
// gives an empty view.
std::string_view trim_white(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Positive numbers below 10^12 are seconds; the rest already milliseconds. Saturates at the 64-bit maximum.
std::optional<std::int64_t> instant_of(double number) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (!std::isfinite(number) || number <= 0) return std::nullopt;
  // Scaling comes before the cast so that fractions of a second survive: 1712345678.9 becomes
  // 1712345678900.
  if (number < 1'000'000'000'000.0) number *= 1000.0;
  constexpr double kMax = 9223372036854775807.0;  // 2^63 - 1 rounds to 2^63 as a double
  // The comparison includes equality because 2^63 itself no longer fits the integer type.
  if (number >= kMax) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(number);
}

std::optional<std::int64_t> signed_integer(std::string_view text) {
  // std::from_chars accepts a leading minus but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::string_view digits = text.front() == '-' ? text.substr(1) : text;
  // A date such as "2024-04-05" fails here on its hyphens, which leaves it to the timestamp
  // parser.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits too many for 64 bits end here with a range error, not a wrapped value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// RFC 3339 in UTC to the second, then ".mmm" without trailing zeros when the milliseconds are not zero.
std::string rfc3339_utc(std::int64_t unix_millis) {
  // Rounds towards minus infinity, so the remainder stays within 0..999: -1 ms gives second -1 and
  // 999 ms.
  const std::int64_t seconds = unix_millis >= 0 ? unix_millis / 1000 : -((-unix_millis + 999) / 1000);
  const auto millis = static_cast<std::uint32_t>(unix_millis - seconds * 1000);
  // utc_from_unix holds for years -9999..9999 only.
  constexpr std::int64_t kFirst = -377705203200;  // -9999-01-01T00:00:00Z
  constexpr std::int64_t kLast = 253402300799;    // 9999-12-31T23:59:59Z
  // A start saturated by instant_of lies far beyond kLast and so gets an empty text.
  if (seconds < kFirst || seconds > kLast) return {};
  std::string text = core::format_iso_millis(core::utc_from_unix(seconds, millis * 1'000'000));
  // "YYYY-MM-DDTHH:MM:SS.mmmZ": drop the fraction's trailing zeros, and the point with them.
  const auto point = text.rfind('.');
  if (point == std::string::npos) return text;
  // The 2 stands for the point and the final Z: ".120Z" yields "120", which the loop shortens to
  // "12".
  std::string fraction = text.substr(point + 1, text.size() - point - 2);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return text.substr(0, point) + (fraction.empty() ? "" : "." + fraction) + "Z";
}

}  // namespace

PresenceLog process_presence_log() {
  return [](support::log::Level level, std::string_view message, const PresenceLogFields& fields) {
    namespace log = support::log;
    // No line of this feature carries more than two fields.
    if (fields.empty()) log::write(level, kPresenceLogTarget, message);
    else if (fields.size() == 1) log::write(level, kPresenceLogTarget, message, {{fields[0].first, fields[0].second}});
    else log::write(level, kPresenceLogTarget, message, {{fields[0].first, fields[0].second}, {fields[1].first, fields[1].second}});
  };
}

void switch_presence(PresenceHost& host, bool enabled) {
  // The flag before the counter: the daemon reads the counter first, so a change never slips between them.
  host.enabled.store(enabled);
  {
    // With the counter raised under the mutex, a thread that checks it and then waits under the
    // same mutex cannot miss the notification.
    std::lock_guard lock(host.mutex);
    ++host.inner.generation;
  }
  // Notified after the lock is released, so a woken thread need not wait for this one.
  host.wake.notify_all();
}

Json presence_status(PresenceHost& host) {
  const bool enabled = host.enabled.load();
  std::lock_guard lock(host.mutex);
  const PresenceState& s = host.inner;
  // Stays null when nothing is published, so the key is present in either case.
  Json activity = nullptr;
  if (s.activity) {
    activity = Json{{"project", s.activity->project},
                    {"branch", s.activity->branch ? Json(*s.activity->branch) : Json(nullptr)},
                    {"startedAt", s.activity->started_at}};
  }
  return Json{{"enabled", enabled},
              {"connected", s.connected},
              {"discordUserId", s.discord_user_id ? Json(*s.discord_user_id) : Json(nullptr)},
              {"activity", std::move(activity)}};
}

std::string presence_file_text(bool enabled) { return contracts::to_pretty_json(Json{{"enabled", enabled}}); }

std::optional<std::int64_t> parse_started_at_ms(const Json& value) {
  if (value.is_number()) return instant_of(value.get<double>());
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = trim_white(value.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  // Integer texts follow the same seconds-or-milliseconds rule as numbers. One that is zero or
  // negative gives nothing and is not tried as a date.
  if (const auto integer = signed_integer(text)) return instant_of(static_cast<double>(*integer));
  return core::parse_timestamp_ms(text);
}

// A string is shown even when no instant could be read from it; a number needs the instant that
// parse_started_at_ms gave for the same value.
std::string started_at_text(const Json& value, std::optional<std::int64_t> started_at_ms) {
  if (value.is_string()) return std::string(trim_white(value.get_ref<const std::string&>()));
  if (value.is_number() && started_at_ms) return rfc3339_utc(*started_at_ms);
  return {};
}

std::optional<PresenceActivity> read_current_activity(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto active = answer.find("active");
  const auto project = answer.find("project");
  // The type is checked before get<bool>, which throws on other types; the text "true" does not
  // count as active.
  if (active == answer.end() || !active->is_boolean() || !active->get<bool>()) return std::nullopt;
  if (project == answer.end() || !project->is_string()) return std::nullopt;
  PresenceActivity activity;
  activity.project = trim_white(project->get_ref<const std::string&>());
  if (activity.project.empty()) return std::nullopt;
  if (const auto branch = answer.find("branch"); branch != answer.end() && branch->is_string()) {
    const std::string_view trimmed = trim_white(branch->get_ref<const std::string&>());
    // A blank branch is treated as absent, so discord_activity falls back to "working".
    if (!trimmed.empty()) activity.branch = std::string(trimmed);
  }
  if (const auto started = answer.find("started_at"); started != answer.end()) {
    // The instant comes first because the text of a numeric start is built from it.
    activity.started_at_ms = parse_started_at_ms(*started);
    activity.started_at = started_at_text(*started, activity.started_at_ms);
  }
  return activity;
}

// An activity yields at least the two bars, as in "p||", so it never equals the empty text of no
// activity.
std::string activity_fingerprint(const std::optional<PresenceActivity>& activity) {
  if (!activity) return {};
  return activity->project + "|" + activity->branch.value_or("") + "|" + activity->started_at;
}

Json discord_activity(const PresenceActivity& activity, std::string_view image) {
  Json out{{"details", activity.project}, {"state", activity.branch.value_or("working")}};
  // Optional parts are left out entirely, not sent as null.
  if (activity.started_at_ms) out["timestamps"] = Json{{"start", *activity.started_at_ms}};
  if (!image.empty()) out["assets"] = Json{{"large_image", image}, {"large_text", "KavriCode"}};
  return out;
}

}  // namespace kavri::desktop::presence
