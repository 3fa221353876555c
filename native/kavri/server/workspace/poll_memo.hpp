// What a status poll learnt from git, kept by a key that says exactly what it depends on, so that the next
// poll that finds the same key needs no git run for it. Small and thread-safe; when it is full it forgets
// everything (each entry is cheap to learn again).
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace kavri::server::workspace {

template <class Value>
class PollMemo {
 public:
  explicit PollMemo(std::size_t capacity = 256) : capacity_(capacity) {}

  std::optional<Value> find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  void keep(std::string key, Value value) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= capacity_) entries_.clear();
    entries_.insert_or_assign(std::move(key), std::move(value));
  }

 private:
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Value> entries_;
};

}  // namespace kavri::server::workspace
