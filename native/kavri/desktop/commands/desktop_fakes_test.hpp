// Fakes of the desktop facilities and a harness that runs commands through the command table.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kavri/desktop/commands/desktop_commands.hpp"

namespace kavri::desktop::testing {

using support::Json;
namespace fs = std::filesystem;

// Stands in for the desktop facilities so that commands can be driven through the real command
// table without a desktop. The fakes record what they are asked and keep completions and timers
// instead of running them; a test then plays the user or the clock by calling what was kept. The
// harness owns the fakes, a temporary state directory and the commands wired to them, and offers
// one way to run commands that answer at once and another for those that answer later.
struct FakeWindow final : MainWindow {
  bool present = true;
  bool maximized = false;
  std::vector<std::string> calls;
  bool exists() override { return present; }
  void minimize() override { calls.push_back("minimize"); }
  support::Result<bool> is_maximized() override { return maximized; }
  void maximize() override { maximized = true, calls.push_back("maximize"); }
  void unmaximize() override { maximized = false, calls.push_back("unmaximize"); }
  void close() override { calls.push_back("close"); }
  bool set_fullscreen(bool v) override { return calls.push_back(v ? "fullscreen" : "windowed"), true; }
  // The factor is written as JSON, so 1.25 is recorded as "zoom 1.25".
  void set_zoom(double f) override { calls.push_back("zoom " + Json(f).dump()); }
  void open_inspector() override { calls.push_back("inspector"); }
  void set_theme(bool dark) override { calls.push_back(dark ? "dark" : "light"); }
};

struct FakeOpener final : Opener {
  std::vector<std::string> opened;
  bool open(std::string_view url) override { return opened.emplace_back(url), true; }
};

// Holds one completion per kind of dialog. Opening a second dialog of that kind, or assigning an
// empty function, releases the earlier completion, which makes its command answer with the
// fallback.
struct FakeDialogs final : DialogFacility {
  Completion<bool> confirm_done;
  std::string confirm_title, confirm_message;
  std::optional<std::string> folder_start;
  Completion<std::optional<std::string>> folder_done;
  Completion<std::optional<std::vector<std::string>>> files_done;
  void confirm(std::string title, std::string message, Completion<bool> done) override {
    confirm_title = std::move(title), confirm_message = std::move(message), confirm_done = std::move(done);
  }
  void pick_folder(std::optional<std::string> start, Completion<std::optional<std::string>> done) override {
    folder_start = std::move(start), folder_done = std::move(done);
  }
  void pick_files(std::string, std::string, std::vector<std::string>,
                  Completion<std::optional<std::vector<std::string>>> done) override {
    files_done = std::move(done);
  }
};

struct FakeMenus final : MenuFacility {
  struct Popup {
    std::vector<MenuEntry> entries;
    std::optional<MenuPoint> at;
    Completion<std::optional<std::string>> done;
  };
  // Keeps each popup with its own completion, so a test can answer an older menu after a newer one
  // has opened.
  std::vector<Popup> popups;
  bool popup(std::vector<MenuEntry> entries, std::optional<MenuPoint> at,
             Completion<std::optional<std::string>> done) override {
    popups.push_back({std::move(entries), at, std::move(done)});
    return true;
  }
};

struct FakeKeys final : KeySource {
  // Clear this before the first protected read or write: DesktopCommands keeps a key once it has
  // one and does not ask again.
  bool available = true;
  support::Result<Key> key() override {
    if (!available) return support::fail("the keyring is locked");
    Key k{};
    // A fixed key lets a file sealed by one harness be opened by another.
    k.fill(7);
    return k;
  }
};

// A missing file reads as an empty string, so check existence separately where the difference
// matters.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kavri-desktopcmd-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why it gets the string's own
    // writable buffer.
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    fs::remove_all(path, ignored);
  }
};

// Member order matters: the commands hold pointers to the fakes declared above them, and members
// are destroyed in reverse. The callbacks capture this, so the harness must stay where it was
// built.
struct Harness {
  TempDir dir;
  FakeWindow window;
  FakeOpener opener;
  FakeDialogs dialogs;
  FakeMenus menus;
  FakeKeys keys;
  std::vector<std::pair<std::string, Json>> events;
  // Delays are recorded and never waited for; a context menu adds an entry of 60000 ms, and
  // calling its function plays the timeout.
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  int restarts = 0;
  std::unique_ptr<DesktopCommands> commands;
  CommandTable table;

  explicit Harness(UpdaterFactory updater = {}) {
    commands = std::make_unique<DesktopCommands>(DesktopFacilities{
        .store_dir = dir.path.string(),
        .window = &window,
        .opener = &opener,
        .dialogs = &dialogs,
        .menus = &menus,
        .keys = &keys,
        .updater = std::move(updater),
        .emit = [this](std::string_view e, const Json& p) { events.emplace_back(std::string(e), p); },
        .after = [this](std::chrono::milliseconds d, std::function<void()> w) { timers.emplace_back(d, std::move(w)); },
        .restart = [this] { ++restarts; },
        .arch = "x64",
    });
    commands->register_in(table);
  }

  // The answer when the command answered during the call.
  std::optional<CommandResult> call(std::string name, Json args = Json::object()) {
    std::optional<CommandResult> answer;
    Invocation inv{.command = std::move(name), .args = std::move(args), .window_label = "main", .webview_label = "main", .page_url = ""};
    // The callback refers to a local variable, so use this only for commands that answer before
    // the call returns; use start for the rest.
    EXPECT_TRUE(table.invoke_handler(std::move(inv), [&answer](CommandResult r) { answer = std::move(r); }));
    return answer;
  }
  Json value(std::string name, Json args = Json::object()) {
    auto answer = call(std::move(name), std::move(args));
    EXPECT_TRUE(answer && answer->has_value()) << (answer && !answer->has_value() ? answer->error().dump() : "no answer");
    // The first star opens the optional, the second the result. A failed expectation does not stop
    // the test, so a placeholder is returned.
    return answer && answer->has_value() ? **answer : Json("<none>");
  }
  // Starts an asynchronous command and returns where its answer lands.
  std::shared_ptr<std::optional<CommandResult>> start(std::string name, Json args = Json::object()) {
    // Shared with the callback, so a late answer has a valid place to land; the optional stays
    // empty until then.
    auto answer = std::make_shared<std::optional<CommandResult>>();
    Invocation inv{.command = std::move(name), .args = std::move(args), .window_label = "main", .webview_label = "main", .page_url = ""};
    EXPECT_TRUE(table.invoke_handler(std::move(inv), [answer](CommandResult r) { *answer = std::move(r); }));
    return answer;
  }
};

}  // namespace kavri::desktop::testing
