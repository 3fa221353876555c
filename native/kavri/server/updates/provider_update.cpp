/*
 * Builds the JSON advisory that says whether an installed agent program is behind the latest
 * release of its npm package. The answer comes from a cache of earlier checks; when the cache has
 * no fresh entry, a check is posted to the blocking pool and the caller gets "unknown" until a
 * later call finds the result. The cache and the list of running checks live in a shared State,
 * each under its own mutex, and the code never holds both at once. The remaining functions shape
 * the result of a finished update and compare version texts.
 */
#include "kavri/server/updates/provider_update.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cstdlib>
#include <utility>

#include "kavri/core/time/time.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/catalog/claude_model_ids.hpp"
#include "kavri/server/catalog/http_fetch.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/default_timers.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::updates {

using support::Json;
using Instant = support::process::TimerSource::Instant;

namespace {

constexpr std::string_view kProviderUpdateTarget = "kavri_server::provider_update";
constexpr std::size_t kUpdateOutputChars = 10'000;
constexpr std::string_view kRegistryUnreachable = "Could not reach the npm registry to check for a newer release.";

// One finished check. An empty `latest` records a failure, which is cached too, so that a registry
// that gives no answer isn't asked again at each advisory. `checked_at` is the text that goes into
// the advisory; age is measured by `checked` alone, on the timer source's clock.
struct UpdateCheckEntry {
  std::string checked_at;
  std::optional<std::string> latest;
  Instant checked;
};

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The latest version the registry names for `package`, or none.
std::optional<std::string> fetch_latest_version(const UpdateCheckSettings& settings, const std::string& package) {
  if (settings.registry.empty()) return std::nullopt;
  auto answer = catalog::http_fetch({.url = settings.registry + "/" + package + "/latest",
                                     .headers = {},
                                     .limit = settings.request_limit,
                                     .body_cap = 10 * 1024 * 1024});
  // Any status outside 200 to 299 gives none, as do a body that isn't a JSON object and a version
  // that is missing, not a string or blank. The caller cannot tell these apart.
  if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
  auto document = support::parse_json(answer->body);
  if (!document || !document->is_object()) return std::nullopt;
  const Json* version = support::find_member(*document, "version");
  if (!version || !version->is_string()) return std::nullopt;
  const std::string_view trimmed = support::trim_unicode_white_space(version->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The last `count` characters of valid UTF-8 `text`, never cutting one.
std::string_view last_characters(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  // Each round steps back one byte and then over continuation bytes (10xxxxxx) to the lead byte,
  // so it counts code points. With the bytes 78 c3 a9 and a count of 1, `start` goes from 3 to 2,
  // finds a9, moves to 1 and stops at c3: both bytes of the character are kept. A text shorter
  // than `count` comes back whole.
  for (std::size_t seen = 0; start > 0 && seen < count; ++seen) {
    --start;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  }
  return text.substr(start);
}

}  // namespace

struct UpdateChecks::State {
  UpdateCheckSettings settings;
  std::mutex cache_lock;
  std::map<std::string, UpdateCheckEntry, std::less<>> cache;
  mutable std::mutex in_flight_lock;
  std::vector<std::string> in_flight;

  const support::process::TimerSource& timers() const {
    return settings.timers ? *settings.timers : support::process::default_timers();
  }
};

namespace {

void run_npm_check(UpdateChecks::State& state, const std::string& package) {
  std::optional<std::string> latest;
  try {
    latest = fetch_latest_version(state.settings, package);
  } catch (const std::exception&) {
    // An exception counts as a failed check. If it left this function, the package would stay in
    // `in_flight` and start_update_check would turn it away from then on.
    latest.reset();
  }
  if (!latest)
    support::log::debug(kProviderUpdateTarget, "could not read the latest version from npm", {{"package", package}});
  UpdateCheckEntry entry{core::now_iso(), std::move(latest), state.timers().now()};
  {
    // The entry is stored before the package leaves `in_flight`. In the other order, an advisory
    // built between the two steps would find neither and start a second request.
    std::lock_guard lock(state.cache_lock);
    state.cache.insert_or_assign(package, std::move(entry));
  }
  std::lock_guard lock(state.in_flight_lock);
  std::erase(state.in_flight, package);
}

}  // namespace

UpdateCheckSettings update_check_settings_from_env() {
  UpdateCheckSettings settings;
  settings.registry = std::string(kDefaultNpmRegistry);
  const char* value = std::getenv(kNpmRegistryVariable.data());
  if (value && !support::is_blank(value)) {
    // The slashes go because the request URL puts its own "/" before the package. A value of
    // nothing but slashes ends up empty, which means no registry.
    settings.registry = std::string(support::trim_unicode_white_space(value));
    while (settings.registry.ends_with('/')) settings.registry.pop_back();
  }
  return settings;
}

std::optional<ProviderPackage> provider_package(std::string_view driver) {
  if (driver == "claudeAgent") return ProviderPackage{"@anthropic-ai/claude-code", "claude update"};
  if (driver == "codex") return ProviderPackage{"@openai/codex", "codex update"};
  return std::nullopt;
}

UpdateChecks::UpdateChecks(UpdateCheckSettings settings) : state_(std::make_shared<State>()) {
  state_->settings = std::move(settings);
}

Json UpdateChecks::build_version_advisory(std::string_view driver, const std::optional<std::string>& installed,
                                          bool checks_enabled) {
  const auto known = provider_package(driver);
  const std::optional<std::string> command =
      known ? std::optional<std::string>(std::string(known->update_command)) : std::nullopt;
  // This comes before the test for a known package, so a driver without one gets the same message,
  // with a null command.
  if (!checks_enabled)
    return unknown_version_advisory(installed, command, std::string("Update checks are turned off in settings."));
  if (!known) return unknown_version_advisory(installed, std::nullopt, std::nullopt);

  std::optional<UpdateCheckEntry> fresh;
  {
    std::lock_guard lock(state_->cache_lock);
    if (auto found = state_->cache.find(known->package); found != state_->cache.end()) {
      const auto lifetime = found->second.latest ? state_->settings.success_lifetime : state_->settings.failure_lifetime;
      // Fresh means strictly younger than the lifetime: at 900 seconds for a failure, an entry 899
      // seconds old is used and one 900 seconds old leads to a new check. The entry is copied
      // because it is read after the lock is released, when another thread may replace or erase
      // it.
      if (state_->timers().now() - found->second.checked < lifetime) fresh = found->second;
    }
  }
  if (!fresh) {
    start_update_check(driver);
    return unknown_version_advisory(installed, command, std::nullopt);
  }
  Json advisory = Json::object();
  advisory["currentVersion"] = text_or_null(installed);
  advisory["updateCommand"] = text_or_null(command);
  advisory["checkedAt"] = fresh->checked_at;
  if (!fresh->latest) {
    advisory["status"] = "unknown";
    advisory["latestVersion"] = nullptr;
    advisory["canUpdate"] = false;
    advisory["message"] = std::string(kRegistryUnreachable);
    return advisory;
  }
  // No installed version counts as behind. That test has to come first, since `*installed` is
  // undefined on an empty optional.
  const bool behind = !installed || is_version_older(*installed, *fresh->latest);
  advisory["status"] = behind ? "behind_latest" : "current";
  advisory["latestVersion"] = *fresh->latest;
  advisory["canUpdate"] = behind;
  advisory["message"] = nullptr;
  return advisory;
}

void UpdateChecks::start_update_check(std::string_view driver) {
  const auto known = provider_package(driver);
  if (!known) return;
  std::string package(known->package);
  {
    std::lock_guard lock(state_->in_flight_lock);
    // The search and the insertion share one lock, so of two callers at the same moment just one
    // posts a check. run_npm_check takes the package out again.
    if (std::ranges::find(state_->in_flight, package) != state_->in_flight.end()) return;
    state_->in_flight.push_back(package);
  }
  boost::asio::post(support::async::blocking_pool(),
                    [state = state_, package = std::move(package)] { run_npm_check(*state, package); });
}

void UpdateChecks::invalidate_update_check(std::string_view driver) {
  const auto known = provider_package(driver);
  if (!known) return;
  std::lock_guard lock(state_->cache_lock);
  // This drops the stored result only; a check already in flight still stores its own when it
  // ends.
  if (auto found = state_->cache.find(known->package); found != state_->cache.end()) state_->cache.erase(found);
}

// Runs on the calling thread and doesn't enter the package in `in_flight`, so checks_in_flight
// does not count it.
void UpdateChecks::check_npm_latest_task(const std::string& package) { run_npm_check(*state_, package); }

std::size_t UpdateChecks::checks_in_flight() const {
  std::lock_guard lock(state_->in_flight_lock);
  return state_->in_flight.size();
}

Json unknown_version_advisory(const std::optional<std::string>& installed,
                              const std::optional<std::string>& update_command,
                              const std::optional<std::string>& message) {
  Json advisory = Json::object();
  advisory["status"] = "unknown";
  advisory["currentVersion"] = text_or_null(installed);
  advisory["latestVersion"] = nullptr;
  advisory["updateCommand"] = text_or_null(update_command);
  advisory["canUpdate"] = false;
  advisory["checkedAt"] = nullptr;
  advisory["message"] = text_or_null(message);
  return advisory;
}

Json build_provider_update_result(std::string started_at, std::string status, const std::optional<std::string>& message,
                                  const std::optional<std::string>& output) {
  Json result = Json::object();
  result["status"] = std::move(status);
  result["startedAt"] = std::move(started_at);
  result["finishedAt"] = core::now_iso();
  result["message"] = text_or_null(message);
  // Trimming comes before the cut, so trailing blank lines take no places among the characters
  // kept. Output of blanks only gives "", while no output gives null.
  if (output)
    result["output"] = std::string(last_characters(support::trim_unicode_white_space(*output), kUpdateOutputChars));
  else
    result["output"] = nullptr;
  return result;
}

std::vector<std::uint64_t> parse_version_components(std::string_view text) {
  return catalog::version_components(support::trim_unicode_white_space(text));
}

bool is_version_older(std::string_view a, std::string_view b) {
  return catalog::is_older_version(support::trim_unicode_white_space(a), support::trim_unicode_white_space(b));
}

}  // namespace kavri::server::updates
