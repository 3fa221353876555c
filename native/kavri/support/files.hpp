// File writes that never leave a half-written target behind, and files and folders for secrets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "kavri/support/error.hpp"

namespace kavri::support {

// How the temporary file beside a target is named. Callers differ, and a temporary name is also what a
// crashed write leaves behind, so each file keeps the rule it always had.
class TempName {
 public:
  // "settings.json" -> "settings.tmp" ("state" -> "state.tmp").
  static TempName replace_extension(std::string extension = "tmp");
  // "auth.json" -> "auth.json.tmp", or with ".kavricode-tmp".
  static TempName append(std::string suffix = ".tmp");

  std::filesystem::path for_target(const std::filesystem::path& target) const;

 private:
  enum class Kind : unsigned char { replace_extension, append };
  TempName(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

enum class FileAccess : unsigned char {
  normal,  // 0666 less the umask
  secret,  // exactly 0600 from creation on, never wider in between
};

// Writes `contents` to the temporary file, fsyncs it, renames it over `target` and fsyncs the folder.
// On failure the target is unchanged and the temporary file is removed.
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view contents,
                                   const TempName& temp_name, FileAccess access = FileAccess::normal);

// Creates `dir` (and missing parents with the default mode) and makes `dir` itself 0700, tightening an
// existing folder.
Result<void> create_private_directory(const std::filesystem::path& dir);

// Renames `path` to "{path}.unreadable-{unix ms}" ("-{n}" added when that name is taken), so that a file the
// program cannot read outlives the write that replaces it. The name it is kept under.
Result<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& path);

// The whole content of a file; a failure, read no further, once it passes `max_bytes`.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes = SIZE_MAX);

}  // namespace kavri::support
