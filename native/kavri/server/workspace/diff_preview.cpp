#include "kavri/server/workspace/diff_preview.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

#include "kavri/core/time/time.hpp"
#include "kavri/server/workspace/git_refs.hpp"
#include "kavri/server/workspace/git_runner.hpp"
#include "kavri/server/workspace/private_paths.hpp"
#include "kavri/server/workspace/workspace_paths.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::workspace {

using support::Json;

namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

void append_hex16(std::string& out, std::uint64_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 15]);
}

std::string lossy_utf8(std::string bytes) {
  return support::process::is_valid_utf8(bytes) ? std::move(bytes) : support::process::to_valid_utf8(bytes);
}

// The server's own folders inside `cwd`, relative to it: left out of every diff.
std::vector<std::filesystem::path> hidden_in(const std::string& cwd) {
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::canonical(cwd, ec);
  return ec ? std::vector<std::filesystem::path>{} : private_paths_within(resolved);
}

// How much of one diff's output is read: the size limit and room for the white space the runner drops at
// the end, so that the cut text comes out as from the whole output.
constexpr std::size_t kDiffReadLimit = kDiffSizeLimit + 64 * 1024;

// The text of one `git diff` over `range` without trailing white space, as `run_git` gives it, but read no
// further than kDiffReadLimit: git is ended there, since what follows would be cut anyway, and a change of
// gigabytes is never held.
std::expected<std::string, WorkspaceError> git_diff_text(const std::string& cwd, bool ignore_whitespace,
                                                         std::string_view range) {
  std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff", "-M"};
  if (ignore_whitespace) args.emplace_back("--ignore-all-space");
  // The range holds client text: it must never read as an option, and paths never as revisions.
  args.emplace_back("--end-of-options");
  args.emplace_back(range);
  args.emplace_back("--");
  for (const auto& dir : hidden_in(cwd)) args.push_back(":(exclude)" + dir.string());
  std::string out;
  const auto take = [&](std::string_view piece) {
    out.append(piece.substr(0, kDiffReadLimit - out.size()));
    return out.size() < kDiffReadLimit;
  };
  auto ran = run_git_process(cwd, args, GitRunOptions{.on_output = take});
  if (!ran) return std::unexpected(WorkspaceError{WorkspaceError::Kind::git, std::move(ran.error())});
  if (!ran->success() && out.size() < kDiffReadLimit)
    return std::unexpected(WorkspaceError{WorkspaceError::Kind::git,
                                          std::string(support::trim_unicode_white_space(lossy_utf8(ran->err)))});
  return std::string(trim_end_white_space(lossy_utf8(std::move(out))));
}

Json source_record(std::string_view id, std::string title, const std::optional<std::string>& base_ref,
                   const std::optional<std::string>& head_ref, std::string diff, bool truncated) {
  Json source = Json::object();
  source["baseRef"] = base_ref ? Json(*base_ref) : Json(nullptr);
  source["diffHash"] = diff_hash(diff);
  source["diff"] = std::move(diff);
  source["headRef"] = head_ref ? Json(*head_ref) : Json(nullptr);
  source["id"] = std::string(id);
  source["kind"] = std::string(id);
  source["title"] = std::move(title);
  source["truncated"] = truncated;
  return source;
}

// The new-file diff of one untracked file, or nothing when git cannot be run or prints nothing. Exit 1
// means "differs"; the exit code is not looked at.
std::optional<std::string> untracked_file_diff(const std::string& cwd, const std::string& name) {
  const std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff", "--no-index", "--", "/dev/null", name};
  auto ran = run_git_process(cwd, args, GitRun::lookup);
  if (!ran) return std::nullopt;
  std::string diff = lossy_utf8(std::move(ran->out));
  if (support::trim_unicode_white_space(diff).empty()) return std::nullopt;
  return diff;
}

void append_diff(std::string& text, std::string_view diff) {
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  text += diff;
}

