/*
 * Lists workspace files and folders as relative paths, searches that list, and lists the
 * sub-folders of a partly typed path. A listing takes its files from git in a work tree and from a
 * recursive walk elsewhere, then derives the folders from the file paths, so a folder without a
 * listed file does not appear. Search builds a fresh listing on each call, then filters, ranks and
 * cuts it. Browsing is separate: it splits the typed path into a folder and a name prefix, then
 * reads that one folder. Paths are opened by their raw bytes, and text is made valid UTF-8 only
 * for the answer.
 */
#include "kavri/server/workspace/workspace_entries.hpp"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

#include "kavri/server/workspace/git_refs.hpp"
#include "kavri/server/workspace/private_paths.hpp"
#include "kavri/server/workspace/text_case.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::server::workspace {

namespace fs = std::filesystem;
using support::Json;

namespace {

// The result can differ from the name on disk when the bytes are not valid UTF-8, so use it for
// answers and not for opening a path.
std::string lossy(std::string_view bytes) {
  return support::process::is_valid_utf8(bytes) ? std::string(bytes) : support::process::to_valid_utf8(bytes);
}

// Owns one directory handle and closes it on every way out of a scope. Copying is deleted because
// two owners would close the same handle twice. Test the object before calling next(), which reads
// through the handle unchecked.
class DirStream {
 public:
  explicit DirStream(const std::string& path) : dir_(::opendir(path.c_str())) {}
  ~DirStream() {
    if (dir_) ::closedir(dir_);
  }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  explicit operator bool() const { return dir_ != nullptr; }
  // The next entry other than "." and "..", or null at the end (or on a read error).
  const dirent* next() {
    // The entry belongs to the stream and may be overwritten by the next readdir on it, so callers
    // use or copy the name before they ask for another.
    while (const dirent* entry = ::readdir(dir_)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") return entry;
    }
    return nullptr;
  }

 private:
  DIR* dir_;
};

// Device and inode together identify a folder whatever path or link led to it; an inode number
// alone can repeat on another device.
struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

// State shared by all levels of one recursive walk. The caller sets the root and puts its id on
// the descent before the first call.
struct Walk {
  std::filesystem::path root;  // resolved
  std::vector<std::string> files;
  std::vector<FolderId> descent;  // the folders being read, outermost first
};

bool skipped_name(std::string_view name) { return name == ".git" || name == "node_modules" || name == "target"; }

// Depth-first; appends files only, and stops taking entries once the list is past the limit (so that
// 20,001 files tell that the list was cut).
void walk_workspace_files(const std::string& folder, const fs::path& resolved_folder, const std::string& relative,
                          Walk& walk) {
  DirStream dir(folder);
  if (!dir) return;
  while (const dirent* entry = dir.next()) {
    // Checked before each entry at every depth, so once a nested call has filled the list, its
    // callers return at their next entry too.
    if (walk.files.size() > kWorkspaceFileLimit) return;
    const std::string_view name = entry->d_name;
    if (skipped_name(name)) continue;
    const std::string full = folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
    std::string rel = relative.empty() ? std::string(name) : relative + "/" + std::string(name);
    // A private file is a dot-file of the home folder (what else is private is a folder, never entered).
    const bool private_file = name.starts_with('.') && is_private_path(resolved_folder / name);
    if (entry->d_type == DT_REG) {
      if (!private_file) walk.files.push_back(lossy(rel));
      continue;
    }
    // Links and entries whose type the file system does not report come here as well as folders.
    // stat follows a link, so a link to a folder is treated as a folder and a link to a file as a
    // file.
    struct stat info {};
    if (::stat(full.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      if (!private_file) walk.files.push_back(lossy(rel));  // a file, or a link that leads nowhere
      continue;
    }
    const FolderId id{info.st_dev, info.st_ino};
    // A folder link back to a folder we are inside would recurse without end.
    if (std::find(walk.descent.begin(), walk.descent.end(), id) != walk.descent.end()) continue;
    // Links are followed only to folders inside the root, and the server's own folders are never entered.
    std::error_code ec;
    // The resolved path serves the checks, while the listed path keeps the name of the link: a
    // link "in" to "src" gives "in/a.txt".
    const fs::path resolved = fs::canonical(full, ec);
    if (ec || !path_within(resolved, walk.root) || is_private_path(resolved)) continue;
    // The descent holds just the chain of folders now open. Popping afterwards lets a second link
    // to the same folder be listed again, since that is no cycle.
    walk.descent.push_back(id);
    walk_workspace_files(full, resolved, rel, walk);
    walk.descent.pop_back();
  }
}

// Git's files of the work tree, without those inside the server's own folders.
std::vector<std::string> git_listed_files(const std::string& root) {
  std::vector<std::string> files;
  std::error_code ec;
  const fs::path resolved = fs::canonical(root, ec);
  const std::vector<fs::path> hidden = ec ? std::vector<fs::path>{} : private_paths_within(resolved);
  // With -z git ends each name with a NUL and does not quote it, so names with line breaks or
  // non-ASCII letters arrive as they are.
  auto listed = run_git_process(
      root, std::vector<std::string>{"ls-files", "--cached", "--others", "--exclude-standard", "-z"}, GitRun::lookup);
  if (!listed || !listed->success()) return files;
  const std::string text = lossy(listed->out);
  std::string_view rest = text;
  // For "a\0b\0" the first pass finds the end at 1, takes "a" and leaves "b\0"; the second takes
  // "b" and leaves nothing.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view name = rest.substr(0, end);
    if (end != 0 && !hidden_relative_path(name, hidden)) files.emplace_back(name);
    // A last name without a NUL has been taken whole by now. Going on would wrap npos + 1 to 0,
    // remove nothing and loop forever.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return files;
}

// HOME wins over USERPROFILE; a value that is not valid UTF-8 is passed over like an unset one.
std::optional<std::string> home_folder() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    const char* value = ::getenv(name);
    if (value && support::process::is_valid_utf8(value)) return std::string(value);
  }
  return std::nullopt;
}

