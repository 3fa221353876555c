/*
 * Turns a path sent by a client into a place under a canonical root, and reads or writes one file
 * there. A read resolves the path by name, opens the resolved form again beneath a descriptor of
 * the root, and then asks the new descriptor where it really is. A write may name something that
 * does not exist yet, so it first judges the text of the path, then walks the parent folder by
 * folder, and at last creates and renames relative to the parent's descriptor. Names can change
 * meaning between two calls, so the descriptor's own location has the last word in both.
 */
#include "kavri/server/workspace/workspace_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <span>
#include <vector>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "kavri/server/claude_config/owner_keys.hpp"
#include "kavri/server/workspace/beneath.hpp"
#include "kavri/server/workspace/private_paths.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/random.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::workspace {

namespace fs = std::filesystem;

namespace {

WorkspaceError invalid(std::string text) { return WorkspaceError{WorkspaceError::Kind::invalid, std::move(text)}; }
WorkspaceError io_error(const std::error_code& ec) { return WorkspaceError{WorkspaceError::Kind::io, ec.message()}; }
WorkspaceError io_errno(int error) { return io_error(std::error_code(error, std::generic_category())); }

// The text repeats the path as it was sent, not what it resolved to, so the answer does not show
// where a link leads.
WorkspaceError outside(std::string_view relative_path) {
  return invalid(std::string(relative_path) + " is outside the workspace root");
}

WorkspaceError in_git_dir(std::string_view relative_path) {
  return invalid(std::string(relative_path) + " is inside the repository's git directory");
}

// A failure of an open beneath the root: leaving the root (or meeting a link swapped in) reads as outside.
WorkspaceError open_failure(std::string_view relative_path, int error) {
  if (error == EXDEV || error == ELOOP) return outside(relative_path);
  // Same text as resolve_workspace_path gives for a missing entry, so a file that vanishes between
  // resolving and opening reads like one that was never there.
  if (error == ENOENT) return invalid(std::string(relative_path) + ": " + std::generic_category().message(error));
  return io_errno(error);
}

// A relative path that, walked from the root, never climbs above it.
bool stays_below(const fs::path& relative) {
  // Joining an absolute path to the root with operator/ would drop the root, so such a path is
  // refused before any counting.
  if (relative.has_root_name() || relative.has_root_directory()) return false;
  long depth = 0;
  for (const auto& part : relative) {
    if (part == "..") {
      // Checked at each step, not only at the end: "a/../../x.txt" counts 1, 0, -1 and is refused,
      // while "a/../x.txt" counts 1, 0, 1 and passes. Links are not seen here; the opens beneath
      // the root deal with them.
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  return true;
}

// A component named .git in any letter case.
bool names_git_dir(const fs::path& relative) {
  for (const auto& part : relative) {
    const std::string text = part.string();
    // Setting bit 0x20 lowers an ASCII capital ('G' 0x47 becomes 'g' 0x67). The length test comes
    // first: it makes the indexes valid and lets ".github" and ".gitignore" through.
    if (text.size() == 4 && text[0] == '.' && (text[1] | 0x20) == 'g' && (text[2] | 0x20) == 'i' &&
        (text[3] | 0x20) == 't')
      return true;
  }
  return false;
}

// The git directories of the repository `root` is in (its own and, for a worktree, the common one),
// resolved; none outside a repository.
std::vector<fs::path> git_directories(const fs::path& root) {
  std::vector<fs::path> dirs;
  auto listed = run_git(root.string(), {"rev-parse", "--absolute-git-dir", "--git-common-dir"});
  // With an empty list inside_any is false for every path, and only the check by name in
  // names_git_dir is left.
  if (!listed) return dirs;
  std::string_view rest = *listed;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    fs::path dir(std::string(rest.substr(0, end)));
    // The last line may lack a newline: find then gives npos, substr takes all that is left, and
    // emptying `rest` ends the loop.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (dir.empty()) continue;
    // Git can print the common directory relative to the folder it ran in, which is `root` here:
    // ".git" for root "/r" becomes "/r/.git". Both lines may then name the same folder; a
    // duplicate changes nothing for inside_any.
    if (dir.is_relative()) dir = root / dir;
    std::error_code ec;
    // Links must be resolved because these folders are compared with locations read from
    // descriptors. If that fails, the path with its dots folded is kept rather than dropped.
    fs::path resolved = fs::weakly_canonical(dir, ec);
    dirs.push_back(ec ? dir.lexically_normal() : resolved);
  }
  return dirs;
}

bool inside_any(const fs::path& path, const std::vector<fs::path>& dirs) {
  for (const fs::path& dir : dirs)
    if (path_within(path, dir)) return true;
  return false;
}

std::string random_hex(std::size_t bytes) {
  std::array<std::byte, 16> buffer{};
  // More than 16 bytes are cut to 16, so the result never exceeds 32 digits.
  if (bytes > buffer.size()) bytes = buffer.size();
  // Ends the process rather than go on with a name made from the zeroed buffer.
  if (!support::default_random().fill(std::span(buffer.data(), bytes))) std::abort();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto b = static_cast<unsigned char>(buffer[i]);
    // High half first, two digits a byte: 0xAF gives "af".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // An interrupted write has taken no bytes, so the same range is tried again.
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // A write may take fewer bytes than asked: after 4 of 10, the next call starts at offset 4 and
    // asks for 6.
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<fs::path, WorkspaceError> canonical_root(std::string_view root) {
  std::error_code ec;
  // The root must exist, and its own links are resolved, so that later comparisons set one
  // resolved path against another.
  fs::path canonical = fs::canonical(fs::path(root), ec);
  if (ec) return std::unexpected(io_error(ec));
  return canonical;
}

// The parent folder of a write, opened beneath the root: each missing folder is made only after the path
// it will have is known to stay out of the server's own and the repository's git folders.
std::expected<Fd, WorkspaceError> open_parent_for_write(int root_fd, const fs::path& root, const fs::path& parent,
                                                        std::string_view relative_path,
                                                        const std::vector<fs::path>& git_dirs) {
  fs::path walked;
  // An empty `walked` stands for the root itself, so a file directly in the root gets the root's
  // descriptor back. O_PATH is enough for locating a folder and for creating in it by mkdirat.
  auto here = open_beneath(root_fd, walked, O_PATH | O_DIRECTORY);
  if (!here) return std::unexpected(open_failure(relative_path, here.error()));
  Fd current = std::move(*here);
  for (const auto& part : parent) {
    if (part.empty() || part == ".") continue;
    walked /= part;
    // Each step opens the whole path so far from the root, not one part from `current`, so ".."
    // and links are held to the root's limit. For "a/b/c.txt" the opens are "a", then "a/b".
    auto next = open_beneath(root_fd, walked, O_PATH | O_DIRECTORY);
    if (!next && next.error() == ENOENT && part != "..") {
      // A link inside the root may have led elsewhere, so the place of the new folder is taken
      // from the descriptor of its parent, not from `walked`.
      const std::optional<fs::path> at = descriptor_path(current.get());
      if (!at || !path_within(*at, root)) return std::unexpected(outside(relative_path));
      const fs::path made = *at / part;
      if (is_private_path(made)) return std::unexpected(outside(relative_path));
      if (inside_any(made, git_dirs)) return std::unexpected(in_git_dir(relative_path));
      // EEXIST means someone else made the entry in the meantime; the open that follows decides
      // whether it is a usable folder. The same open is needed after a successful mkdirat, which
      // returns no descriptor.
      if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(io_errno(errno));
      next = open_beneath(root_fd, walked, O_PATH | O_DIRECTORY);
    }
    if (!next) return std::unexpected(open_failure(relative_path, next.error()));
    current = std::move(*next);
  }
  return current;
}

}  // namespace

std::expected<fs::path, WorkspaceError> resolve_workspace_path(std::string_view root, std::string_view relative_path) {
  auto canonical = canonical_root(root);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  // An absolute `relative_path` replaces the root in this join; the containment check below then
  // judges it like any other path.
  const fs::path joined = *canonical / fs::path(relative_path);
  std::error_code ec;
  const fs::path resolved = fs::canonical(joined, ec);
  // A missing entry of the server's own folders is outside like an existing one: the answer tells nothing
  // of what is there.
  if (ec && would_be_private(joined)) return std::unexpected(outside(relative_path));
  if (ec) return std::unexpected(invalid(std::string(relative_path) + ": " + ec.message()));
  if (!path_within(resolved, *canonical) || is_private_path(resolved)) return std::unexpected(outside(relative_path));
  return resolved;
}

std::expected<OpenWorkspaceFile, WorkspaceError> open_workspace_file(std::string_view root,
                                                                     std::string_view relative_path) {
  auto resolved = resolve_workspace_path(root, relative_path);
  if (!resolved) return std::unexpected(std::move(resolved).error());
  auto canonical = canonical_root(root);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  auto root_fd = open_root(*canonical);
  if (!root_fd) return std::unexpected(io_errno(root_fd.error()));
  // Only the part below the root is handed on, because the open starts at the root's descriptor.
  // O_NOCTTY keeps a terminal device from becoming the controlling terminal.
  auto opened = open_beneath(root_fd->get(), resolved->lexically_relative(*canonical),
                             O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (!opened) return std::unexpected(open_failure(relative_path, opened.error()));
  Fd fd = std::move(*opened);
  // Asks where the opened file is now, since the earlier check was made on a name.
  const std::optional<fs::path> at = descriptor_path(fd.get());
  if (!at || !path_within(*at, *canonical) || is_private_path(*at)) return std::unexpected(outside(relative_path));
  struct stat info {};
  // Taken from the descriptor, so type and size belong to the very file that will be read.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(io_errno(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(io_errno(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected(invalid(std::string(relative_path) + " is not a regular file"));
  return OpenWorkspaceFile{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
}

std::expected<support::Json, WorkspaceError> read_workspace_file(std::string_view root,
                                                                 std::string_view relative_path) {
  auto opened = open_workspace_file(root, relative_path);
  if (!opened) return std::unexpected(std::move(opened).error());
  const std::uint64_t size = opened->size;
  // Sized by the smaller of file and limit: 3,000,000 bytes give a buffer of 1,048,576, and an
  // empty file skips the loop.
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kWorkspaceReadLimit)), '\0');
  std::size_t done = 0;
  while (done < head.size()) {
    const ssize_t n = ::read(opened->fd.get(), head.data() + done, head.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_errno(errno));
    }
    if (n == 0) break;  // shrank since fstat
    done += static_cast<std::size_t>(n);
  }
  // Drops the zero bytes left at the end if the file turned out shorter.
  head.resize(done);
  support::Json out = support::Json::object();
  out["byteLength"] = size;
  out["contents"] = support::process::to_valid_utf8(head);
  out["relativePath"] = std::string(relative_path);
  // Judged by the size at opening: 1,048,576 bytes are whole, 1,048,577 are truncated.
  out["truncated"] = size > kWorkspaceReadLimit;
  return out;
}

