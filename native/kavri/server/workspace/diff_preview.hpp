// The review panel's diffs: the working tree against HEAD (untracked files included) and a branch against
// the merge base with a base ref, each as a source record with a content hash; and the two full versions
// of one changed file. Read-only and blocking: run them on the child-process pool. `cwd` must already be a
// folder the server serves (the method layer confines it).
#pragma once

#include <cstddef>
#include <filesystem>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/server/workspace/git_runner.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::workspace {

// The most bytes of diff text one source carries; a longer text is cut at the last character boundary at
// or below it.
inline constexpr std::size_t kDiffSizeLimit = 2 * 1024 * 1024;

// The most bytes of one side of one changed file that `diff_file_contents` reads; a larger side is refused
// rather than held whole.
inline constexpr std::size_t kDiffFileContentsLimit = 8 * 1024 * 1024;

// Two 64-bit FNV-1a hashes over the UTF-8 bytes, one forward from the usual offset basis and one backward
// from the basis with its halves swapped: 32 lower-case hexadecimal digits.
std::string diff_hash(std::string_view text);

// About how many bytes of diff text an untracked file gives (its header and its size, or only the header when
// git will call it binary), to size the chunks of files diffed together; `room`: the bytes left under the
// limit. A file whose text would fit is not opened; a larger one has its first 8,000 bytes read (a NUL
// there makes git call it binary). Only a guess.
std::size_t estimated_untracked_diff_size(const std::filesystem::path& file, std::size_t name_size, std::size_t room);

// `text` cut to at most `limit` bytes without splitting a UTF-8 character; true when anything was cut.
bool cut_at_char_boundary(std::string& text, std::size_t limit);

// A client ref that would read as an option: `rejected` "{ref} is not a valid ref".
std::optional<WorkspaceError> refuse_option_ref(const std::optional<std::string>& ref);

// One `git diff` (no colour, no external diff, renames found, optionally ignoring white space) over
// `range` as a source record {baseRef, diff, diffHash, headRef, id, kind, title, truncated}.
std::expected<support::Json, WorkspaceError> run_git_diff(const std::string& cwd, bool ignore_whitespace,
                                                          std::string_view source_id, std::string title,
                                                          const std::optional<std::string>& base_ref,
                                                          const std::optional<std::string>& head_ref,
                                                          std::string_view range);

struct DiffPreviewRequest {
  std::string cwd;        // where git runs
  std::string shown_cwd;  // the folder as the client named it, for the answer and messages
  std::optional<std::string> base_ref;
  bool ignore_whitespace = false;
};

// {cwd, generatedAt, sources}: the working-tree source when HEAD exists (tracked changes, then every
// untracked file that is not ignored as a new-file diff, the whole text within the size limit), then the
// branch-range source "{baseRef}...HEAD" when a base ref is given. Either diff failing fails the call.
std::expected<support::Json, WorkspaceError> diff_preview(const DiffPreviewRequest& request);

struct DiffFileRequest {
  std::string cwd{};
  std::string source_kind = "working-tree";
  std::string change_type = "change";
  std::optional<std::string> base_ref{};
  std::optional<std::string> head_ref{};
  std::string old_path{};
  std::string new_path{};
};

// {oldContents, newContents}: the old side from git (HEAD for the working tree, else the base ref), the
// new side from the working-tree file (kept byte for byte) or from git at the head ref; "new" has no old
// side and "deleted" no new side. A side git cannot show, or a file that is not UTF-8 or not a regular file
// (a pipe is never waited on), is empty; a working-tree path that leads out of `cwd`, or a side larger than
// kDiffFileContentsLimit, fails the call.
std::expected<support::Json, WorkspaceError> diff_file_contents(const DiffFileRequest& request);

}  // namespace kavri::server::workspace
