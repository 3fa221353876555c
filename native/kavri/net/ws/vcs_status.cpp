#include "kavri/net/ws/vcs_status.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace kavri::net {

using support::Json;

namespace {

struct GitRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The environment of the child: ours, with messages in the C locale (the outcome is read from them).
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("LC_ALL=") || entry.starts_with("LANGUAGE=") || entry.starts_with("GIT_DIR=") ||
        entry.starts_with("GIT_WORK_TREE=") || entry.starts_with("GIT_INDEX_FILE="))
      continue;
    env.emplace_back(entry);
  }
  env.emplace_back("LC_ALL=C");
  return env;
}

// Runs git with `args` (argument vector, no shell) and collects both output streams.
support::Result<GitRun> run_git(const std::vector<std::string>& args) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return support::fail("creating a pipe failed");
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return support::fail("creating a pipe failed");
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);

  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_text = child_environment();
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return support::fail("starting git failed: " + std::string(std::strerror(spawned)));
  out_write.close();
  err_write.close();

  GitRun run;
  std::array<pollfd, 2> fds{pollfd{out_read.get(), POLLIN, 0}, pollfd{err_read.get(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&run.out, &run.err};
  int open_count = 2;
  char buffer[16384];
  while (open_count > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // negative descriptors are skipped by poll
        --open_count;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return support::fail("waiting for git failed");
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The fields of one NUL-separated record, cut at the first `count` spaces; the rest is the path.
std::string_view path_after_fields(std::string_view record, int count) {
  std::size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    pos = record.find(' ', pos);
    if (pos == std::string_view::npos) return {};
    ++pos;
  }
  return record.substr(pos);
}

Json file_entry(std::string_view path) {
  Json file = Json::object();
  file["deletions"] = 0;
  file["insertions"] = 0;
  file["path"] = std::string(path);
  return file;
}

// "+3" / "-2" -> 3 / 2; anything unreadable counts 0.
std::uint64_t read_count(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

Json status_record(bool is_repo, Json ref_name, Json files, bool has_upstream, std::uint64_t ahead,
                   std::uint64_t behind) {
  Json status = Json::object();
  status["aheadCount"] = ahead;
  status["behindCount"] = behind;
  status["hasPrimaryRemote"] = false;
  status["hasUpstream"] = has_upstream;
  status["hasWorkingTreeChanges"] = !files.empty();
  status["isDefaultRef"] = false;
  status["isRepo"] = is_repo;
  status["pr"] = nullptr;
  status["refName"] = std::move(ref_name);
  Json tree = Json::object();
  tree["deletions"] = 0;
  tree["files"] = std::move(files);
  tree["insertions"] = 0;
  status["workingTree"] = std::move(tree);
  return status;
}

}  // namespace

Json vcs_status_outside_repository() { return status_record(false, nullptr, Json::array(), false, 0, 0); }

Json vcs_status_from_porcelain(std::string_view output) {
  Json ref_name = nullptr;
  Json files = Json::array();
  bool has_upstream = false;
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  bool skip_next = false;  // the original path that follows a rename or copy record
  while (!output.empty()) {
    const std::size_t end = output.find('\0');
    const std::string_view record = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
    if (skip_next) {
      skip_next = false;
      continue;
    }
    if (record.starts_with("# branch.head ")) {
      const std::string_view head = record.substr(14);
      if (head != "(detached)") ref_name = std::string(head);
    } else if (record.starts_with("# branch.ab ")) {
      // Present only when the upstream resolves.
      has_upstream = true;
      const std::string_view counts = record.substr(12);
      const std::size_t space = counts.find(' ');
      ahead = read_count(counts.substr(0, space));
      behind = space == std::string_view::npos ? 0 : read_count(counts.substr(space + 1));
    } else if (record.starts_with("1 ")) {
      files.push_back(file_entry(path_after_fields(record, 8)));
    } else if (record.starts_with("2 ")) {
      files.push_back(file_entry(path_after_fields(record, 9)));
      skip_next = true;
    } else if (record.starts_with("u ")) {
      files.push_back(file_entry(path_after_fields(record, 10)));
    } else if (record.starts_with("? ")) {
      files.push_back(file_entry(record.substr(2)));
    }
  }
  return status_record(true, std::move(ref_name), std::move(files), has_upstream, ahead, behind);
}

namespace {

// Client-named folders: no filesystem monitor, no hooks, no `ext::` transport.
std::vector<std::string> git_args(const std::string& cwd, std::initializer_list<const char*> command) {
  std::vector<std::string> args = {"git", "--no-optional-locks", "-c", "core.fsmonitor=false",
                                   "-c",  "protocol.ext.allow=never", "-c", "core.hooksPath=/dev/null",
                                   "-C",  cwd};
  for (const char* part : command) args.emplace_back(part);
  return args;
}

}  // namespace

std::string vcs_status_root(const std::string& dir) {
  std::error_code ec;
  if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return dir;
  // The common case, a project at the top of its work tree, needs no git run.
  if (std::filesystem::exists(std::filesystem::path(dir) / ".git", ec)) return dir;
  support::Result<GitRun> run = run_git(git_args(dir, {"rev-parse", "--show-toplevel"}));
  if (!run || run->exit_code != 0) return dir;
  std::string top = run->out;
  while (!top.empty() && (top.back() == '\n' || top.back() == '\r')) top.pop_back();
  return top.empty() ? dir : top;
}

support::Result<Json> read_vcs_status(const std::string& cwd) {
  std::error_code ec;
  // An empty directory name would make git read the server's own working directory.
  if (cwd.empty() || !std::filesystem::is_directory(cwd, ec))
    return support::fail("not a directory: " + cwd);
  support::Result<GitRun> run =
      run_git(git_args(cwd, {"status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all"}));
  if (!run) return std::unexpected(run.error());
  if (run->exit_code == 0) return vcs_status_from_porcelain(run->out);
  if (run->exit_code == 128 && run->err.find("not a git repository") != std::string::npos)
    return vcs_status_outside_repository();
  return support::fail("git status failed: " + run->err);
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

}  // namespace kavri::net
