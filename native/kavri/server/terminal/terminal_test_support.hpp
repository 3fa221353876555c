// Real shells for the terminal tests: the server's SHELL set for a test, a watch on a terminal channel, a
// temporary working directory, and waits with deadlines for what shells do at their own pace.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/server/terminal/registry.hpp"
#include "kavri/server/terminal/sessions.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::terminal::testing {

using namespace std::chrono_literals;

// Shells answer within this; a slow CI machine starts one in well under a second.
inline constexpr std::chrono::seconds kShellPatience{20};

// Sets the server's SHELL for the life of the object (tests run one at a time in a process).
class ScopedShell {
 public:
  explicit ScopedShell(std::optional<std::string> shell) {
    if (const char* old = std::getenv("SHELL")) saved_ = old;
    set(shell);
  }
  ~ScopedShell() { set(saved_); }
  ScopedShell(const ScopedShell&) = delete;
  ScopedShell& operator=(const ScopedShell&) = delete;

 private:
  static void set(const std::optional<std::string>& value) {
    if (value)
      ::setenv("SHELL", value->c_str(), 1);
    else
      ::unsetenv("SHELL");
  }
  std::optional<std::string> saved_;
};

// Polls `done` until it holds or `patience` passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds patience = kShellPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Everything a channel carries from the moment of the watch, taken one item at a time.
class ChannelWatch {
 public:
  explicit ChannelWatch(TerminalChannel& channel) : receiver_(channel.subscribe()) {}

  // The next item, or none when nothing came within `patience`.
  std::optional<support::Json> next(std::chrono::milliseconds patience = kShellPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now > deadline) return std::nullopt;
      auto got = receiver_.recv_for(deadline - now);
      if (auto* item = std::get_if<TerminalItemPtr>(&got)) return (*item)->value();
      if (std::holds_alternative<Closed>(got)) return std::nullopt;
    }
  }
  // Items up to and including the first of `type`; empty when none came in time.
  std::vector<support::Json> until(std::string_view type, std::chrono::milliseconds patience = kShellPatience) {
    std::vector<support::Json> seen;
    while (auto item = next(patience)) {
      seen.push_back(*item);
      if ((*item)["type"] == type) return seen;
    }
    ADD_FAILURE() << "no \"" << type << "\" item came";
    return {};
  }
  // The "output" texts until their concatenation contains `text`; the text of everything read.
  std::string output_until(std::string_view text, std::chrono::milliseconds patience = kShellPatience) {
    std::string joined;
    while (joined.find(text) == std::string::npos) {
      auto item = next(patience);
      if (!item) {
        ADD_FAILURE() << "no output with \"" << text << "\"; got: " << joined;
        break;
      }
      if ((*item)["type"] == "output") joined += (*item)["data"].get<std::string>();
    }
    return joined;
  }
  // Whatever is queued now, without waiting.
  std::vector<support::Json> drain() {
    std::vector<support::Json> out;
    for (;;) {
      auto got = receiver_.try_recv();
      auto* item = std::get_if<TerminalItemPtr>(&got);
      if (!item) return out;
      out.push_back((*item)->value());
    }
  }

 private:
  TerminalChannel::Receiver receiver_;
};

inline std::vector<std::string> types_of(const std::vector<support::Json>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item["type"].get<std::string>());
  return out;
}

// A manager whose shells are Debian's dash, started in a temporary directory without prompts, so that
// what a shell prints is what the test typed it to print. Markers that tests wait for are typed with quotes
// inside ("rea''dy"), so that the terminal's echo of the typed line never matches them.
class TerminalFixture : public ::testing::Test {
 protected:
  TerminalOpenRequest request(std::string thread_id, std::string terminal_id = "term-1") const {
    TerminalOpenRequest r;
    r.thread_id = std::move(thread_id);
    r.terminal_id = std::move(terminal_id);
    r.cwd = dir_.path().string();
    r.env = {{"PS1", ""}, {"PS2", ""}};
    return r;
  }
  TerminalSessionSnapshot open(std::string thread_id, std::string terminal_id = "term-1") {
    auto opened = open_terminal_session(manager_, request(std::move(thread_id), std::move(terminal_id)));
    EXPECT_TRUE(opened.has_value());
    return opened ? std::move(*opened) : TerminalSessionSnapshot{};
  }
  void type(std::string_view thread_id, std::string_view text, std::string_view terminal_id = "term-1") {
    EXPECT_TRUE(write_terminal_input(manager_, thread_id, terminal_id, text).has_value());
  }
  std::optional<TerminalSessionSnapshot> snapshot(std::string_view thread_id, std::string_view terminal_id = "term-1") {
    return get_terminal_snapshot(manager_, thread_id, terminal_id);
  }
  const std::filesystem::path& dir() const { return dir_.path(); }

  void TearDown() override {
    for (const auto& summary : list_terminal_metadata(manager_))
      close_terminal_sessions(manager_, summary.thread_id, {});
  }

  ScopedShell shell_{std::string("/bin/sh")};
  server::testing::TempDir dir_;
  TerminalManager manager_;
};

// True once no process has `pid` any more: it was reaped, not left a zombie.
inline bool process_gone(std::uint32_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

}  // namespace kavri::server::terminal::testing
