// Writing Claude's own files (settings.json and the others the settings sync and the status line change)
// while Claude Code may be reading them: a file is only ever replaced whole by a rename, and every writer in
// this process holds the file's lock around its read, change and rename, so two writers never lose each
// other's change or share the temporary file.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

// The lock of one file, the same for every caller naming the same path (shared with the server's own
// documents' locks). Hold it across read, change and replace.
[[nodiscard]] std::unique_lock<std::mutex> lock_claude_file(const std::filesystem::path& path);

// The temporary name beside `path`: ".kavricode-tmp" appended to the whole file name.
std::filesystem::path claude_temp_path(const std::filesystem::path& path);

struct FileWriteError {
  enum class Step : unsigned char { create_folder, write_temp, rename };
  Step step;
  std::filesystem::path path;  // the folder, the temporary file or the target, by step
  std::string system;          // the system's error text
  // "{path}: {system}"
  std::string to_string() const;
};

// How a replaced file's permission bits are chosen: an existing target's carry over to the new file and a
// new file gets the default mode; or the file is the owner's alone (0600 from the temporary file's creation
// on, whatever the target had).
enum class ClaudeFileMode : unsigned char { keep, owner_only };

// Creates the parent folders, writes `bytes` to the temporary file (flushed to disk), and renames it over
// `path`, its mode chosen by `mode`. A failed rename leaves the temporary file for the next attempt to
// overwrite. Hold the file's lock.
std::optional<FileWriteError> replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                      ClaudeFileMode mode = ClaudeFileMode::keep);

// Copies an existing regular file (links followed) to its name with ".qlix-bak" appended, replacing an older
// copy. Every failure is ignored.
void backup_before_replace(const std::filesystem::path& path);

// backup_before_replace, then the value's pretty text (no final line end) through replace_file_atomically;
// the error text is FileWriteError::to_string. Hold the file's lock.
std::optional<std::string> write_json_with_backup(const std::filesystem::path& path, const support::Json& value);

// The file's one JSON value; nothing when it is missing, unreadable, not UTF-8 or not exactly one value.
std::optional<support::Json> read_json_file(const std::filesystem::path& path);

}  // namespace kavri::server::claude_config
