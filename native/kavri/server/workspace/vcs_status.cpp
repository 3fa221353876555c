#include "kavri/server/workspace/vcs_status.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "kavri/server/workspace/git_refs.hpp"
#include "kavri/server/workspace/git_runner.hpp"

namespace kavri::server::workspace {

using support::Json;

namespace {

// Checks UTF-8 piece by piece (a sequence may be cut between two reads). Overlong forms, surrogates and
// values above U+10FFFF are invalid.
class Utf8Checker {
 public:
  bool feed(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
      if (need_ == 0) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8) {
          std::uint64_t word;
          std::memcpy(&word, p, 8);
          if (word & 0x8080808080808080ull) break;
          p += 8;
        }
        if (p == end) break;
        const unsigned char b = *p++;
        if (b < 0x80) continue;
        if (b >= 0xC2 && b <= 0xDF) start(1, 0x80, 0xBF);
        else if (b == 0xE0) start(2, 0xA0, 0xBF);
        else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) start(2, 0x80, 0xBF);
        else if (b == 0xED) start(2, 0x80, 0x9F);
        else if (b == 0xF0) start(3, 0x90, 0xBF);
        else if (b >= 0xF1 && b <= 0xF3) start(3, 0x80, 0xBF);
        else if (b == 0xF4) start(3, 0x80, 0x8F);
        else return false;
      } else {
        const unsigned char b = *p++;
        if (b < lo_ || b > hi_) return false;
        --need_;
        lo_ = 0x80;
        hi_ = 0xBF;
      }
    }
    return true;
  }
  bool complete() const { return need_ == 0; }

 private:
  void start(int need, unsigned char lo, unsigned char hi) {
    need_ = need;
    lo_ = lo;
    hi_ = hi;
  }
  int need_ = 0;
  unsigned char lo_ = 0x80;
  unsigned char hi_ = 0xBF;
};

