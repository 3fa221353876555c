// A linked (or not) environment against a pool stand-in: a temporary state directory and home, a context
// pointing at them with its own environment variables and machine facts, and the stand-in as the default
// pool server.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "kavri/server/qlix/context.hpp"
#include "kavri/server/qlix/testing/pool_stand_in.hpp"
#include "kavri/server/qlix/testing/qlix_places.hpp"

namespace kavri::server::qlix::testing {

class PoolFixture {
 public:
  PoolFixture() {
    context.places = dir.places();
    context.getenv = [this](const char* name) -> std::optional<std::string> {
      std::lock_guard lock(env_mutex_);
      auto found = env_.find(name);
      if (found == env_.end()) return std::nullopt;
      return found->second;
    };
    context.hostname_file = dir.state_dir().parent_path() / "etc-hostname";
    context.os_release_file = dir.state_dir().parent_path() / "etc-os-release";
    context.kernel_release = [] { return std::string("6.1.0-18-amd64"); };
    QlixPlacesFixture::write(context.hostname_file, "desk-1\n");
    QlixPlacesFixture::write(context.os_release_file, "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
  }

  void set_env(std::string name, std::string value) {
    std::lock_guard lock(env_mutex_);
    env_[std::move(name)] = std::move(value);
  }

  QlixConfig link(std::optional<std::string> machine_id = "m-1", std::optional<std::string> proxy_token = "px-1") {
    QlixConfig config{pool.base_url(), "master-tok", std::move(machine_id), std::move(proxy_token), "kavri"};
    if (!write_qlix_link(dir.places(), config)) std::abort();
    return config;
  }

  PoolStandIn pool;
  QlixPlacesFixture dir{pool.base_url()};
  QlixContext context;

 private:
  std::mutex env_mutex_;
  std::map<std::string, std::string, std::less<>> env_;
};

}  // namespace kavri::server::qlix::testing
