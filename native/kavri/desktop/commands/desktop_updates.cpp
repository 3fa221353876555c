// The update state and its commands: check, download and install through the `Updater`, each step
// published to the pages as "desktop:update-state".
#include <algorithm>
#include <cmath>
#include <memory>

#include "kavri/desktop/commands/command_helpers.hpp"
#include "kavri/desktop/commands/desktop_commands.hpp"

namespace kavri::desktop {

namespace {

using support::Json;
using namespace detail;
using namespace std::chrono_literals;

constexpr auto kRestartDelay = 300ms;

// `accepted` is false when a step had nothing to work on, such as a download with no pending
// update. Once work starts it is true, and `completed` then tells success from failure.
Json action_result(bool accepted, bool completed, Json state) {
  return Json{{"accepted", accepted}, {"completed", completed}, {"state", std::move(state)}};
}

}  // namespace

// Builds each state from scratch, so nothing carries over from the last one: a caller that leaves
// out `available` or `notes` clears them for the pages, which is why the download and install
// steps pass both. Absent values become null, not missing keys.
Json build_update_state(const DesktopFacilities& f, const UpdateStateInput& in) {
  auto text_or_null = [](const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); };
  Json notes = Json::array();
  if (in.notes) notes.push_back(Json{{"note", *in.notes}, {"version", nullptr}});
  const std::string arch = f.arch.empty() ? "x64" : f.arch;
  // `checkedAt` is the time of this call and is set for stamped states only; idle and checking
  // have none. A NaN or infinite percentage becomes null, since JSON cannot express it.
  return Json{
      {"appArch", arch},
      {"availableVersion", text_or_null(in.available)},
      {"channel", "latest"},
      {"checkedAt", in.stamped ? Json(iso_now()) : Json(nullptr)},
      {"currentVersion", f.current_version},
      {"downloadPercent", in.percent && std::isfinite(*in.percent) ? Json(*in.percent) : Json(nullptr)},
      {"downloadedVersion", text_or_null(in.downloaded)},
      {"enabled", true},
      {"errorContext", nullptr},
      {"hostArch", arch},
      {"message", text_or_null(in.message)},
      {"releaseNotes", std::move(notes)},
      {"runningUnderArm64Translation", false},
      {"status", in.status},
  };
}

Json DesktopCommands::current_update_state() const {
  {
    std::lock_guard lock(update_state_mutex_);
    if (!published_state_.is_null()) return published_state_;
  }
  return build_update_state(f_, {.status = "idle"});
}

// Stores before emitting, so a listener that asks for the state on the event finds it already set.
// The lock ends before `emit` runs; held across it, a listener reading the state on the same
// thread would block. Returns the state for the caller's answer.
Json DesktopCommands::publish(Json state) {
  {
    std::lock_guard lock(update_state_mutex_);
    published_state_ = state;
  }
  if (f_.emit) f_.emit("desktop:update-state", state);
  return state;
}

// The flag is false only when no updater could be made ("disabled"); a feed that fails still
// counts as a check and gives true with "error". Each call publishes two states: "checking", then
// the outcome.
std::pair<bool, Json> DesktopCommands::run_update_check() {
  publish(build_update_state(f_, {.status = "checking"}));
  auto updater = f_.updater ? f_.updater() : support::Result<std::unique_ptr<Updater>>(support::fail("no updater"));
  if (!updater) {
    return {false, publish(build_update_state(
                       f_, {.status = "disabled", .message = updater.error().to_string(), .stamped = true}))};
  }
  auto found = (*updater)->check();
  if (!found) {
    return {true, publish(build_update_state(f_, {.status = "error", .message = found.error().to_string(), .stamped = true}))};
  }
  if (!*found) {
    {
      std::lock_guard lock(pending_mutex_);
      pending_update_.reset();
    }
    return {true, publish(build_update_state(f_, {.status = "up-to-date", .stamped = true}))};
  }
  const UpdateDescriptor& update = **found;
  Json state = build_update_state(
      f_, {.status = "available", .available = update.version, .notes = update.body, .stamped = true});
  {
    // Stored before "available" goes out, so a page that answers the event with a download finds
    // the update.
    std::lock_guard lock(pending_mutex_);
    pending_update_ = update;
  }
  return {true, publish(std::move(state))};
}

// Skips the check during a check or download and after a finished download, because a check
// publishes its own states over the progress or the "downloaded" state. Other states, "error" and
// "disabled" included, lead to a new try.
void DesktopCommands::update_task_pass() {
  const Json state = current_update_state();
  const Json* status = support::find_member(state, "status");
  const std::string text = status && status->is_string() ? status->get<std::string>() : "idle";
  if (text == "checking" || text == "downloading" || text == "downloaded") return;
  (void)run_update_check();
}