class StatusFd {
 public:
  explicit StatusFd(int fd) : fd_(fd) {}
  ~StatusFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  StatusFd(const StatusFd&) = delete;
  StatusFd& operator=(const StatusFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Splits `text` at `separator`; a last piece without one still counts, an empty text gives nothing.
template <class F>
void for_each_piece(std::string_view text, char separator, F&& f) {
  while (!text.empty()) {
    const std::size_t end = text.find(separator);
    f(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

Json file_entry(std::string path, std::uint64_t insertions, std::uint64_t deletions) {
  Json file = Json::object();
  file["deletions"] = deletions;
  file["insertions"] = insertions;
  file["path"] = std::move(path);
  return file;
}

Json status_record(bool is_repo) {
  Json status = Json::object();
  status["aheadCount"] = 0;
  status["behindCount"] = 0;
  status["hasPrimaryRemote"] = false;
  status["hasUpstream"] = false;
  status["hasWorkingTreeChanges"] = false;
  status["isDefaultRef"] = false;
  status["isRepo"] = is_repo;
  status["pr"] = nullptr;
  status["refName"] = nullptr;
  Json tree = Json::object();
  tree["deletions"] = 0;
  tree["files"] = Json::array();
  tree["insertions"] = 0;
  status["workingTree"] = std::move(tree);
  return status;
}

// Paths are printed as they are (not C-quoted), so untracked names outside ASCII can be opened.
constexpr const char* kNoQuoting = "core.quotePath=false";

}  // namespace

std::uint64_t count_text_file_lines(const std::filesystem::path& path) {
  // Not following links keeps the count inside the repository; non-blocking so that a FIFO cannot hang
  // the status.
  StatusFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return 0;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  std::array<char, 1 << 16> buffer;
  Utf8Checker utf8;
  std::uint64_t lines = 0;
  char last = '\n';
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (got == 0) break;
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
    if (!utf8.feed(piece)) return 0;
    for (const char* p = piece.data(), *end = p + piece.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
      ++lines;
    last = piece.back();
  }
  if (!utf8.complete()) return 0;
  if (last != '\n') ++lines;
  return lines;
}

Json vcs_status_outside_repository() { return status_record(false); }

Json vcs_status(const std::string& cwd) {
  if (!is_git_work_tree(cwd)) return vcs_status_outside_repository();
  Json status = status_record(true);

  const std::optional<std::string> ref_name = current_branch_name(cwd);
  if (ref_name) status["refName"] = *ref_name;
  status["hasPrimaryRemote"] = has_primary_remote(cwd);
  const std::optional<std::string> default_ref = default_branch_name(cwd);
  const bool is_default = default_ref && ref_name && *default_ref == *ref_name;
  status["isDefaultRef"] = is_default;

  Json files = Json::array();
  std::uint64_t insertions = 0;
  std::uint64_t deletions = 0;
  // Tracked changes; a repository without commits has no HEAD and contributes nothing here.
  if (auto numstat = run_git(cwd, {"-c", kNoQuoting, "diff", "--numstat", "HEAD", "--"})) {
    for_each_piece(*numstat, '\n', [&](std::string_view line) {
      if (line.ends_with('\r')) line.remove_suffix(1);
      const std::size_t tab1 = line.find('\t');
      if (tab1 == std::string_view::npos) return;
      const std::size_t tab2 = line.find('\t', tab1 + 1);
      if (tab2 == std::string_view::npos) return;
      const std::uint64_t added = read_git_count(line.substr(0, tab1)).value_or(0);
      const std::uint64_t removed = read_git_count(line.substr(tab1 + 1, tab2 - tab1 - 1)).value_or(0);
      files.push_back(file_entry(std::string(line.substr(tab2 + 1)), added, removed));
      insertions += added;
      deletions += removed;
    });
  }
  // Untracked files, NUL-separated so that every name reads back exactly.
  if (auto untracked = run_git(cwd, {"-c", kNoQuoting, "ls-files", "-z", "--others", "--exclude-standard"})) {
    const std::filesystem::path base(cwd);
    for_each_piece(*untracked, '\0', [&](std::string_view name) {
      if (name.empty()) return;
      const std::uint64_t lines = count_text_file_lines(base / name);
      files.push_back(file_entry(std::string(name), lines, 0));
      insertions += lines;
    });
  }
  status["hasWorkingTreeChanges"] = !files.empty();
  Json& tree = status["workingTree"];
  tree["deletions"] = deletions;
  tree["files"] = std::move(files);
  tree["insertions"] = insertions;

  if (run_git(cwd, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"})) {
    status["hasUpstream"] = true;
    if (auto counts = run_git(cwd, {"rev-list", "--left-right", "--count", "HEAD...@{u}"})) {
      std::vector<std::string_view> pieces;
      std::string_view rest = *counts;
      while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = rest.find_first_of(" \t\r\n");
        pieces.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
      }
      const auto ahead = pieces.size() >= 2 ? read_git_count(pieces[0]) : std::nullopt;
      const auto behind = pieces.size() >= 2 ? read_git_count(pieces[1]) : std::nullopt;
      if (ahead && behind) {
        status["aheadCount"] = *ahead;
        status["behindCount"] = *behind;
      }
    }
  }

  // Also on a detached HEAD: how far the checkout has moved from the default branch.
  if (default_ref && !is_default) {
    auto counted = run_git(cwd, {"rev-list", "--count", "--end-of-options", "origin/" + *default_ref + "..HEAD"});
    if (!counted || counted->empty())
      counted = run_git(cwd, {"rev-list", "--count", "--end-of-options", *default_ref + "..HEAD"});
    if (counted && !counted->empty()) {
      if (auto count = read_git_count(*counted)) status["aheadOfDefaultCount"] = *count;
    }
  }
  return status;
}

std::pair<Json, Json> split_vcs_status(const Json& status) {
  std::pair<Json, Json> halves{Json::object(), Json::object()};
  if (!status.is_object()) return halves;
  for (const auto& [key, value] : status.items()) {
    const bool remote = key == "hasUpstream" || key == "aheadCount" || key == "behindCount" ||
                        key == "aheadOfDefaultCount" || key == "pr";
    (remote ? halves.second : halves.first)[key] = value;
  }
  return halves;
}

}  // namespace kavri::server::workspace