WorkspaceError entries_io_errno(int error) {
  return WorkspaceError{WorkspaceError::Kind::io, std::error_code(error, std::generic_category()).message()};
}

}  // namespace

Json entry_list_json(const EntryList& list) {
  Json entries = Json::array();
  for (const ProjectEntry& entry : list.entries) {
    Json item = Json::object();
    item["kind"] = entry.directory ? "directory" : "file";
    item["path"] = entry.path;
    entries.push_back(std::move(item));
  }
  Json answer = Json::object();
  answer["entries"] = std::move(entries);
  answer["truncated"] = list.truncated;
  return answer;
}

std::expected<EntryList, WorkspaceError> list_workspace_entries(const std::string& root) {
  struct stat info {};
  std::error_code ec;
  const fs::path resolved = fs::canonical(root, ec);
  // A private root gets the same answer as one that does not exist. The stat also fills the ids
  // that seed the walk below.
  if (ec || ::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || is_private_path(resolved))
    return std::unexpected(WorkspaceError{WorkspaceError::Kind::invalid, root + " is not a directory"});

  std::vector<std::string> files;
  if (is_git_work_tree(root)) {
    files = git_listed_files(root);
  } else {
    Walk walk;
    walk.root = resolved;
    // With the root on the chain from the start, a link that leads back to it is not entered.
    walk.descent.push_back(FolderId{info.st_dev, info.st_ino});
    walk_workspace_files(root, resolved, "", walk);
    files = std::move(walk.files);
  }

  EntryList list;
  // The cut comes before the folders are derived, so a folder whose files were all cut is not
  // listed either.
  if (files.size() > kWorkspaceFileLimit) {
    list.truncated = true;
    files.resize(kWorkspaceFileLimit);
  }
  std::set<std::string, std::less<>> folders;
  for (const std::string& file : files) {
    std::string_view path = file;
    // "a/b/c.txt" adds "a/b" and then "a". A later "a/b/d.txt" stops at once, because whoever
    // added "a/b" went on to add its ancestors.
    for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/')) {
      path = path.substr(0, slash);
      if (!folders.emplace(path).second) break;  // its own ancestors are in already
    }
  }
  list.entries.reserve(folders.size() + files.size());
  for (const std::string& folder : folders) list.entries.push_back(ProjectEntry{folder, true});
  for (std::string& file : files) list.entries.push_back(ProjectEntry{std::move(file), false});
  return list;
}

// Both arguments must be lower-cased already. For "main", "src/main.md" gives {0, 11},
// "src/domain.md" {1, 13} and "main/lib.md" {2, 11}. An empty query starts every name, so length
// alone decides.
std::pair<int, std::size_t> entry_match_rank(std::string_view q, std::string_view lowered_path) {
  const std::size_t slash = lowered_path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? lowered_path : lowered_path.substr(slash + 1);
  const int tier = base.starts_with(q) ? 0 : base.find(q) != std::string_view::npos ? 1 : 2;
  return {tier, lowered_path.size()};
}

