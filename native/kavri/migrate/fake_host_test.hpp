// A LegacyHost whose answers the check scripts, and a gate clock that moves only when slept on.
#pragma once

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "kavri/migrate/host.hpp"

namespace kavri::migrate::testing {

class FakeHost final : public LegacyHost {
 public:
  std::expected<void, std::string> decommission_unit(const std::filesystem::path& unit) override {
    decommissioned.push_back(unit);
    if (!decommission_failure.empty()) return std::unexpected(decommission_failure);
    return {};
  }
  bool is_process_alive(std::uint32_t pid) override {
    asked.push_back(pid);
    if (answers.empty()) return alive;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  bool alive = false;
  std::deque<bool> answers;  // taken first, then `alive`
  std::string decommission_failure;
  std::vector<std::filesystem::path> decommissioned;
  std::vector<std::uint32_t> asked;
};

class FakeClock final : public GateClock {
 public:
  Instant now() override { return now_; }
  void sleep_for(std::chrono::milliseconds d) override {
    now_ += d;
    ++sleeps;
  }
  int sleeps = 0;

 private:
  Instant now_{};
};

}  // namespace kavri::migrate::testing