std::expected<support::Json, WorkspaceError> write_workspace_file(std::string_view root,
                                                                  std::string_view relative_path,
                                                                  std::string_view contents, WriteReach reach) {
  // Asked twice below: on the path as sent, before the file system is touched, and on the real
  // target, before the temporary file is made.
  const bool program_files_refused = reach == WriteReach::no_agent_program_files;
  if (program_files_refused)
    if (const auto refused = claude_config::agent_program_file_refusal(relative_path))
      return std::unexpected(invalid(std::string(*refused)));
  auto canonical = canonical_root(root);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  const fs::path relative(relative_path);
  const fs::path target = *canonical / relative;
  // Empty for "a/" and ".." for "a/..", neither of which can be the target of the final rename.
  // This check precedes stays_below, so "/" is answered with "has no parent".
  const fs::path name = target.filename();
  if (target == target.root_path() || name.empty() || name == "." || name == "..")
    return std::unexpected(invalid(std::string(relative_path) + " has no parent"));
  // Nothing is created before the whole path is known to be allowed.
  if (!stays_below(relative) || is_private_path(*canonical)) return std::unexpected(outside(relative_path));
  if (names_git_dir(relative)) return std::unexpected(in_git_dir(relative_path));
  const std::vector<fs::path> git_dirs = git_directories(*canonical);

  auto root_fd = open_root(*canonical);
  if (!root_fd) return std::unexpected(io_errno(root_fd.error()));
  auto parent = open_parent_for_write(root_fd->get(), *canonical, relative.parent_path(), relative_path, git_dirs);
  if (!parent) return std::unexpected(std::move(parent.error()));
  // Reopened as a folder to create in; where it really is decides.
  Fd dir(::openat(parent->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(io_errno(errno));
  // `name` is joined to this location for the checks below, so the target itself is judged and not
  // only its folder: a private or git folder whose parent is allowed is still refused.
  const std::optional<fs::path> at = descriptor_path(dir.get());
  if (!at || !path_within(*at, *canonical) || is_private_path(*at / name))
    return std::unexpected(outside(relative_path));
  if (inside_any(*at / name, git_dirs)) return std::unexpected(in_git_dir(relative_path));
  // The whole path where the file really goes: a cwd or root that is itself an agent's folder (or lies in
  // one) must not lead round the check of the path as sent.
  if (program_files_refused)
    if (const auto refused = claude_config::agent_program_file_refusal((*at / name).string()))
      return std::unexpected(invalid(std::string(*refused)));

  // 8 random bytes give 16 digits. Lying in the target's own folder keeps the rename within one
  // directory.
  const std::string temp_name = name.string() + "." + random_hex(8) + ".kavritmp";
  Fd file(::openat(dir.get(), temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return std::unexpected(io_errno(errno));
  // errno is passed in by value before unlinkat runs, so cleaning up cannot overwrite the error
  // that is reported.
  auto failed = [&](int error) {
    ::unlinkat(dir.get(), temp_name.c_str(), 0);
    return std::unexpected(io_errno(error));
  };
  if (auto written = write_all(file.get(), contents); !written) return failed(written.error());
  // release() gives up ownership so that the destructor does not close the descriptor again.
  // Closing comes before the rename because a file system may report a failed write only here,
  // while the old target is still in place.
  if (::close(file.release()) != 0) return failed(errno);
  // Replaces the entry in one step, so a reader sees the old file or the new one. A link of that
  // name is replaced itself; a folder makes the call fail and the temporary file is removed.
  if (::renameat(dir.get(), temp_name.c_str(), dir.get(), name.c_str()) != 0) return failed(errno);

  support::Json out = support::Json::object();
  out["relativePath"] = std::string(relative_path);
  return out;
}

}  // namespace kavri::server::workspace
