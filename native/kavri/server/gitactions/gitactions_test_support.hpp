// For the git action tests: a sandbox repository cloned from a bare `origin.git` and known to a server
// state as project p1, the scripted fake `gh` of fixtures/gitactions first on PATH (or a PATH with git
// alone), and the events of one action run to its end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kavri/server/gitactions/stacked_action.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/runtime/coroutine_test_support.hpp"
#include "kavri/server/workspace/git_test_support.hpp"

namespace kavri::server::gitactions::testing {

inline std::filesystem::path fixtures_dir() {
#ifdef KAVRI_FIXTURES_DIR
  return std::filesystem::path(KAVRI_FIXTURES_DIR) / "gitactions";
#else
  return std::filesystem::current_path() / "fixtures" / "gitactions";
#endif
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class GitActionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.clone_with_origin("repo");
    repo_ = box_.path("repo").string();
    state_ = workspace::testing::state_with_project(box_.path() / "home" / "state", repo_);
    ASSERT_TRUE(state_);
    std::filesystem::create_directories(box_.path() / "gh-state");
    std::filesystem::create_directories(box_.path() / "bin-fake");
    std::filesystem::create_symlink(fixtures_dir() / "gh", box_.path() / "bin-fake" / "gh");
    std::filesystem::create_directories(box_.path() / "bin-git");
    std::filesystem::create_symlink(box_.out("", "command -v git"), box_.path() / "bin-git" / "git");
  }

  // gh is the fake one, found first.
  void use_fake_gh() {
    path_.emplace("PATH", (box_.path() / "bin-fake").string() + ":" + original_path_);
    gh_dir_.emplace("KAVRI_FAKE_GH_DIR", (box_.path() / "gh-state").string());
  }
  // Nothing but git on the search path.
  void without_gh() { path_.emplace("PATH", (box_.path() / "bin-git").string()); }
  std::string gh_log() { return read_file(box_.path() / "gh-state" / "log"); }
  void gh_answer(const std::string& name, const std::string& text) { box_.write("gh-state/" + name, text); }

  // The commit-message writer the action finds; `calls_` counts its runs.
  void writer(std::expected<std::string, std::string> answer) {
    methods::extend_method_hooks(*state_, [this, answer](methods::MethodHooks& hooks) {
      hooks.write_commit_message = [this, answer](std::shared_ptr<AppState>, std::string cwd,
                                                  std::vector<std::string> paths)
          -> boost::asio::awaitable<std::expected<std::string, std::string>> {
        writer_calls_.push_back({std::move(cwd), std::move(paths)});
        co_return answer;
      };
    });
  }

  // The action's events (errors as "error {message}"), in order.
  std::vector<support::Json> run(support::Json params) {
    if (!params.contains("cwd")) params["cwd"] = repo_;
    if (!params.contains("actionId")) params["actionId"] = "a1";
    auto [events, queue] = workspace::GitActionQueue::create(workspace::kGitActionQueueCapacity);
    server::testing::run_coroutine(run_stacked_action(state_, nullptr, std::move(params), std::move(events)));
    std::vector<support::Json> out;
    while (auto item = queue.try_recv()) {
      if (auto* error = std::get_if<RpcError>(&*item)) out.emplace_back("error " + error->message);
      else out.push_back(std::get<support::Json>(*item));
    }
    return out;
  }
  // The result of an action that must finish.
  support::Json finished(support::Json params) {
    auto events = run(std::move(params));
    EXPECT_EQ(events.size(), 2u);
    if (events.size() != 2u || events[1]["kind"] != "action_finished") {
      ADD_FAILURE() << (events.empty() ? "no events" : support::to_json_text(events.back()));
      return support::Json::object();
    }
    return events[1]["result"];
  }
  // {phase, message} of an action that must fail.
  support::Json failed(support::Json params) {
    auto events = run(std::move(params));
    if (events.size() != 2u || events[1]["kind"] != "action_failed") {
      ADD_FAILURE() << (events.empty() ? "no events" : support::to_json_text(events.back()));
      return support::Json::object();
    }
    return support::Json::object({{"phase", events[1]["phase"]}, {"message", events[1]["message"]}});
  }

  workspace::testing::GitSandbox box_;
  std::string repo_;
  std::shared_ptr<AppState> state_;
  std::vector<std::pair<std::string, std::vector<std::string>>> writer_calls_;
  std::string original_path_ = ::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin";
  std::optional<workspace::testing::ScopedEnv> path_;
  std::optional<workspace::testing::ScopedEnv> gh_dir_;
};

}  // namespace kavri::server::gitactions::testing
