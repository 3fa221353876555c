// A process table that holds what the test puts in it, for the cases a real machine cannot be made to show:
// a reused pid, a parent cycle, thousands of processes, a refresh that fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kavri/server/telemetry/process_table.hpp"

namespace kavri::server::telemetry::testing {

struct FakeTableContents {
  std::vector<ProcessEntry> processes;
  // When set, the next refresh throws this text (once).
  std::string fail_next_refresh;
  std::uint64_t refreshes = 0;
};

class FakeProcessTable final : public ProcessTable {
 public:
  explicit FakeProcessTable(std::shared_ptr<FakeTableContents> contents) : contents_(std::move(contents)) {}

  void refresh_all() override {
    ++contents_->refreshes;
    if (!contents_->fail_next_refresh.empty()) {
      const std::string text = std::exchange(contents_->fail_next_refresh, {});
      throw std::runtime_error(text);
    }
    current_ = contents_->processes;
    index_.clear();
    for (std::size_t i = 0; i < current_.size(); ++i) index_.emplace(current_[i].pid, i);
  }
  std::size_t count() const override { return current_.size(); }
  void for_each(const std::function<void(const ProcessEntry&)>& visit) const override {
    for (const ProcessEntry& e : current_) visit(e);
  }
  const ProcessEntry* find(std::uint32_t pid) override {
    const auto at = index_.find(pid);
    return at == index_.end() ? nullptr : &current_[at->second];
  }

 private:
  std::shared_ptr<FakeTableContents> contents_;
  std::vector<ProcessEntry> current_;
  std::unordered_map<std::uint32_t, std::size_t> index_;
};

// A process started at `start_s` (Unix seconds) under `ppid` (0: none).
inline ProcessEntry fake_process(std::uint32_t pid, std::uint32_t ppid, std::uint64_t start_s, std::string name = "proc") {
  ProcessEntry e;
  e.pid = pid;
  if (ppid != 0) e.ppid = ppid;
  e.start_time_s = start_s;
  e.name = name;
  e.args = {name};
  e.status = "Sleep";
  return e;
}

}  // namespace kavri::server::telemetry::testing
