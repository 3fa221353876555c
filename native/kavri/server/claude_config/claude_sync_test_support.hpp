// A linked machine for the settings sync and status-line checks: Claude's files under a temporary home, the
// state folder, and the account service as a loopback stand-in whose address is the link's server.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "kavri/server/catalog/testing/http_stand_in.hpp"
#include "kavri/server/claude_config/sync_pass.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::claude_config::sync_testing {

// Keeps all its files under one temporary folder, in `home`, `state` and `bin`. A test puts files
// in place with write, hands env() to the code under check, then counts what reached the service
// with requests().
class LinkedMachine {
 public:
  // PATH names `bin`, but that folder is not created here: it appears only once install_node
  // writes into it, so a test can run with or without Node on PATH.
  LinkedMachine() {
    std::filesystem::create_directories(claude());
    std::filesystem::create_directories(state());
    vars_["HOME"] = home().string();
    vars_["CLAUDE_CONFIG_DIR"] = claude().string();
    vars_["PATH"] = (dir_.path() / "bin").string();
  }

  std::filesystem::path home() const { return dir_.path() / "home"; }
  std::filesystem::path claude() const { return home() / ".claude"; }
  std::filesystem::path state() const { return dir_.path() / "state"; }
  std::filesystem::path state_file() const { return state() / "claude-settings-sync.json"; }

  void write(const std::filesystem::path& path, std::string_view bytes) const {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  void install_node() const { write(dir_.path() / "bin" / "node", "#!/bin/sh\n"); }

  // The folder hooks capture `this`, so the machine must outlive the environment it hands out; the
  // service's address and the variables are copied in. With `linked` false, load_link stays as
  // SyncEnvironment sets it up.
  SyncEnvironment env(bool linked = true) const {
    SyncEnvironment env;
    const std::string server = service.base_url();
    if (linked) env.load_link = [server] { return std::optional<SyncLink>(SyncLink{server, "tok-1", "machine-1"}); };
    env.tool_state_file = [this] { return std::optional<std::filesystem::path>(home() / ".qlix" / "state.json"); };
    env.state_dir = [this] { return std::optional<std::filesystem::path>(state()); };
    // Answers from the copied map alone: a name that is not in it reads as unset, even when the
    // real process has that variable.
    env.getenv = [vars = vars_](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    return env;
  }

  std::size_t requests(std::string_view method, std::string_view target) const {
    std::size_t n = 0;
    for (const auto& r : service.requests()) n += r.method == method && r.target == target;
    return n;
  }

  catalog::testing::HttpStandIn service;

 private:
  server::testing::TempDir dir_;
  std::map<std::string, std::string> vars_;
};

}  // namespace kavri::server::claude_config::sync_testing
