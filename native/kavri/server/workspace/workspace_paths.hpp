// Paths relative to a workspace root that clients send, turned into real paths that stay inside the root,
// and reading and writing one file of a workspace. All block (file system): run them on the blocking pool.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/server/workspace/git_runner.hpp"
#include "kavri/support/fd.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::workspace {

// The canonical path of the existing entry `relative_path` names under `root`, which must lie inside the
// canonical root (compared by whole components, links resolved). Invalid "{relative path}: {error}" when it
// cannot be resolved, Invalid "{relative path} is outside the workspace root" when it leads out, Io when
// the root cannot be resolved.
std::expected<std::filesystem::path, WorkspaceError> resolve_workspace_path(std::string_view root,
                                                                            std::string_view relative_path);

// One regular file of the workspace, opened for reading: opened again beneath the canonical root from its resolved
// form (a link swapped in since cannot lead out), non-blocking (a FIFO cannot hold a pool thread), and checked to lie
// inside the root and outside the server's own files. `size` is the file's size when it was opened.
struct OpenWorkspaceFile {
  support::Fd fd;
  std::uint64_t size = 0;
};
std::expected<OpenWorkspaceFile, WorkspaceError> open_workspace_file(std::string_view root,
                                                                     std::string_view relative_path);

// The first MiB of one file as text: {"byteLength", "contents" (invalid UTF-8 as U+FFFD), "relativePath",
// "truncated"}. Only the part that is answered is read.
inline constexpr std::size_t kWorkspaceReadLimit = 1024 * 1024;
std::expected<support::Json, WorkspaceError> read_workspace_file(std::string_view root,
                                                                 std::string_view relative_path);

// Who a write is for: the owner writes any file of the workspace; any other client no file that makes
// Claude Code or Codex run programs (claude_config::agent_program_file_refusal), judged on the path as sent
// and on where the target really is once links are followed.
enum class WriteReach : unsigned char { owner, no_agent_program_files };

// Replaces (or creates) one file of the workspace with `contents`, creating missing folders: the bytes go
// to a new temporary file "{name}.{random}.kavritmp" beside the target, created exclusively and never
// through a link, which is then renamed over the target. Answers {"relativePath"}. A refused program file
// is Invalid with the text of its claude_config::agent_program_file_refusal.
std::expected<support::Json, WorkspaceError> write_workspace_file(std::string_view root,
                                                                  std::string_view relative_path,
                                                                  std::string_view contents,
                                                                  WriteReach reach = WriteReach::owner);

}  // namespace kavri::server::workspace
