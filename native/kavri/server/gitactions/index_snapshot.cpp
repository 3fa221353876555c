/*
 * Copies git's index file to a uniquely named sibling and later renames that copy back over the
 * index or deletes it. Once restored or moved from, a snapshot is spent and its destructor touches
 * nothing.
 */
#include "kavri/server/gitactions/index_snapshot.hpp"

#include <system_error>
#include <utility>

#include "kavri/server/gitactions/action_runner.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::server::gitactions {

std::optional<IndexSnapshot> IndexSnapshot::take(const std::string& cwd) {
  auto named = query_git(cwd, {"rev-parse", "--git-path", "index"});
  if (!named) return std::nullopt;
  std::filesystem::path index(*named);
  // git may answer ".git/index"; joined to `cwd` it no longer depends on the process's own
  // directory.
  if (index.is_relative()) index = std::filesystem::path(cwd) / index;
  std::error_code error;
  if (!std::filesystem::exists(index, error)) {
    if (error) return std::nullopt;
    return IndexSnapshot(std::move(index), std::nullopt);
  }
  std::filesystem::path copy = index;
  copy += ".kavri-" + support::new_uuid_v4(support::UuidForm::simple);
  if (!std::filesystem::copy_file(index, copy, error)) {
    std::filesystem::remove(copy, error);
    return std::nullopt;
  }
  return IndexSnapshot(std::move(index), std::move(copy));
}

// Clearing `live_` in the source keeps its destructor from deleting the copy the new object needs.
IndexSnapshot::IndexSnapshot(IndexSnapshot&& other) noexcept
    : index_(std::move(other.index_)), copy_(std::move(other.copy_)), live_(std::exchange(other.live_, false)) {}

IndexSnapshot::~IndexSnapshot() {
  if (!live_ || !copy_) return;
  std::error_code ignored;
  std::filesystem::remove(*copy_, ignored);
}

bool IndexSnapshot::restore() {
  if (!live_) return false;
  // Cleared before the attempt, so a second call returns false.
  live_ = false;
  std::error_code error;
  if (!copy_) {
    std::filesystem::remove(index_, error);
    return !error;
  }
  std::filesystem::rename(*copy_, index_, error);
  if (!error) return true;
  std::error_code ignored;
  std::filesystem::remove(*copy_, ignored);
  return false;
}

}  // namespace kavri::server::gitactions
