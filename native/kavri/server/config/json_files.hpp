#pragma once
// The server's own JSON documents in the state directory (settings.json, keybindings.json): lenient reads,
// pretty writes that replace the file whole, and one lock per file around every read-modify-write.

#include <filesystem>
#include <mutex>

#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::config {

// The file's JSON value; null when it cannot be read or does not parse.
support::Json read_json_file(const std::filesystem::path& path);

// Replaces `path` with the pretty text of `value`, mode 0600 (settings may hold provider environment
// values). The bytes go to a temporary file of a name no other writer uses ("{name}.{random}.tmp"), which
// is renamed over the target; a failed write removes it and leaves the target as it was. The error reads
// "{path}: {system error text}".
support::Result<void> write_json_atomically(const std::filesystem::path& path, const support::Json& value);

// The mutex of one document, the same for every caller that names the same path: held across the read,
// the change and the write, so that two clients never lose each other's edit.
std::mutex& json_file_lock(const std::filesystem::path& path);

}  // namespace kavri::server::config
