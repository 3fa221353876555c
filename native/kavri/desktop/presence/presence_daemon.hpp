// The "discord-presence" thread: while presence is on it asks the presence service which Discord application
// to use, hand-shakes with the local Discord client, and every poll relays the user's current activity when it
// changed. Every wait is on the host's `wake`, so switching presence on or off acts at once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "kavri/desktop/presence/discord_ipc.hpp"
#include "kavri/desktop/presence/presence_host.hpp"
#include "kavri/support/json.hpp"

namespace kavri::desktop::presence {

// The waits, in seconds of `second` (tests shrink the second, so the logged seconds stay the real ones).
struct PresenceTimings {
  std::chrono::milliseconds second{1000};
  int off = 30;          // presence switched off
  int no_app = 60;       // no presence application named
  int first_retry = 5;   // Discord not reachable: 5, doubled after each failure …
  int most_retry = 60;   // … up to 60
  int poll = 15;         // while connected
};

struct PresenceDeps {
  PresenceTimings timings = {};
  // The account-switching link's `server`, when a link names one (none until this machine is linked).
  std::function<std::optional<std::string>()> link_server = [] { return std::optional<std::string>(); };
  std::string default_base;  // the presence service's built-in address
  // GET of the whole URL: the parsed JSON answer, nothing on any failure (see fetch_presence_json).
  std::function<std::optional<support::Json>(const std::string& url)> fetch;
  std::function<std::optional<DiscordSession>(std::string_view client_id)> connect;
  std::function<support::Result<void>(DiscordConnection&, const support::Json& activity)> send = send_set_activity;
  PresenceLog log = process_presence_log();
  // Tests end the daemon with this (and a notify on `wake`); the program never does.
  const std::atomic<bool>* stop = nullptr;
};

// The built-in address of the presence service (a build setting).
std::string default_presence_base();

// Plain GET with no credentials, 8 s for the whole request; nothing on a transport error, a status of 400 or
// above, or a body that is not JSON.
std::optional<support::Json> fetch_presence_json(const std::string& url,
                                                 std::chrono::milliseconds limit = std::chrono::milliseconds(8000));

// The deps of the running program: the real service, sockets and log.
PresenceDeps program_presence_deps(std::function<std::optional<std::string>()> link_server = {});

// The daemon's body; returns only when `deps.stop` is set.
void presence_daemon(PresenceHost& host, PresenceDeps deps);

// Reads the switch from the state directory's file, logs the start and runs the daemon on a detached thread
// named "discord-presence" (it runs until the process ends).
void start_presence_daemon(PresenceHost& host, bool enabled, PresenceDeps deps);

}  // namespace kavri::desktop::presence