Json DesktopCommands::download_update() {
  std::optional<UpdateDescriptor> update;
  {
    std::lock_guard lock(pending_mutex_);
    update = pending_update_;
  }
  if (!update) return action_result(false, false, current_update_state());
  publish(build_update_state(
      f_, {.status = "downloading", .available = update->version, .notes = update->body, .percent = 0.0, .stamped = true}));
  auto updater = f_.updater ? f_.updater() : support::Result<std::unique_ptr<Updater>>(support::fail("no updater"));
  // With an updater, the failure set here is a placeholder that the download's result replaces.
  // Without one it carries the updater's error, so both cases share the error branch below.
  support::Result<std::string> package = updater ? support::Result<std::string>(support::fail("")) : std::unexpected(updater.error());
  if (updater) {
    std::uint64_t received = 0;
    package = (*updater)->download(*update, [&](std::size_t n, std::optional<std::uint64_t> total) {
      received += n;
      std::optional<double> percent;
      // With 50 of 200 bytes received the result is 25.0. A total of 0 is divided by as 1, and the
      // cap holds the value at 100 if more arrives than announced. Without a total the percentage
      // is null.
      if (total)
        percent = std::min(static_cast<double>(received) / static_cast<double>(std::max<std::uint64_t>(*total, 1)) * 100.0, 100.0);
      publish(build_update_state(
          f_, {.status = "downloading", .available = update->version, .notes = update->body, .percent = percent, .stamped = true}));
    });
  }
  if (!package) {
    Json state = publish(build_update_state(f_, {.status = "error",
                                                 .available = update->version,
                                                 .notes = update->body,
                                                 .message = package.error().to_string(),
                                                 .stamped = true}));
    return action_result(true, false, std::move(state));
  }
  {
    std::lock_guard lock(package_mutex_);
    // Shared and const, so install_update takes the package by copying a pointer under the lock,
    // and a later download can swap the pointer while the old bytes stay alive for their user. Set
    // before "downloaded" is published, so an install asked for on that event finds it.
    downloaded_package_ = std::make_shared<const std::string>(std::move(*package));
  }
  Json state = publish(build_update_state(f_, {.status = "downloaded",
                                               .available = update->version,
                                               .downloaded = update->version,
                                               .notes = update->body,
                                               .percent = 100.0,
                                               .stamped = true}));
  return action_result(true, true, std::move(state));
}

Json DesktopCommands::install_update() {
  std::optional<UpdateDescriptor> update;
  std::shared_ptr<const std::string> package;
  {
    std::lock_guard lock(pending_mutex_);
    update = pending_update_;
  }
  {
    std::lock_guard lock(package_mutex_);
    package = downloaded_package_;
  }
  if (!update || !package) return action_result(false, false, current_update_state());
  auto updater = f_.updater ? f_.updater() : support::Result<std::unique_ptr<Updater>>(support::fail("no updater"));
  support::Result<void> installed = updater ? (*updater)->install(*update, *package) : std::unexpected(updater.error());
  if (!installed) {
    Json state = publish(build_update_state(f_, {.status = "error",
                                                 .available = update->version,
                                                 .notes = update->body,
                                                 .message = installed.error().to_string(),
                                                 .stamped = true}));
    return action_result(true, false, std::move(state));
  }
  Json state = publish(build_update_state(f_, {.status = "downloaded",
                                               .available = update->version,
                                               .downloaded = update->version,
                                               .notes = update->body,
                                               .percent = 100.0,
                                               .stamped = true}));
  // If `after` or `restart` is not set, the install still counts as completed and no restart is
  // scheduled.
  if (f_.after && f_.restart) f_.after(kRestartDelay, f_.restart);
  return action_result(true, true, std::move(state));
}

// The handlers capture `this`, so this object must outlive the table's use of them.
void DesktopCommands::register_updates(CommandTable& table) {
  add_sync(table, "get_update_state", [this](const CommandCall&) -> CommandResult { return current_update_state(); });
  add_async(table, "check_for_update", [this](CommandCall, Responder respond) {
    auto [checked, state] = run_update_check();
    respond(Json{{"checked", checked}, {"state", std::move(state)}});
  });
  add_async(table, "download_update", [this](CommandCall, Responder respond) { respond(download_update()); });
  add_async(table, "install_update", [this](CommandCall, Responder respond) { respond(install_update()); });
}

}  // namespace kavri::desktop
