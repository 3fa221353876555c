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

#include "kavri/server/workspace/default_branch.hpp"
#include "kavri/server/workspace/git_refs.hpp"
#include "kavri/server/workspace/git_runner.hpp"
#include "kavri/server/workspace/poll_memo.hpp"
#include "kavri/support/ascii.hpp"
#include "kavri/support/clock.hpp"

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
        p += support::ascii_prefix_length({reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)});
        if (p == end) break;
        const unsigned char b = *p++;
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

namespace {

// What one `git status --porcelain=v2 --branch -z` says.
struct StatusReport {
  std::optional<std::string> head_oid;  // none on an unborn branch
  std::optional<std::string> branch;    // none when HEAD is detached
  bool has_upstream = false;            // an upstream that exists (git prints its distance)
  std::string upstream;                 // its name, as "origin/main"
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  // The records of changed tracked files as git printed them (the modes and blob ids of HEAD and the index,
  // the path), each with the paths it names, from the top of the work tree.
  std::vector<std::pair<std::string, std::vector<std::string>>> tracked;
  std::vector<std::string> untracked;  // paths from the top of the work tree
};

// The path of a changed-entry record: what follows its `fields` blank-separated fields (paths may hold blanks).
std::string record_path(std::string_view record, int fields) {
  std::size_t at = 0;
  for (int i = 0; i < fields && at != std::string_view::npos; ++i) {
    at = record.find(' ', at);
    if (at != std::string_view::npos) ++at;
  }
  return at == std::string_view::npos ? std::string() : std::string(record.substr(at));
}

StatusReport read_status_report(std::string_view out) {
  StatusReport report;
  bool upstream_named = false;
  bool distance_known = false;
  bool old_path_next = false;  // a renamed entry's second field is its old path
  for_each_piece(out, '\0', [&](std::string_view record) {
    if (old_path_next) {
      old_path_next = false;
      report.tracked.back().first += '\0';
      report.tracked.back().first += record;
      report.tracked.back().second.emplace_back(record);
      return;
    }
    if (record.starts_with("# branch.oid ")) {
      const std::string_view oid = record.substr(13);
      if (oid != "(initial)") report.head_oid = std::string(oid);
    } else if (record.starts_with("# branch.head ")) {
      const std::string_view head = record.substr(14);
      if (head != "(detached)") report.branch = std::string(head);
    } else if (record.starts_with("# branch.upstream ")) {
      upstream_named = true;
      report.upstream = std::string(record.substr(18));
    } else if (record.starts_with("# branch.ab ")) {
      // "+<ahead> -<behind>"
      const std::string_view counts = record.substr(12);
      const std::size_t blank = counts.find(' ');
      if (blank != std::string_view::npos && counts.starts_with('+') && counts.substr(blank + 1).starts_with('-')) {
        const auto ahead = read_git_count(counts.substr(1, blank - 1));
        const auto behind = read_git_count(counts.substr(blank + 2));
        if (ahead && behind) {
          report.ahead = *ahead;
          report.behind = *behind;
          distance_known = true;
        }
      }
    } else if (record.starts_with("? ")) {
      report.untracked.emplace_back(record.substr(2));
    } else if (record.starts_with("1 ") || record.starts_with("u ") || record.starts_with("2 ")) {
      // "1 XY sub mH mI mW hH hI path", "2 XY sub mH mI mW hH hI Xscore path" (then the old path),
      // "u XY sub m1 m2 m3 mW h1 h2 h3 path"
      const int fields = record.front() == '1' ? 8 : record.front() == '2' ? 9 : 10;
      report.tracked.emplace_back(std::string(record), std::vector<std::string>{record_path(record, fields)});
      old_path_next = record.front() == '2';
    }
  });
  // An upstream whose branch is gone is named without a distance: like a failed `@{u}`, no upstream.
  report.has_upstream = upstream_named && distance_known;
  return report;
}

// The line counts of tracked changes depend on HEAD's side of each changed file (its blob, in git's record)
// and on the file in the work tree. The records and each file's size, times, inode and mode say both; a
// poll that finds them all as before reuses the counts. A file changed in the last two seconds is never
// taken on trust (a file system may keep coarser times than the changes it sees): nothing then.
std::optional<std::string> tracked_changes_key(const std::string& cwd, const WorkTreePlace& place,
                                               const StatusReport& report) {
  const std::int64_t recent_s = support::default_clock().now_unix_nanos() / 1'000'000'000 - 2;
  std::string key = cwd;
  for (const auto& [record, paths] : report.tracked) {
    key += '\0';
    key += record;
    for (const std::string& path : paths) {
      struct stat info {};
      if (::lstat((place.top / path).c_str(), &info) != 0) {
        key += "\0-";
        continue;
      }
      if (info.st_mtim.tv_sec >= recent_s || info.st_ctim.tv_sec >= recent_s) return std::nullopt;
      for (const long long part : {static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
                                   static_cast<long long>(info.st_mtim.tv_nsec), static_cast<long long>(info.st_ctim.tv_sec),
                                   static_cast<long long>(info.st_ctim.tv_nsec), static_cast<long long>(info.st_ino),
                                   static_cast<long long>(info.st_mode)}) {
        key += '\0';
        key += std::to_string(part);
      }
    }
  }
  return key;
}

// The last line counts of each folder, with the key they were read under.
PollMemo<std::pair<std::string, std::string>>& known_line_counts() {
  static PollMemo<std::pair<std::string, std::string>> memo;
  return memo;
}

// `git diff --numstat HEAD`, or what it printed last time when nothing it depends on has changed since.
std::optional<std::string> tracked_numstat(const std::string& cwd, const std::optional<WorkTreePlace>& place,
                                           const StatusReport& report) {
  const std::optional<std::string> key = place ? tracked_changes_key(cwd, *place, report) : std::nullopt;
  if (key) {
    if (auto known = known_line_counts().find(cwd); known && known->first == *key) return known->second;
  }
  std::vector<std::string> args = work_tree_pin(place);
  args.insert(args.end(), {"-c", std::string(kNoQuoting), "diff", "--numstat", "HEAD", "--"});
  auto numstat = run_git(cwd, std::move(args));
  if (!numstat) return std::nullopt;
  if (key) known_line_counts().keep(cwd, {*key, *numstat});
  return std::move(*numstat);
}

}  // namespace

