/*
 * Moves a folder of text files into a JSON object and back. Collecting walks the folder
 * recursively into a sorted map and then moves the texts into the object. Writing sends each
 * received path through join_synced_path before touching the disk, then removes formerly written
 * files that the new tree does not name. The list it returns is meant to come back as the previous
 * list of the next call, which is how removal stays limited to the sync's own files.
 */
#include "kavri/server/claude_config/sync_tree.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "kavri/server/claude_config/claude_files.hpp"
#include "kavri/server/claude_config/sync_log.hpp"
#include "kavri/server/config/version_probe.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::server::claude_config {

namespace fs = std::filesystem;
using support::Json;

void collect_tree_files(const fs::path& dir, const std::string& prefix, std::map<std::string, std::string>& files) {
  std::error_code ec;
  // A missing or unreadable folder sets ec and ends the loop at once, and an error midway keeps
  // what was collected so far.
  for (fs::directory_iterator entries(dir, ec), end; !ec && entries != end; entries.increment(ec)) {
    const fs::directory_entry& entry = *entries;
    // The cleaned name serves only as the key; the file itself is opened through entry.path(),
    // which keeps the original bytes.
    const std::string name = support::process::to_valid_utf8(entry.path().filename().string());
    const std::string rel = prefix.empty() ? name : prefix + "/" + name;
    std::error_code kind;
    // the listing's own kind: a link is never followed (no cycles, nothing outside the folder)
    const fs::file_status status = entry.symlink_status(kind);
    if (kind || fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      collect_tree_files(entry.path(), rel, files);
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    if (name.ends_with(".qlix-bak") || name == ".DS_Store") continue;
    std::error_code sized;
    // The size is asked for before reading, so an oversized file is never loaded.
    const std::uintmax_t size = entry.file_size(sized);
    if (sized || size > kSyncedFileLimit) continue;
    auto bytes = support::read_file(entry.path());
    if (!bytes || bytes->find('\0') != std::string::npos || !config::is_valid_utf8(*bytes)) continue;
    files[rel] = std::move(*bytes);
  }
}

Json collect_sync_files(const fs::path& dir) {
  std::map<std::string, std::string> files;
  collect_tree_files(dir, "", files);
  Json tree = Json::object();
  for (auto& [rel, text] : files) tree[rel] = std::move(text);
  return tree;
}

std::optional<fs::path> join_synced_path(const fs::path& base, std::string_view rel) {
  fs::path joined = base;
  bool added = false;
  std::size_t start = 0;
  // The bound is <= so that the last component is handled even when it is empty. For "a/" the
  // steps are "a" with start 2, then an empty component with start 3, which ends the loop.
  while (start <= rel.size()) {
    std::size_t end = rel.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rel.size();
    const std::string_view component = rel.substr(start, end - start);
    start = end + 1;
    // A leading separator gives an empty component too, so "/rooted/a.md" lands at rooted/a.md
    // under the base.
    if (component.empty() || component == ".") continue;
    if (component == ".." || component.find(':') != std::string_view::npos) return std::nullopt;
    // A component holds no separator or colon by now, so /= can only append; a rooted operand
    // would replace the base.
    joined /= fs::path(std::string(component));
    added = true;
  }
  if (!added) return std::nullopt;
  return joined;
}

std::vector<std::string> write_synced_tree(const fs::path& base, const Json& tree,
                                           const std::vector<std::string>& previous) {
  std::vector<std::string> written;
  if (tree.is_object()) {
    for (const auto& [rel, value] : tree.items()) {
      if (!value.is_string()) continue;
      auto path = join_synced_path(base, rel);
      if (!path) {
        support::log::warn(kSyncLogTarget, "skipped an unsafe synced path", {{"rel", rel}});
        continue;
      }
      // Listed before the write is tried: a file that could not be written stays in the list, so
      // it is not removed below and later calls still know it.
      written.push_back(rel);
      const std::string& text = value.get_ref<const std::string&>();
      if (auto existing = support::read_file(*path); existing && *existing == text) continue;
      auto lock = lock_claude_file(*path);
      if (auto failed = replace_file_atomically(*path, text))
        support::log::warn(kSyncLogTarget, "could not write a synced file", {{"rel", rel}, {"e", failed->to_string()}});
    }
  }
  // Members that are not strings and refused paths are absent here, so a file listed before under
  // such a name is removed. A tree that is not an object names nothing, and all joinable paths of
  // the previous list go.
  const std::set<std::string, std::less<>> kept(written.begin(), written.end());
  for (const std::string& rel : previous) {
    if (kept.contains(rel)) continue;
    auto path = join_synced_path(base, rel);
    if (!path) continue;
    std::error_code ignored;
    // Removing a folder that still holds something fails, and that ignored failure is what
    // protects other files beside the removed one.
    fs::remove(*path, ignored);
    const fs::path parent = path->parent_path();
    // only an emptied folder of the sync's own goes, never the tree's top
    if (parent != base) fs::remove(parent, ignored);
  }
  std::sort(written.begin(), written.end());
  return written;
}

}  // namespace kavri::server::claude_config
