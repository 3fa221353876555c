/*
 * Answers the "plugin:" commands that pages send to the shell. PlatformCommands::invoke checks the
 * arguments, then hands the work to the window port, the event bus or the launcher, and turns
 * their results into a reply or a rejection. The event bus keeps the pages' listeners under a
 * mutex and reaches them by having the sink evaluate a script. Opening a URL must first pass the
 * scope check, while revealing a file runs in the background with a fallback. The helpers that
 * build argument vectors are kept apart from the launcher that runs them.
 */
#include "kavri/desktop/commands/platform_commands.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "kavri/desktop/context/identity.hpp"

extern char** environ;

namespace kavri::desktop {

namespace {

using support::Json;

// Runs real processes. Both spawn and run go through start() and differ in who waits: a detached
// thread for spawn, the caller for run.
class SystemLauncher final : public Launcher {
 public:
  support::Result<void> spawn(std::vector<std::string> argv) override {
    auto pid = start(argv);
    if (!pid) return std::unexpected(pid.error());
    // reap it without holding the caller
    std::thread([pid = *pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
  }
  support::Result<int> run(std::vector<std::string> argv) override {
    auto pid = start(argv);
    if (!pid) return std::unexpected(pid.error());
    int status = 0;
    // A signal handled by this process can interrupt the wait, which is then simply repeated.
    while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell's convention for signals: a child that exits with 3 gives 3, one killed by
    // SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void in_background(std::function<void()> work) override { std::thread(std::move(work)).detach(); }

 private:
  // Starts argv[0], searched on the PATH, with the shell's environment. argv must hold at least
  // the program name, since its first element is used unchecked.
  static support::Result<pid_t> start(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which outlive the call; posix_spawnp does not
    // write to them, so the cast is only for its signature.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input and output go to /dev/null, while standard error stays the shell's.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // the shell's sockets and files stay with it
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // With the group id left at 0 the child leads a process group of its own, so signals sent to
    // the shell's group, such as Ctrl+C in a terminal, do not reach it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number instead of setting errno, so rc is what strerror
    // needs.
    if (rc != 0) return support::fail("spawn " + argv[0] + ": " + std::strerror(rc));
    return pid;
  }
};

// The characters file_uri copies as they are. '/' is among them so that the separators of a path
// survive.
bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

// Success without a value is answered with null, and an error rejects the command with its text.
CommandResult from(support::Result<void> r) {
  if (!r) return reject(r.error().to_string());
  return Json(nullptr);
}
CommandResult from(support::Result<bool> r) {
  if (!r) return reject(r.error().to_string());
  return Json(*r);
}

// The window (or web view) a command acts on: its "label" argument, else the caller's.
std::string target_label(const Invocation& inv, const std::string& own) {
  // A label that is not a string is ignored and not rejected, so the command then acts on the
  // caller's own window.
  if (const Json* label = support::find_member(inv.args, "label"); label && label->is_string())
    return label->get<std::string>();
  return own;
}

// A missing argument and one of the wrong type give the same error.
std::expected<std::string, std::string> string_arg(const Invocation& inv, std::string_view key) {
  const Json* v = support::find_member(inv.args, key);
  if (!v || !v->is_string())
    return std::unexpected("Command " + inv.command + ": argument `" + std::string(key) + "` must be a string");
  return v->get<std::string>();
}

std::expected<std::string, std::string> event_arg(const Invocation& inv) {
  auto event = string_arg(inv, "event");
  if (event && !EventBus::valid_event_name(*event))
    return std::unexpected("Command " + inv.command + ": event names hold only letters, digits, '-', '/', ':' and '_'");
  return event;
}

}  // namespace

std::unique_ptr<Launcher> system_launcher() { return std::make_unique<SystemLauncher>(); }

EventBus::EventBus(EventSink sink) : sink_(std::move(sink)) {}

// An empty name is invalid too. The ranges are spelled out, so the result does not depend on the
// locale.
bool EventBus::valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
          c == ':' || c == '_'))
      return false;
  return true;
}

std::uint32_t EventBus::listen(std::string event, std::string webview, std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and count up, and an id is not handed out again when its listener goes.
  std::uint32_t id = next_id_++;
  listeners_.emplace(id, Listener{std::move(event), std::move(webview), handler});
  return id;
}

void EventBus::unlisten(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(id);
  // The id must belong to the named event. An unknown id or another event's id is ignored without
  // an error.
  if (it != listeners_.end() && it->second.event == event) listeners_.erase(it);
}

// For handler 7, event "a", id 3 and a null payload the script calls
// event(7,{"event":"a","id":3,"payload":null}). The "&&" in front makes it do nothing in a page
// that lacks the receiving object.
void EventBus::deliver(const Listener& listener, std::uint32_t id, std::string_view event, const Json& payload) const {
  std::string script = "window.__KAVRI_IPC__&&window.__KAVRI_IPC__.event(" + std::to_string(listener.handler) + ",";
  Json message = {{"event", std::string(event)}, {"id", id}, {"payload", payload}};
  script += support::to_json_text(message);
  script += ")";
  sink_(listener.webview, std::move(script));
}

void EventBus::emit(std::string_view event, const Json& payload) const {
  // Targets are copied under the lock and called after it is released. The sink may thus call back
  // into the bus without a deadlock; in return, a listener removed in between can still get this
  // event. Delivery follows the ascending ids of the map.
  std::vector<std::pair<std::uint32_t, Listener>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, l] : listeners_)
      if (l.event == event) targets.emplace_back(id, l);
  }
  for (const auto& [id, l] : targets) deliver(l, id, event, payload);
}