Json vcs_status(const std::string& cwd) {
  ChildRunScope runs;  // the repository's filter drivers are read once for the whole status
  const std::optional<WorkTreePlace> place = work_tree_place(cwd);
  // -uall lists every untracked file (not their folders), as `ls-files --others` does.
  std::vector<std::string> args = work_tree_pin(place);
  args.insert(args.end(), {"status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all", "--no-renames"});
  auto ran = run_git_process(cwd, std::move(args), GitRun::lookup);
  if (!ran || !ran->success()) {
    if (!is_git_work_tree(cwd)) return vcs_status_outside_repository();
    return status_record(true);  // a work tree git cannot read: every field stays empty
  }
  const StatusReport report = read_status_report(ran->out);
  Json status = status_record(true);
  if (report.branch) status["refName"] = *report.branch;

  Json files = Json::array();
  std::uint64_t insertions = 0;
  std::uint64_t deletions = 0;
  // Tracked changes with their line counts; a repository without commits has no HEAD to count against.
  if (!report.tracked.empty() && report.head_oid) {
    if (auto numstat = tracked_numstat(cwd, place, report)) {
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
  }
  // Untracked files below `cwd`, named from there; git names them from the top of the work tree.
  if (!report.untracked.empty()) {
    const std::filesystem::path base(cwd);
    for (const std::string& path : report.untracked) {
      if (!place || !path.starts_with(place->prefix)) continue;
      std::string name = path.substr(place->prefix.size());
      const std::uint64_t lines = count_text_file_lines(base / name);
      files.push_back(file_entry(std::move(name), lines, 0));
      insertions += lines;
    }
  }
  status["hasWorkingTreeChanges"] = !files.empty();
  Json& tree = status["workingTree"];
  tree["deletions"] = deletions;
  tree["files"] = std::move(files);
  tree["insertions"] = insertions;

  if (report.has_upstream) {
    status["hasUpstream"] = true;
    status["aheadCount"] = report.ahead;
    status["behindCount"] = report.behind;
  }

  std::optional<UpstreamDistance> upstream;
  if (report.has_upstream) upstream = UpstreamDistance{report.upstream, report.ahead};
  const DefaultBranchFacts facts = read_default_branch_facts(cwd, report.branch, report.head_oid, upstream);
  status["hasPrimaryRemote"] = facts.has_remote;
  status["isDefaultRef"] = facts.default_branch && report.branch && *facts.default_branch == *report.branch;
  if (facts.ahead_of_default) status["aheadOfDefaultCount"] = *facts.ahead_of_default;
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