std::expected<EntryList, WorkspaceError> search_workspace_entries(const std::string& root, std::string_view query,
                                                                  std::uint64_t limit,
                                                                  const std::optional<std::string>& kind) {
  auto listed = list_workspace_entries(root);
  if (!listed) return std::unexpected(std::move(listed.error()));
  const std::string q = unicode_lower(query);
  struct Kept {
    std::pair<int, std::size_t> rank;
    // Points into the listing, which must not grow or be reordered until the winners have been
    // moved out. Sorting then shifts small records instead of paths.
    ProjectEntry* entry;
  };
  std::vector<Kept> kept;
  for (ProjectEntry& entry : listed->entries) {
    // A kind other than "directory" or "file" matches nothing and is not an error.
    if (kind && *kind != (entry.directory ? "directory" : "file")) continue;
    const std::string lowered = unicode_lower(entry.path);
    if (!q.empty() && lowered.find(q) == std::string::npos) continue;
    kept.push_back(Kept{entry_match_rank(q, lowered), &entry});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.rank < b.rank; });
  EntryList answer;
  answer.truncated = kept.size() > limit;
  // The explicit type lets the two unsigned types be compared; the result never exceeds
  // kept.size(), so it fits size_t.
  const std::size_t count = std::min<std::uint64_t>(kept.size(), limit);
  answer.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) answer.entries.push_back(std::move(*kept[i].entry));
  return answer;
}

BrowseTarget browse_target(std::string_view partial_path, const std::optional<std::string>& cwd) {
  std::string expanded(partial_path);
  if (expanded.starts_with('~')) expanded = home_folder().value_or("") + expanded.substr(1);
  fs::path target(expanded);
  if (!target.is_absolute()) target = (cwd ? fs::path(*cwd) : fs::path("/")) / target;

  BrowseTarget browse;
  std::error_code ec;
  // A trailing backslash counts as a separator only if the whole path is an existing folder;
  // otherwise it stays part of the prefix. The error code keeps is_directory from throwing.
  if (expanded.ends_with('/') || (expanded.ends_with('\\') && fs::is_directory(target, ec))) {
    browse.folder = target;
  } else {
    // A trailing "." names the folder before it.
    while (target.filename() == "." && target.has_relative_path()) target = target.parent_path();
    // "/a/ap" becomes folder "/a" with prefix "ap".
    browse.folder = target.has_parent_path() ? target.parent_path() : fs::path("/");
    const std::string name = target.filename().string();
    // As a prefix, ".." would show only names that begin with two dots, so it is left empty.
    if (name != "..") browse.prefix = lossy(name);
  }
  return browse;
}

std::expected<Json, WorkspaceError> browse_filesystem(std::string_view partial_path,
                                                      const std::optional<std::string>& cwd) {
  return browse_folder(browse_target(partial_path, cwd));
}

std::expected<Json, WorkspaceError> browse_folder(const BrowseTarget& target, bool private_hidden) {
  const fs::path& folder = target.folder;
  const std::string& prefix = target.prefix;
  std::error_code ec;
  const fs::path listed_folder = private_hidden ? fs::canonical(folder, ec) : fs::path();
  // Checked before the folder is opened, so nothing of a private folder is read.
  if (private_hidden && !ec && is_private_path(listed_folder)) return std::unexpected(entries_io_errno(EACCES));
  const std::string folder_text = folder.string();
  DirStream dir(folder_text);
  // errno must be read straight after the failed open, before another call can change it.
  if (!dir) return std::unexpected(entries_io_errno(errno));
  const std::string lowered_prefix = unicode_lower(prefix);
  const bool show_hidden = prefix.starts_with('.');
  std::vector<std::pair<std::string, std::string>> found;  // (name, full path)
  while (const dirent* entry = dir.next()) {
    const std::string raw = entry->d_name;
    const std::string full = folder_text.ends_with('/') ? folder_text + raw : folder_text + "/" + raw;
    struct stat info {};
    // stat follows links, so a link to a folder is offered too; files and links that lead nowhere
    // drop out.
    if (::stat(full.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    std::string name = lossy(raw);
    if (name.starts_with('.') && !show_hidden) continue;
    if (!unicode_lower(name).starts_with(lowered_prefix)) continue;
    if (private_hidden) {
      // A link is judged by where it leads.
      std::error_code inner;
      // A real folder inside an already resolved folder needs no resolving of its own, which saves
      // a canonical call per entry. Links, and entries of unreported type, take the full way.
      const bool plain = entry->d_type == DT_DIR && !ec;
      const fs::path resolved = plain ? listed_folder / raw : fs::canonical(full, inner);
      if (inner || is_private_path(resolved)) continue;
    }
    found.emplace_back(std::move(name), lossy(full));
  }
  // Sorting must come before the cut, or the answer would hold whichever 200 the system returned
  // first. The order is by bytes, so "Zoo" comes before "apple".
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (found.size() > kBrowseEntryLimit) found.resize(kBrowseEntryLimit);

  Json entries = Json::array();
  for (auto& [name, full] : found) {
    Json item = Json::object();
    item["fullPath"] = std::move(full);
    item["name"] = std::move(name);
    entries.push_back(std::move(item));
  }
  Json answer = Json::object();
  answer["entries"] = std::move(entries);
  answer["parentPath"] = lossy(folder_text);
  return answer;
}

}  // namespace kavri::server::workspace
