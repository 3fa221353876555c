#include "kavri/server/methods/editor_launcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kavri/server/methods/params.hpp"
#include "kavri/server/methods/vcs_availability.hpp"

extern char** environ;

namespace kavri::server::methods {

namespace {

constexpr std::array<std::string_view, 1> kZed = {"zed"};
constexpr std::array<std::string_view, 1> kCode = {"code"};
constexpr std::array<std::string_view, 1> kCursor = {"cursor"};
constexpr std::array<std::string_view, 1> kWindsurf = {"windsurf"};
constexpr std::array<std::string_view, 3> kFileManager = {"xdg-open", "open", "explorer"};

RpcError start_failure(std::string_view program, int error) {
  return rpc_error(RpcErrorCode::rejected, std::string(program) + ": " + std::strerror(error));
}

bool is_code_editor(std::string_view editor) { return editor_candidates(editor).data() != kFileManager.data(); }

// Starts `program` detached; the exit is collected by a thread of its own, so no zombie stays behind.
std::expected<void, RpcError> spawn_detached(std::string_view name, const std::filesystem::path& program,
                                             std::vector<std::string> arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The server's sockets and files stay with the server.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Its own session (no terminal, no share in the server's process group) and default signal handling,
  // whatever the server ignores or blocks.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string arg0(name);
  std::vector<char*> argv = {arg0.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return std::unexpected(start_failure(name, rc));
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace

std::span<const std::string_view> editor_candidates(std::string_view editor) {
  if (editor == "zed") return kZed;
  if (editor == "code" || editor == "vscode") return kCode;
  if (editor == "cursor") return kCursor;
  if (editor == "windsurf") return kWindsurf;
  return kFileManager;
}

std::vector<std::string> editor_arguments(std::string_view program, const EditorTarget& target) {
  if (target.line.empty()) return {target.path};
  std::string at = target.path + ":" + target.line;
  if (!target.column.empty()) at += ":" + target.column;
  if (program == "zed") return {at};
  return {"--goto", at};
}

std::expected<void, RpcError> open_in_editor(const EditorTarget& target, std::string_view editor) {
  const std::string& path = target.path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected(rpc_error(RpcErrorCode::not_found, path + " does not exist"));
  // A file manager handed a file would run it (a script, a .desktop entry) rather than show it: it is shown
  // the folder that holds the file instead.
  EditorTarget shown = S_ISDIR(st.st_mode) ? EditorTarget{path, {}, {}} : target;
  if (!S_ISDIR(st.st_mode) && !is_code_editor(editor)) {
    shown = EditorTarget{std::filesystem::path(path).parent_path().string(), {}, {}};
    if (shown.path.empty()) shown.path = ".";
  }
  const auto candidates = editor_candidates(editor);
  for (const std::string_view name : candidates) {
    if (auto found = find_on_path(name)) return spawn_detached(name, *found, editor_arguments(name, shown));
  }
  // Not installed: the name alone is never run, since the system's own search would also try relative
  // PATH entries (the server's current folder).
  return std::unexpected(start_failure(candidates.front(), ENOENT));
}

std::expected<void, RpcError> open_in_editor(std::string_view path, std::string_view editor) {
  return open_in_editor(EditorTarget{std::string(path), {}, {}}, editor);
}

MethodResult serve_open_in_editor(const EditorTarget& target, const std::string& editor) {
  auto opened = open_in_editor(target, editor);
  if (!opened) return std::unexpected(std::move(opened).error());
  return support::Json(nullptr);
}

}  // namespace kavri::server::methods