// Whether git will call the file binary: a NUL among its first 8,000 bytes, which is all git looks at.
bool starts_binary(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::array<char, 8000> start{};
  std::size_t got = 0;
  while (got < start.size()) {
    const ssize_t n = ::read(fd, start.data() + got, start.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return std::memchr(start.data(), '\0', got) != nullptr;
}

}  // namespace

std::size_t estimated_untracked_diff_size(const std::filesystem::path& file, std::size_t name_size,
                                          std::size_t room) {
  const std::size_t header = 160 + 2 * name_size;
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return header;
  const auto size = static_cast<std::size_t>(info.st_size);
  // Whether it is binary decides nothing while its text would fit in the room left: the file is not read.
  if (header + size <= room) return header + size;
  return starts_binary(file) ? header : header + size;
}

namespace {

// A private folder for the temporary index and the list of names, removed with this object.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavri-untracked-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The new-file diffs of `names` in one go: the names are marked intent-to-add in an index of their own, and
// `git diff` of that index against the work tree then shows each as `git diff --no-index /dev/null <name>`
// would. Nothing when git fails (the caller goes file by file).
std::optional<std::string> untracked_diffs_at_once(const std::string& cwd, const ScratchDir& scratch,
                                                   std::span<const std::string> names) {
  const std::filesystem::path index = scratch.path() / "index";
  const std::filesystem::path list = scratch.path() / "names";
  std::error_code ignored;
  std::filesystem::remove(index, ignored);
  {
    std::ofstream out(list, std::ios::binary | std::ios::trunc);
    for (const std::string& name : names) out.write(name.c_str(), static_cast<std::streamsize>(name.size() + 1));
    if (!out) return std::nullopt;
  }
  const std::vector<std::pair<std::string, std::string>> env = {{"GIT_INDEX_FILE", index.string()}};
  // Literal: a name such as "*.txt" is that one file, not a pattern.
  const std::vector<std::string> add = {"--literal-pathspecs", "add", "--intent-to-add",
                                        "--pathspec-from-file=" + list.string(), "--pathspec-file-nul"};
  auto added = run_git_process(cwd, add, GitRun::lookup, env);
  if (!added || !added->success()) return std::nullopt;
  // --relative: names as seen from `cwd`, as the file-by-file diff gives them.
  const std::vector<std::string> diff = {"diff", "--no-color", "--no-ext-diff", "--relative"};
  auto shown = run_git_process(cwd, diff, GitRun::lookup, env);
  if (!shown || !shown->success()) return std::nullopt;
  return lossy_utf8(std::move(shown->out));
}

// Appends a new-file diff of every untracked, not ignored file to `text`, in git's order, until the text
// is past the size limit (what follows would be cut anyway). The files go to git in chunks of about the room
// left in the text, a few git runs each, however many files there are; a chunk git cannot show at once goes
// file by file.
void append_untracked_diffs(const std::string& cwd, std::string& text) {
  // -z: names as they are, never quoted, so that every name can be handed back to git.
  auto listed = run_git_process(cwd, std::vector<std::string>{"ls-files", "--others", "--exclude-standard", "-z"},
                                GitRun::lookup);
  if (!listed || !listed->success()) return;
  std::vector<std::string> names;
  const std::vector<std::filesystem::path> hidden = hidden_in(cwd);
  for_each_piece(listed->out, '\0', [&](std::string_view name) {
    // A folder (a repository of its own) has no file diff.
    if (!name.empty() && !name.ends_with('/') && !hidden_relative_path(name, hidden)) names.emplace_back(name);
  });
  if (names.empty()) return;

  ScratchDir scratch;
  const std::filesystem::path base(cwd);
  for (std::size_t first = 0; first < names.size() && text.size() <= kDiffSizeLimit;) {
    const std::size_t room = kDiffSizeLimit - text.size() + 1;
    std::size_t last = first;
    for (std::size_t weight = 0; last < names.size() && (last == first || weight < room); ++last)
      weight += estimated_untracked_diff_size(base / names[last], names[last].size(), room - std::min(weight, room));
    const std::span<const std::string> chunk(names.data() + first, last - first);
    std::optional<std::string> diffs =
        scratch.path().empty() ? std::nullopt : untracked_diffs_at_once(cwd, scratch, chunk);
    if (diffs) {
      if (!diffs->empty()) append_diff(text, *diffs);
    } else {
      for (const std::string& name : chunk) {
        if (text.size() > kDiffSizeLimit) break;
        if (auto diff = untracked_file_diff(cwd, name)) append_diff(text, *diff);
      }
    }
    first = last;
  }
}

WorkspaceError not_a_repository(const std::string& cwd) {
  return WorkspaceError{WorkspaceError::Kind::git, cwd + " is not a git repository"};
}

// Whether a path of a diff, read from `cwd` or from the top of its work tree, names something inside the
// server's own folders.
bool names_private_path(const std::string& cwd, const std::optional<std::string>& top, const std::string& path) {
  if (would_be_private(std::filesystem::path(cwd) / path)) return true;
  return top && !top->empty() && would_be_private(std::filesystem::path(*top) / path);
}

WorkspaceError too_large_to_show(const std::string& path) {
  return WorkspaceError{WorkspaceError::Kind::invalid, path + " is too large to show (over 8 MiB)"};
}

// `git show {ref}:{path}`, or the empty text when git cannot show it. Its output is read up to the bound
// and no further: git is ended there, and the side is refused.
std::expected<std::string, WorkspaceError> show_blob(const std::string& cwd, const std::string& ref,
                                                     const std::string& path) {
  std::string out;
  bool too_large = false;
  const std::vector<std::string> args = {"show", "--end-of-options", ref + ":" + path};
  const auto take = [&](std::string_view piece) {
    too_large = out.size() + piece.size() > kDiffFileContentsLimit;
    if (!too_large) out.append(piece);
    return !too_large;
  };
  auto shown = run_git_process(cwd, args, GitRunOptions{.on_output = take});
  if (too_large) return std::unexpected(too_large_to_show(path));
  if (!shown || !shown->success()) return std::string();
  return std::string(trim_end_white_space(lossy_utf8(std::move(out))));
}

// The working-tree side: a regular file opened without waiting (a pipe or a device is no file to show, and
// reads as the empty text) and read whole within the bound.
std::expected<std::string, WorkspaceError> read_working_tree_side(const std::string& cwd, const std::string& path) {
  auto opened = open_workspace_file(cwd, path);
  if (!opened) return std::string();
  if (opened->size > kDiffFileContentsLimit) return std::unexpected(too_large_to_show(path));
  // One byte past the bound tells a file that grew since it was looked at.
  std::string bytes(static_cast<std::size_t>(opened->size) + 1, '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(opened->fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string();
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    if (done > kDiffFileContentsLimit) return std::unexpected(too_large_to_show(path));
    if (done == bytes.size()) bytes.resize(bytes.size() + 64 * 1024);
  }
  bytes.resize(done);
  return support::process::is_valid_utf8(bytes) ? std::move(bytes) : std::string();
}

}  // namespace

std::string diff_hash(std::string_view text) {
  std::uint64_t forward = 0xcbf29ce484222325ULL;
  for (unsigned char byte : text) forward = (forward ^ byte) * kFnvPrime;
  std::uint64_t backward = 0x84222325cbf29ce4ULL;
  for (auto it = text.rbegin(); it != text.rend(); ++it)
    backward = (backward ^ static_cast<unsigned char>(*it)) * kFnvPrime;
  std::string out;
  out.reserve(32);
  append_hex16(out, forward);
  append_hex16(out, backward);
  return out;
}

bool cut_at_char_boundary(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return false;
  std::size_t cut = limit;
  // Step back over continuation bytes (10xxxxxx) to the first byte of the character at the cut.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return true;
}

std::optional<WorkspaceError> refuse_option_ref(const std::optional<std::string>& ref) {
  if (ref && ref->starts_with('-')) return WorkspaceError{WorkspaceError::Kind::git, *ref + " is not a valid ref"};
  return std::nullopt;
}

std::expected<Json, WorkspaceError> run_git_diff(const std::string& cwd, bool ignore_whitespace,
                                                 std::string_view source_id, std::string title,
                                                 const std::optional<std::string>& base_ref,
                                                 const std::optional<std::string>& head_ref, std::string_view range) {
  auto text = git_diff_text(cwd, ignore_whitespace, range);
  if (!text) return std::unexpected(std::move(text.error()));
  const bool truncated = cut_at_char_boundary(*text, kDiffSizeLimit);
  return source_record(source_id, std::move(title), base_ref, head_ref, std::move(*text), truncated);
}

std::expected<Json, WorkspaceError> diff_preview(const DiffPreviewRequest& request) {
  ChildRunScope runs;  // the repository's filter drivers are read once for the whole preview
  if (auto refused = refuse_option_ref(request.base_ref)) return std::unexpected(std::move(*refused));
  if (!is_git_work_tree(request.cwd)) return std::unexpected(not_a_repository(request.shown_cwd));
  const std::string& cwd = request.cwd;
  Json sources = Json::array();

  if (run_git(cwd, {"rev-parse", "--verify", "--quiet", "HEAD"})) {
    auto text = git_diff_text(cwd, request.ignore_whitespace, "HEAD");
    if (!text) return std::unexpected(std::move(text.error()));
    append_untracked_diffs(cwd, *text);
    const bool truncated = cut_at_char_boundary(*text, kDiffSizeLimit);
    sources.push_back(source_record("working-tree", "Working tree", std::nullopt, std::nullopt, std::move(*text),
                                    truncated));
  }

  if (request.base_ref) {
    const std::string& base = *request.base_ref;
    auto source = run_git_diff(cwd, request.ignore_whitespace, "branch-range", "Changes since " + base, base,
                               current_branch_name(cwd), base + "...HEAD");
    if (!source) return std::unexpected(std::move(source.error()));
    sources.push_back(std::move(*source));
  }

  Json answer = Json::object();
  answer["cwd"] = request.shown_cwd;
  answer["generatedAt"] = core::now_iso();
  answer["sources"] = std::move(sources);
  return answer;
}

std::expected<Json, WorkspaceError> diff_file_contents(const DiffFileRequest& request) {
  ChildRunScope runs;
  const auto top = run_git(request.cwd, {"rev-parse", "--show-toplevel"});
  const std::optional<std::string> top_dir = top ? std::optional<std::string>(*top) : std::nullopt;
  for (const std::string* path : {&request.old_path, &request.new_path}) {
    if (names_private_path(request.cwd, top_dir, *path))
      return std::unexpected(WorkspaceError{WorkspaceError::Kind::invalid, *path + " is outside the workspace root"});
  }
  if (auto refused = refuse_option_ref(request.base_ref)) return std::unexpected(std::move(*refused));
  if (auto refused = refuse_option_ref(request.head_ref)) return std::unexpected(std::move(*refused));
  const bool working_tree = request.source_kind == "working-tree";

  std::expected<std::string, WorkspaceError> old_contents;
  if (request.change_type != "new") {
    const std::string ref = working_tree ? "HEAD" : request.base_ref.value_or("HEAD");
    old_contents = show_blob(request.cwd, ref, request.old_path);
    if (!old_contents) return std::unexpected(std::move(old_contents.error()));
  }

  std::expected<std::string, WorkspaceError> new_contents;
  if (request.change_type != "deleted") {
    if (working_tree) {
      auto path = resolve_workspace_path(request.cwd, request.new_path);
      if (!path) return std::unexpected(std::move(path.error()));
      new_contents = read_working_tree_side(request.cwd, request.new_path);
    } else {
      new_contents = show_blob(request.cwd, request.head_ref.value_or("HEAD"), request.new_path);
    }
    if (!new_contents) return std::unexpected(std::move(new_contents.error()));
  }

  Json answer = Json::object();
  answer["newContents"] = std::move(*new_contents);
  answer["oldContents"] = std::move(*old_contents);
  return answer;
}

}  // namespace kavri::server::workspace
