// For the git driver's tests: a private folder with its own git identity (HOME and GIT_CONFIG_GLOBAL point
// at a test file, the system configuration is ignored), and shell helpers that set repositories up with
// Debian's git. Nothing reaches the network: origins are bare repositories by path.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::workspace::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A paired client holding `scopes`, and the owner.
inline methods::CallerPrincipal paired_caller(std::vector<std::string> scopes) {
  auth::SessionPrincipal session;
  session.record.scopes = std::move(scopes);
  return std::make_shared<const auth::AuthPrincipal>(std::move(session));
}
inline methods::CallerPrincipal owner_caller() {
  return std::make_shared<const auth::AuthPrincipal>(auth::OwnerPrincipal{});
}

// "'text'" for the shell.
inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

class GitSandbox {
 public:
  GitSandbox()
      : home_(write_config(dir_.path())),
        home_env_("HOME", dir_.path().string()),
        config_env_("GIT_CONFIG_GLOBAL", (dir_.path() / "gitconfig").string()),
        nosystem_env_("GIT_CONFIG_NOSYSTEM", "1") {}

  std::filesystem::path path(const std::string& name = "") const {
    return name.empty() ? std::filesystem::canonical(dir_.path()) : std::filesystem::canonical(dir_.path()) / name;
  }

  // Runs a shell command in `cwd` (a name under the sandbox, or an absolute path); the test fails on a
  // non-zero exit.
  void sh(const std::string& cwd, const std::string& command) const {
    const std::string full = "cd " + quoted(resolve(cwd)) + " && " + command + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(full.c_str()), 0) << full;
  }
  // Its standard output without the final line feed.
  std::string out(const std::string& cwd, const std::string& command) const {
    const std::string full = "cd " + quoted(resolve(cwd)) + " && " + command + " 2>/dev/null";
    std::string text;
    if (FILE* pipe = ::popen(full.c_str(), "r")) {
      char buffer[4096];
      std::size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
      ::pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  void write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(resolve(name)).parent_path());
    std::ofstream(resolve(name), std::ios::binary) << text;
  }

  // A bare `origin.git` with main holding one commit, and a clone of it named `name`.
  void clone_with_origin(const std::string& name) const {
    sh("", "git init -q --bare -b main origin.git");
    sh("", "git init -q -b main seed && cd seed && echo one > a.txt && git add a.txt && git commit -q -m one && "
           "git remote add origin ../origin.git && git push -q origin main");
    sh("", "git clone -q origin.git " + quoted(name));
  }
  // A repository `name` with one commit on main and no remote.
  void repo_with_commit(const std::string& name) const {
    sh("", "git init -q -b main " + quoted(name) + " && cd " + quoted(name) +
               " && echo one > a.txt && git add a.txt && git commit -q -m one");
  }

 private:
  std::string resolve(const std::string& name) const {
    if (!name.empty() && name.front() == '/') return name;
    return (dir_.path() / name).string();
  }
  static int write_config(const std::filesystem::path& dir) {
    std::ofstream(dir / "gitconfig") << "[user]\n\tname = Test\n\temail = test@example.com\n"
                                        "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n";
    return 0;
  }

  server::testing::TempDir dir_;
  int home_;
  ScopedEnv home_env_;
  ScopedEnv config_env_;
  ScopedEnv nosystem_env_;
};

// A server state over a fresh store in `state_dir` that knows one project, p1, with the workspace root
// `project_root`; nothing when it cannot be opened.
inline std::shared_ptr<AppState> state_with_project(const std::filesystem::path& state_dir,
                                                    const std::string& project_root) {
  std::filesystem::create_directories(state_dir);
  auto runtime = open_server_runtime(state_dir);
  if (!runtime) {
    ADD_FAILURE() << runtime.error().to_string();
    return nullptr;
  }
  ServerIdentity identity;
  identity.state_dir = state_dir;
  identity.environment_id = contracts::EnvironmentId::trusted("env");
  auto state = build_server_state(std::move(*runtime), std::move(identity));
  auto project = contracts::ProjectCreateCommand{.command_id = contracts::CommandId::trusted("c-p1"),
                                                 .project_id = contracts::ProjectId::trusted("p1"),
                                                 .title = "Project",
                                                 .workspace_root = project_root,
                                                 .create_workspace_root_if_missing = std::nullopt,
                                                 .default_model_selection = {},
                                                 .created_at = "2026-02-01T00:00:00.000Z"};
  if (auto created = dispatch_command(state->runtime, project, contracts::OrchestrationActorKind::Client); !created) {
    ADD_FAILURE() << store::engine_error_display(created.error());
    return nullptr;
  }
  return state;
}

}  // namespace kavri::server::workspace::testing
