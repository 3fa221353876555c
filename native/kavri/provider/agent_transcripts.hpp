// A subagent's conversation as the thread's agent roster shows it. The Claude CLI writes each subagent's
// transcript beside a meta file naming the tool call that started it, under its configuration folder; the
// roster knows the task, the task knows that tool call. Nothing is cached: every read lists the folder and
// reads the files again. Every failure ends in none (no transcript can be found) or in fewer entries.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/provider/reactor.hpp"
#include "kavri/server/methods/method_hooks.hpp"

namespace kavri::provider {

using AgentTranscriptEntry = server::methods::TranscriptEntry;  // role "user"/"assistant", kind "text"/"tool"

inline constexpr std::size_t kTranscriptEntryLimit = 500;
inline constexpr std::size_t kTranscriptToolChars = 200;

// The working folder as the CLI names its project folder: every character but an ASCII letter or digit
// becomes one "-" (invalid UTF-8 is read as U+FFFD first).
std::string sanitize_project_dir_name(const std::filesystem::path& cwd);

// Claude's configuration folder as the agents see it: the one rule (server/claude_config/config_dir.hpp)
// over the agents' base environment laid on the process's; none without a folder.
std::optional<std::filesystem::path> claude_config_dir_for(const std::map<std::string, std::string>& environment);

// Whether a CLI session id may become a folder name: ASCII letters, digits, "-" and "_" only.
bool is_safe_session_id(std::string_view session_id);

// The entries of a transcript file: user and assistant words, then one line per tool call; at most 500.
// Empty when the file cannot be read.
std::vector<AgentTranscriptEntry> parse_subagent_transcript(const std::filesystem::path& path);

// The transcript of the subagent that `tool_use_id` started in the CLI session; none when the folder
// cannot be listed, the session id is not a plain name, a meta file before the match cannot be read, or
// no meta file names the tool call.
std::optional<std::vector<AgentTranscriptEntry>> find_agent_transcript(const std::filesystem::path& config_dir,
                                                                        const std::filesystem::path& cwd,
                                                                        std::string_view session_id,
                                                                        std::string_view tool_use_id);

// The transcript of the roster task `task_id` of the thread: the live Claude session's values first, the
// read model's and the stored provider session's after. File work runs on the blocking pool.
support::async::Awaitable<std::optional<std::vector<AgentTranscriptEntry>>> read_agent_transcript(
    std::shared_ptr<ProviderReactor> reactor, std::string thread_id, std::string task_id);

}  // namespace kavri::provider
