// The Claude Code conversations stored on this machine, offered for import: `providerSessions.listStored`
// scans Claude Code's own transcripts ("<projects>/<project>/<session id>.jsonl", never through a link:
// claude_config/transcript_files.hpp) and changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "kavri/server/claude_config/config_dir.hpp"
#include "kavri/server/claude_config/transcript_files.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::methods {

using GetEnv = claude_config::GetEnv;

// "projects" in Claude's configuration folder (claude_config_dir); nothing without one. An empty `getenv`
// reads the process.
std::optional<std::filesystem::path> claude_projects_dir(const GetEnv& getenv = {});

// At most this many lines of a transcript are looked at, and at most these bytes of it read (a longer line
// passed over); the rest of the file is never read.
inline constexpr std::size_t kStoredSessionLineLimit = 400;
inline constexpr claude_config::TranscriptReadLimits kStoredSessionReadLimits{.line_bytes = 8u * 1024 * 1024,
                                                                              .file_bytes = 16u * 1024 * 1024};

// {"sessions": [...]}: the sessions under `projects_dir` that hold some user text in their first lines,
// newest transcript first, at most `limit`. Each session's "cwd" is the working directory its lines record
// (a string "cwd" member), else the project folder's name with every "-" read as "/". "importedThreadId"
// is null (the method table fills it). Never fails: whatever cannot be read is passed over. Blocking.
support::Json list_stored_provider_sessions(const std::optional<std::filesystem::path>& projects_dir,
                                            std::uint64_t limit);

// Serves the listing from the method table on the blocking pool (sets `list_stored_provider_sessions`).
void add_stored_sessions_hook(MethodHooks& hooks);

}  // namespace kavri::server::methods
