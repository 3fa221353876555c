#include "kavri/desktop/presence/presence_daemon.hpp"

#include <pthread.h>

#include <algorithm>
#include <thread>

#include "kavri/desktop/context/built_in_addresses.hpp"

namespace kavri::desktop::presence {

using support::Json;
using Level = support::log::Level;

namespace {

class Daemon {
 public:
  Daemon(PresenceHost& host, PresenceDeps deps) : host_(host), d_(std::move(deps)) {}

  void run() {
    int backoff = d_.timings.first_retry;
    while (!stopping()) {
      const std::uint64_t generation = read_generation();
      if (!host_.enabled.load()) {
        {
          std::unique_lock lock(host_.mutex);
          clear_locked();
          wait_locked(lock, generation, d_.timings.off);
        }
        continue;
      }
      std::string base = d_.link_server ? d_.link_server().value_or("") : "";
      if (trim(base).empty()) base = d_.default_base;
      while (!base.empty() && base.back() == '/') base.pop_back();

      const auto app = d_.fetch(base + "/presence/app-id");
      std::string client_id, image;
      if (app && app->is_object()) {
        if (const auto id = app->find("app_id"); id != app->end() && id->is_string()) client_id = trim(id->get<std::string>());
        if (const auto img = app->find("image"); img != app->end() && img->is_string()) image = trim(img->get<std::string>());
      }
      if (client_id.empty()) {
        d_.log(Level::debug, "discord presence: no presence app configured yet", {{"server", base}});
        wait(generation, d_.timings.no_app);
        continue;
      }
      auto session = d_.connect(client_id);
      if (!session) {
        d_.log(Level::debug, "discord presence: Discord is not reachable; retrying", {{"seconds", std::to_string(backoff)}});
        wait(generation, backoff);
        backoff = std::min(backoff * 2, d_.timings.most_retry);
        continue;
      }
      d_.log(Level::info, "discord presence: connected", {{"discord", session->user_id}});
      {
        std::lock_guard lock(host_.mutex);
        host_.inner.connected = true;
        host_.inner.discord_user_id = session->user_id;
      }
      connected(*session, base, image);
      {
        std::lock_guard lock(host_.mutex);
        clear_locked();
      }
      session.reset();  // closes the socket
      backoff = d_.timings.first_retry;
    }
  }

 private:
  static std::string trim(std::string text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    return text.substr(start);
  }

  bool stopping() const { return d_.stop && d_.stop->load(); }

  std::uint64_t read_generation() {
    std::lock_guard lock(host_.mutex);
    return host_.inner.generation;
  }

  void clear_locked() {
    host_.inner.connected = false;
    host_.inner.discord_user_id.reset();
    host_.inner.activity.reset();
  }

  // Skipped when the switch moved since `generation` was noted; ends early when notified.
  void wait_locked(std::unique_lock<std::mutex>& lock, std::uint64_t generation, int seconds) {
    if (host_.inner.generation != generation || stopping()) return;
    host_.wake.wait_for(lock, d_.timings.second * seconds);
  }

  void wait(std::uint64_t generation, int seconds) {
    std::unique_lock lock(host_.mutex);
    wait_locked(lock, generation, seconds);
  }

  void connected(DiscordSession& session, const std::string& base, const std::string& image) {
    std::string id_query;
    for (char c : session.user_id)
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) id_query.push_back(c);
    const std::string url = base + "/presence/current?discord=" + id_query;
    std::string last;
    while (!stopping()) {
      const std::uint64_t generation = read_generation();
      if (!host_.enabled.load()) {
        (void)d_.send(session.connection, Json(nullptr));
        d_.log(Level::info, "discord presence: turned off; presence cleared", {});
        return;
      }
      const auto answer = d_.fetch(url);
      const bool ok = answer && answer->is_object() && answer->contains("ok") && (*answer)["ok"].is_boolean() &&
                      (*answer)["ok"].get<bool>();
      if (!ok) {
        d_.log(Level::debug, "discord presence: Vorn did not answer; keeping the last activity", {});
        wait(generation, d_.timings.poll);
        continue;
      }
      std::optional<PresenceActivity> activity = read_current_activity(*answer);
      std::string fingerprint = activity_fingerprint(activity);
      if (fingerprint == last) {
        wait(generation, d_.timings.poll);
        continue;
      }
      if (auto sent = d_.send(session.connection, activity ? discord_activity(*activity, image) : Json(nullptr)); !sent) {
        d_.log(Level::debug, "discord presence: the socket went away", {{"error", sent.error().to_string()}});
        return;
      }
      if (activity)
        d_.log(Level::debug, "discord presence: updated", {{"project", activity->project}, {"branch", activity->branch.value_or("")}});
      else
        d_.log(Level::debug, "discord presence: cleared, nothing active", {});
      {
        std::lock_guard lock(host_.mutex);
        host_.inner.activity = std::move(activity);
      }
      last = std::move(fingerprint);
      wait(generation, d_.timings.poll);
    }
  }

  PresenceHost& host_;
  PresenceDeps d_;
};

}  // namespace

std::string default_presence_base() { return std::string(built_in_presence_base()); }

PresenceDeps program_presence_deps(std::function<std::optional<std::string>()> link_server) {
  PresenceDeps deps;
  if (link_server) deps.link_server = std::move(link_server);
  deps.default_base = default_presence_base();
  deps.fetch = [](const std::string& url) { return fetch_presence_json(url); };
  deps.connect = [](std::string_view client_id) { return connect_discord_ipc(client_id); };
  return deps;
}

void presence_daemon(PresenceHost& host, PresenceDeps deps) { Daemon(host, std::move(deps)).run(); }

void start_presence_daemon(PresenceHost& host, bool enabled, PresenceDeps deps) {
  host.enabled.store(enabled);
  deps.log(Level::info, "discord presence: daemon starting", {{"enabled", enabled ? "true" : "false"}});
  const PresenceLog log = deps.log;
  try {
    std::thread thread([&host, deps = std::move(deps)]() mutable {
      ::pthread_setname_np(::pthread_self(), "discord-presence");
      presence_daemon(host, std::move(deps));
    });
    thread.detach();  // the shell ends with _exit and joins nothing; a request in flight is bounded by 8 s
  } catch (const std::system_error& error) {
    log(Level::warn, "discord presence: could not start the daemon thread", {{"error", error.what()}});
  }
}

}  // namespace kavri::desktop::presence
