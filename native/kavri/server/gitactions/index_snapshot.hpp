// The index as it was before a commit action staged anything, so that a commit that does not happen leaves the
// user's staging as they had it. The index file is copied whole (stat data and unmerged entries included) beside
// itself and put back by one rename. Blocking.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kavri::server::gitactions {

class IndexSnapshot {
 public:
  // The index of the work tree at `cwd` (`git rev-parse --git-path index`); none when git cannot name it or the
  // copy cannot be written. A repository without an index yet is remembered as such.
  static std::optional<IndexSnapshot> take(const std::string& cwd);

  IndexSnapshot(IndexSnapshot&& other) noexcept;
  IndexSnapshot& operator=(IndexSnapshot&&) = delete;
  IndexSnapshot(const IndexSnapshot&) = delete;
  IndexSnapshot& operator=(const IndexSnapshot&) = delete;
  // Drops the copy; the index stays as it is now.
  ~IndexSnapshot();

  // Puts the index back as it was taken (or removes it when there was none); false when that failed.
  bool restore();

 private:
  IndexSnapshot(std::filesystem::path index, std::optional<std::filesystem::path> copy)
      : index_(std::move(index)), copy_(std::move(copy)) {}
  std::filesystem::path index_;
  std::optional<std::filesystem::path> copy_;  // none: there was no index
  bool live_ = true;
};

}  // namespace kavri::server::gitactions
