// Claude Code's stored transcripts as the server reads them: "<projects>/<folder>/<session id>.jsonl",
// opened without following a link at either step (the projects folder is Claude's, but a link inside it
// could lead anywhere on the machine), and read line by line through one buffer, never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "kavri/support/fd.hpp"

namespace kavri::server::claude_config {

struct TranscriptReadLimits {
  std::size_t line_bytes = 8u * 1024 * 1024;         // a longer line is passed over, never held
  std::uint64_t file_bytes = 128ull * 1024 * 1024;  // reading ends once this much was read
};

// The regular file `name` inside the folder `folder` of `projects_dir`, opened read-only and non-blocking;
// neither `folder` nor `name` may be a symbolic link. The errno of the failure otherwise (ELOOP for a linked
// file, EINVAL for a name with "/" in it or a file that is not regular).
std::expected<support::Fd, int> open_transcript(const std::filesystem::path& projects_dir, std::string_view folder,
                                                std::string_view name);

// Reads `fd` from where it stands and hands each line (the line feed removed, and one carriage return before
// it) to `on_line` until it answers false, the file ends (text after the last line feed is a line too) or
// `limits.file_bytes` were read. A line longer than `limits.line_bytes` is skipped. The system's error text
// when a read fails.
std::expected<void, std::string> read_transcript_lines(int fd, const TranscriptReadLimits& limits,
                                                       const std::function<bool(std::string_view line)>& on_line);

}  // namespace kavri::server::claude_config
