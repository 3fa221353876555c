// Confines a working directory that a client names to the directories this server serves: the workspace
// root of a live project or the worktree of a live thread, or a directory inside one. Every repository and
// workspace method checks its `cwd` here before it runs anything there (git, a file read), and a terminal its
// folder before its shell starts there (the shell can then go anywhere its user can).
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/server/app/rpc_error.hpp"

namespace kavri::contracts {
struct OrchestrationReadModel;
}

namespace kavri::server {

struct ServerRuntime;

// The refusal of a directory outside the projects: `rejected`, "{cwd} is not a project directory of this
// server" with the client's text unchanged.
RpcError not_a_project_directory(std::string_view cwd);

// The workspace roots of the live projects and the worktree paths of the live threads, as recorded.
std::vector<std::string> project_directory_roots(const contracts::OrchestrationReadModel& model);

// `cwd` resolved (symbolic links, "..") when it is an existing absolute directory equal to or inside one of
// `roots` (each resolved the same way; roots that do not exist are skipped) and not inside the server's own
// folders (private_paths.hpp); the refusal otherwise. A directory that does not exist is refused like one
// outside, so the answer tells nothing about the disk.
// Blocking: touches the file system.
std::expected<std::filesystem::path, RpcError> confine_to_roots(std::span<const std::string> roots,
                                                                std::string_view cwd);

// `path` resolved when it is an existing regular file (absolute) inside one of `roots`; the same refusal as
// confine_to_roots otherwise. Blocking: touches the file system.
std::expected<std::filesystem::path, RpcError> confine_file_to_roots(std::span<const std::string> roots,
                                                                     std::string_view path);

// confine_to_roots over the runtime's read model. Blocking: takes the engine lock; run it on the blocking
// pool.
std::expected<std::filesystem::path, RpcError> resolve_project_directory(const ServerRuntime& runtime,
                                                                         std::string_view cwd);

// confine_file_to_roots over the runtime's read model; blocking like resolve_project_directory.
std::expected<std::filesystem::path, RpcError> resolve_project_file(const ServerRuntime& runtime,
                                                                    std::string_view path);

}  // namespace kavri::server
