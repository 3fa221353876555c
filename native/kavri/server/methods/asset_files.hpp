// The workspace files that asset URLs name: reading one whole beneath its root, and the search for a
// project's favicon (its kavricode.json `iconPath`, the usual icon files, then the first icon link of the
// usual markup files). All of it blocks on the file system: run it on the blocking pool.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/server/workspace/git_runner.hpp"

namespace kavri::server::methods {

// The whole content of the regular file `relative_path` names under `root`. The path is resolved and kept
// inside the root like every workspace path (open_workspace_file: opened beneath the root again, so
// a link swapped in between cannot lead out, and never a file of the server's own); a directory, device or FIFO is refused,
// and so is a file of more than `max_bytes`.
std::expected<std::string, workspace::WorkspaceError> read_workspace_bytes(std::string_view root,
                                                                          std::string_view relative_path,
                                                                          std::uint64_t max_bytes);

// The lower-case hex SHA-256 digest of that file, read a piece at a time: it may be of any size.
std::expected<std::string, workspace::WorkspaceError> workspace_file_sha256_hex(std::string_view root,
                                                                               std::string_view relative_path);

// The largest project text read while looking for a project's icon (its settings file, its pages): a larger
// one is passed over, as one that is not text.
inline constexpr std::uint64_t kProjectTextLimit = 1024 * 1024;

// `relative_path` itself when it resolves inside `root` to an existing regular file that is not a link;
// nothing otherwise.
std::optional<std::string> existing_workspace_file(std::string_view root, std::string_view relative_path);

// The value of the attribute (or script object member) `name`, given in lower case, in a piece of markup:
// the first occurrence, in any letter case, that no letter, digit, "_" or "-" precedes and that is followed
// by optional blanks, "=" or ":", optional blanks and a quotation mark; the value runs to the same mark.
std::optional<std::string> extract_markup_attribute(std::string_view markup, std::string_view name);

// The project's favicon as a path relative to `project_dir`, or nothing.
std::optional<std::string> find_project_favicon(std::string_view project_dir);

}  // namespace kavri::server::methods
