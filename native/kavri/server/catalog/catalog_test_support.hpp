// Catalog documents, cache files and a pinned clock for the model catalog tests.
#pragma once

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kavri/core/time/time.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/catalog/claude_catalog.hpp"
#include "kavri/support/clock.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::catalog::testing {

// A published catalog document holding `models` in its Claude Code selector configuration.
inline support::Json claude_catalog_with(support::Json models, support::Json config_extra = support::Json::object()) {
  support::Json config = std::move(config_extra);
  config["models"] = std::move(models);
  support::Json cc = support::Json::object();
  cc["model_selector_config"] = support::Json::array({std::move(config)});
  support::Json surfaces = support::Json::object();
  surfaces["cc"] = std::move(cc);
  support::Json document = support::Json::object();
  document["surfaces"] = std::move(surfaces);
  return document;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The wall clock pinned at 2026-03-01T12:00:00Z for the test's lifetime.
class PinnedClock {
 public:
  static constexpr std::int64_t kNowMs = 1'772'366'400'000;
  PinnedClock() : clock_(kNowMs * 1'000'000), scope_(clock_) {}
  support::ManualClock& clock() { return clock_; }
  static std::string iso_hours_ago(double hours) {
    return core::format_ms(kNowMs - static_cast<std::int64_t>(hours * 3'600'000));
  }

 private:
  support::ManualClock clock_;
  support::ScopedClock scope_;
};

// Every server-config event sent since the last call, in order.
inline std::vector<support::Json> drain_events(ServerConfigEvents::Receiver& events) {
  std::vector<support::Json> out;
  for (;;) {
    auto item = events.try_recv();
    if (auto* value = std::get_if<support::Json>(&item)) out.push_back(std::move(*value));
    else return out;
  }
}

// A loopback port on which nothing listens.
inline int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace kavri::server::catalog::testing
