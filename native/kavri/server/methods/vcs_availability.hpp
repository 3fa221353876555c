// Whether git can be found and which version it is: the server's answer to `server.discoverSourceControl`.
// No hosting providers are listed.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::methods {

// The git version run's limit: a hung git (a wrapper waiting on a network drive) never holds the call.
inline constexpr std::chrono::milliseconds kGitVersionLimit{5000};

// The first regular file named `name` in a directory of `path_var` (the PATH value; entries separated by
// ':'), as that joined path. Relative and empty entries are passed over, so the answer never depends on the
// server's current directory. Nothing when `path_var` is absent or no directory has such a file.
std::optional<std::filesystem::path> find_on_path(std::string_view name, std::optional<std::string_view> path_var);
// find_on_path with this process's PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// Runs `program --version` (standard input from /dev/null, standard error dropped, its own process group)
// and gives its standard output as UTF-8 (invalid bytes replaced), trimmed. Nothing when the program cannot
// be started, exits with another code than 0, prints nothing, or has not ended within `limit` (then it and
// everything it started are killed). Blocking.
std::optional<std::string> read_program_version(const std::filesystem::path& program, std::chrono::milliseconds limit);

// The SourceControlDiscoveryResult for a git found at `git` (none: not found). Blocking: runs git.
support::Json vcs_availability_for(const std::optional<std::filesystem::path>& git,
                                   std::chrono::milliseconds limit = kGitVersionLimit);

// Looks git up on PATH and asks it for its version on the child-process pool.
support::async::Awaitable<support::Json> vcs_availability();

}  // namespace kavri::server::methods
