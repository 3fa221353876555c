// The desktop's Discord presence: the shared state the presence switch, the status command and the daemon
// thread meet in, the activity the daemon publishes, and the pure rules around it (the start time, the
// activity object sent to Discord, the status the settings page polls).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kavri/support/json.hpp"
#include "kavri/support/log.hpp"

namespace kavri::desktop::presence {

inline constexpr std::string_view kPresenceLogTarget = "kavri_desktop_lib::presence";
inline constexpr std::string_view kPresenceFileName = "discord-presence.json";

// Where the presence feature's log lines go: the process log by default, a recorder in tests.
using PresenceLogFields = std::vector<std::pair<std::string, std::string>>;
using PresenceLog = std::function<void(support::log::Level, std::string_view message, const PresenceLogFields& fields)>;
PresenceLog process_presence_log();

struct PresenceActivity {
  std::string project;                      // trimmed, never blank
  std::optional<std::string> branch;        // trimmed, never blank when present
  std::string started_at;                   // as shown to the interface, possibly empty
  std::optional<std::int64_t> started_at_ms;
  friend bool operator==(const PresenceActivity&, const PresenceActivity&) = default;
};

struct PresenceState {
  std::optional<PresenceActivity> activity;  // published on the current connection
  std::optional<std::string> discord_user_id;
  std::uint64_t generation = 0;  // raised by every switch, so a busy daemon notices it
  bool connected = false;
};

// One per process: the switch and the setter write it, the daemon and the status read it.
struct PresenceHost {
  std::atomic<bool> enabled{false};
  std::mutex mutex;  // guards `inner`; the daemon's waits on `wake` hold it
  PresenceState inner;
  std::condition_variable wake;
};

// Stores the switch, raises the generation and wakes the daemon; the caller writes the file.
void switch_presence(PresenceHost& host, bool enabled);

// `DiscordPresenceStatus`: {"activity", "connected", "discordUserId", "enabled"}.
support::Json presence_status(PresenceHost& host);

// The file's text: the object with `enabled`, two-space indented, no line break at the end.
std::string presence_file_text(bool enabled);

// Unix milliseconds of a service's `started_at` (a number of seconds or milliseconds, an integer text, or an
// RFC 3339 date-time); nothing when no positive time can be read.
std::optional<std::int64_t> parse_started_at_ms(const support::Json& value);

// The start time as the interface shows it: a string's trimmed text as it stands; a number's instant in
// RFC 3339 UTC ("2024-04-05T19:34:38Z", "…:38.12Z"); else empty.
std::string started_at_text(const support::Json& value, std::optional<std::int64_t> started_at_ms);

// The activity of a `/presence/current` answer; nothing when it names none.
std::optional<PresenceActivity> read_current_activity(const support::Json& answer);

// "{project}|{branch}|{started_at}", or empty without an activity.
std::string activity_fingerprint(const std::optional<PresenceActivity>& activity);

// The activity object of the SET_ACTIVITY command; `image` is the presence application's image key.
support::Json discord_activity(const PresenceActivity& activity, std::string_view image);

}  // namespace kavri::desktop::presence