// Same copy-then-deliver order as emit, narrowed to listeners registered by exactly this web view.
void EventBus::emit_to(std::string_view webview, std::string_view event, const Json& payload) const {
  std::vector<std::pair<std::uint32_t, Listener>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, l] : listeners_)
      if (l.event == event && l.webview == webview) targets.emplace_back(id, l);
  }
  for (const auto& [id, l] : targets) deliver(l, id, event, payload);
}

std::size_t EventBus::listener_count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

void EventBus::forget_webview(std::string_view webview) {
  std::lock_guard lock(mutex_);
  // Without this, later events would still be sent to the label of a web view whose callbacks are
  // gone.
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.webview == webview; });
}

support::Result<void> check_open_url(const ScopeEntries* scope, std::string_view url, std::string_view with) {
  // An entry counts only if both its program and its URL pattern fit. One without a text "url"
  // never matches.
  auto matches = [&](const Json& entry) {
    const Json* pattern = support::find_member(entry, "url");
    if (!pattern || !pattern->is_string()) return false;
    // an entry without a program admits only the system's default handler
    const Json* app = support::find_member(entry, "app");
    // With an "app" the entry needs exactly that program in `with`; without one it needs `with` to
    // be empty.
    if (app ? !(app->is_string() && app->get<std::string>() == with) : !with.empty()) return false;
    std::string_view p = pattern->get_ref<const std::string&>();
    // "*" matches any run; the rest compares byte for byte
    std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
    // Greedy matching with one point of return: star is the last "*" seen and mark the URL
    // position up to which it reaches. On a mismatch the star takes one more character and
    // matching resumes behind it. For "a*c" and "abcc" the star first takes "b", the pattern then
    // ends at the first "c" with text left over, so the star grows to "bc" and the last "c" fits.
    while (ti < url.size()) {
      if (pi < p.size() && p[pi] == '*') star = pi++, mark = ti;
      else if (pi < p.size() && p[pi] == url[ti]) ++pi, ++ti;
      else if (star != std::string_view::npos) pi = star + 1, ti = ++mark;
      else return false;
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // Trailing stars may match nothing, but anything else left in the pattern means the URL was
    // too short.
    return pi == p.size();
  };
  bool allowed = false;
  // Starts from refusal: a null scope or one without a matching allow entry admits nothing. A deny
  // match clears scope, which skips the allow list altogether, so deny wins whatever the allow
  // entries say.
  if (scope) {
    for (const auto& entry : scope->deny)
      if (matches(entry)) allowed = false, scope = nullptr;
    if (scope)
      for (const auto& entry : scope->allow) allowed = allowed || matches(entry);
  }
  if (allowed) return {};
  std::string text = "Not allowed to open url " + std::string(url);
  if (!with.empty()) text += " with " + std::string(with);
  return support::fail(std::move(text));
}

// The URL is one argument of its own and no shell takes part, so it needs no quoting.
std::vector<std::string> open_url_command(std::string_view url, std::string_view with) {
  if (!with.empty()) return {std::string(with), std::string(url)};
  return {"xdg-open", std::string(url)};
}

std::string file_uri(std::string_view absolute_path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : absolute_path) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Asking for the reply makes dbus-send wait, for 5 seconds at most, and exit with an error if no
// file manager answers; the caller's fallback depends on that. dbus-send splits array values at
// commas, which file_uri has already turned into %2C.
std::vector<std::string> show_items_command(std::string_view path) {
  return {"dbus-send",
          "--session",
          "--print-reply",
          "--reply-timeout=5000",
          "--dest=org.freedesktop.FileManager1",
          "/org/freedesktop/FileManager1",
          "org.freedesktop.FileManager1.ShowItems",
          "array:string:" + file_uri(path),
          "string:"};
}

std::vector<std::string> open_parent_command(std::string_view path) {
  // "/a/b.txt" gives "/a". A bare name has no parent, and then the root is opened.
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return {"xdg-open", parent.empty() ? std::string("/") : parent.string()};
}

// package, config and windows are kept as references, so they must outlive this object.
PlatformCommands::PlatformCommands(const PackageIdentity& package, const ApplicationConfig& config,
                                   WindowPort& windows, EventSink sink, std::unique_ptr<Launcher> launcher)
    : package_(package), config_(config), windows_(windows), events_(std::move(sink)), launcher_(std::move(launcher)) {}

// This list is the gate of invoke(): a new command needs both a name here and a branch there.
// Without the name, its branch is not reached.
bool PlatformCommands::handles(std::string_view command) const {
  static constexpr std::string_view names[] = {
      "plugin:app|identifier",
      "plugin:app|name",
      "plugin:app|version",
      "plugin:event|emit",
      "plugin:event|emit_to",
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:opener|open_url",
      "plugin:opener|reveal_item_in_dir",
      "plugin:webview|internal_toggle_devtools",
      "plugin:window|close",
      "plugin:window|internal_toggle_maximize",
      "plugin:window|is_fullscreen",
      "plugin:window|is_maximized",
      "plugin:window|minimize",
      "plugin:window|set_fullscreen",
      "plugin:window|start_dragging",
      "plugin:window|toggle_maximize",
  };
  for (auto n : names)
    if (n == command) return true;
  return false;
}

// Each handled path calls respond once. The form `return respond(...), true` answers first and
// then reports the command as handled, also when the answer is a rejection.
bool PlatformCommands::invoke(const Invocation& inv, const Admission& admission, const Responder& respond) {
  if (!handles(inv.command)) return false;
  std::string_view name = inv.command;
  const std::string window = target_label(inv, inv.window_label);

  if (name == "plugin:app|version") return respond(Json(package_.version_text())), true;
  if (name == "plugin:app|name") return respond(Json(package_.name)), true;
  if (name == "plugin:app|identifier") return respond(Json(config_.identifier)), true;

  if (name == "plugin:event|listen") {
    auto event = event_arg(inv);
    if (!event) return respond(reject(event.error())), true;
    // The sign is checked before the id is read as unsigned, since a negative number would
    // otherwise turn into a huge callback id.
    const Json* handler = support::find_member(inv.args, "handler");
    if (!handler || !handler->is_number_integer() || handler->get<std::int64_t>() < 0)
      return respond(reject("Command " + inv.command + ": argument `handler` must be a callback id")), true;
    // The listener belongs to the web view that called, whatever "label" says, because the
    // callback id has a meaning only there.
    respond(Json(events_.listen(*event, inv.webview_label, handler->get<std::uint64_t>())));
    return true;
  }
  if (name == "plugin:event|unlisten") {
    auto event = event_arg(inv);
    if (!event) return respond(reject(event.error())), true;
    const Json* id = support::find_member(inv.args, "eventId");
    // The upper bound keeps the cast below from cutting the number: 4294967297 would become 1 and
    // could remove someone else's listener.
    if (!id || !id->is_number_integer() || id->get<std::int64_t>() < 0 || id->get<std::int64_t>() > UINT32_MAX)
      return respond(reject("Command " + inv.command + ": argument `eventId` must be an event id")), true;
    events_.unlisten(*event, static_cast<std::uint32_t>(id->get<std::uint64_t>()));
    return respond(Json(nullptr)), true;
  }
  if (name == "plugin:event|emit" || name == "plugin:event|emit_to") {
    auto event = event_arg(inv);
    if (!event) return respond(reject(event.error())), true;
    const Json* payload = support::find_member(inv.args, "payload");
    // An event without a payload is delivered with null.
    Json value = payload ? *payload : Json(nullptr);
    if (name == "plugin:event|emit") {
      events_.emit(*event, value);
    } else {
      // The target may be a plain label such as "main" or an object such as {"label":"main"}.
      const Json* target = support::find_member(inv.args, "target");
      if (target && target->is_object()) target = support::find_member(*target, "label");
      if (!target || !target->is_string())
        return respond(reject("Command " + inv.command + ": argument `target` must name a web view")), true;
      events_.emit_to(target->get<std::string>(), *event, value);
    }
    return respond(Json(nullptr)), true;
  }

  if (name == "plugin:window|start_dragging") return respond(from(windows_.start_dragging(window))), true;
  if (name == "plugin:window|internal_toggle_maximize")
    return respond(from(windows_.toggle_maximize(window, true))), true;
  if (name == "plugin:window|toggle_maximize") return respond(from(windows_.toggle_maximize(window, false))), true;
  if (name == "plugin:window|is_fullscreen") return respond(from(windows_.is_fullscreen(window))), true;
  if (name == "plugin:window|is_maximized") return respond(from(windows_.is_maximized(window))), true;
  if (name == "plugin:window|close") return respond(from(windows_.close(window))), true;
  if (name == "plugin:window|minimize") return respond(from(windows_.minimize(window))), true;
  if (name == "plugin:window|set_fullscreen") {
    // There is no default: a missing value is rejected instead of being taken as a toggle.
    const Json* value = support::find_member(inv.args, "value");
    if (!value || !value->is_boolean())
      return respond(reject("Command " + inv.command + ": argument `value` must be a boolean")), true;
    return respond(from(windows_.set_fullscreen(window, value->get<bool>()))), true;
  }
  // Acts on a web view, so the fallback label is the caller's web view and not its window.
  if (name == "plugin:webview|internal_toggle_devtools")
    return respond(from(windows_.toggle_devtools(target_label(inv, inv.webview_label)))), true;

  if (name == "plugin:opener|open_url") {
    auto url = string_arg(inv, "url");
    if (!url) return respond(reject(url.error())), true;
    // Stays empty when "with" is absent, which stands for the system's default handler. A value of
    // another type is rejected, not ignored.
    std::string with;
    if (const Json* w = support::find_member(inv.args, "with")) {
      if (!w->is_string()) return respond(reject("Command " + inv.command + ": argument `with` must be a string")), true;
      with = w->get<std::string>();
    }
    // Must come before the spawn: this check against the scope granted to the command is what
    // keeps a page from opening arbitrary URLs.
    if (auto ok = check_open_url(admission.module_scope, *url, with); !ok)
      return respond(reject(ok.error().to_string())), true;
    // Success means that the program was started, not that it managed to open the URL.
    return respond(from(launcher_->spawn(open_url_command(*url, with)))), true;
  }
  if (name == "plugin:opener|reveal_item_in_dir") {
    std::vector<std::string> paths;
    // An array in "paths" takes precedence, and its entries that are not strings are dropped.
    // "path" is read only when there is no such array, so an empty array is rejected even if
    // "path" is given.
    if (const Json* list = support::find_member(inv.args, "paths"); list && list->is_array()) {
      for (const auto& p : *list)
        if (p.is_string()) paths.push_back(p.get<std::string>());
    } else if (auto path = string_arg(inv, "path")) {
      paths.push_back(*path);
    }
    if (paths.empty()) return respond(reject("Command " + inv.command + ": argument `paths` must list paths")), true;
    // Every item is checked before the first is shown, so one bad path rejects the whole request
    // with nothing opened. The error_code overload keeps a failing lookup from throwing.
    for (const auto& p : paths) {
      std::error_code ec;
      if (!std::filesystem::path(p).is_absolute() || !std::filesystem::exists(p, ec))
        return respond(reject("Command " + inv.command + ": no such item: " + p)), true;
    }
    Launcher* launcher = launcher_.get();
    // Each run may wait seconds for the file manager, so this leaves the calling thread. If the
    // request cannot be started or exits with an error, the parent folder is opened instead. The
    // page gets its null answer without waiting for either.
    launcher->in_background([launcher, paths] {
      for (const auto& p : paths) {
        auto shown = launcher->run(show_items_command(p));
        if (!shown || *shown != 0) (void)launcher->spawn(open_parent_command(p));
      }
    });
    return respond(Json(nullptr)), true;
  }
  // Reached only by a name that handles() lists but no branch above answers.
  return false;
}

}  // namespace kavri::desktop
