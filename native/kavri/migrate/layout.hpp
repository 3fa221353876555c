// Where the earlier install keeps things, relative to its root (the state directory's parent). Every path
// into that install is built here, one component at a time.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kavri/migrate/error.hpp"

namespace kavri::migrate {

namespace fs = std::filesystem;

fs::path legacy_systemd_unit_path(const fs::path& home);
fs::path legacy_userdata_dir(const fs::path& root);
fs::path legacy_state_db_path(const fs::path& root);
fs::path legacy_server_runtime_path(const fs::path& root);
fs::path legacy_bin_dir(const fs::path& root);
fs::path legacy_runtime_dir(const fs::path& root);
// `runtime/service-launcher.mjs` is a regular file, else `runtime/node` exists (file or directory).
bool legacy_runtime_present(const fs::path& root);

// The home directory: HOME when set (even empty), else USERPROFILE, else none.
std::optional<fs::path> legacy_home_dir();

// Metadata read through links; a link itself (when not followed) or a directory is no regular file.
bool is_regular_file_at(const fs::path& path);
bool exists_at(const fs::path& path);
// A directory that is not itself a link.
bool is_real_directory(const fs::path& path);

// The sorted (by bytes) names of a directory's entries; a directory that is not there gives none. Names
// that are not UTF-8 have their faulty bytes shown as U+FFFD.
IoResult<std::vector<std::string>> list_dir_names(const fs::path& dir);

// The path as text, bytes that are not UTF-8 shown as U+FFFD.
std::string display_path(const fs::path& path);
std::string lossy_utf8(std::string_view bytes);

// A whole file's bytes; the error keeps the system's code (ENOENT for a file that is not there).
IoResult<std::string> read_whole_file(const fs::path& path);
bool is_not_found(const IoError& error);

}  // namespace kavri::migrate
