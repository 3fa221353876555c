// Taking the program out of a release archive (gzip + tar, read from memory) and swapping it in for the
// running program's file in one rename, so that the file is always the whole old or the whole new program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/host/update_error.hpp"
#include "kavri/server/runtime/digest.hpp"

namespace kavri::host {

using server::sha256_hex;

// The file names under which a release archive carries a program: the headless server's, and the desktop
// program's (the desktop, which runs the server inside itself, replaces its own file).
std::vector<std::string> server_program_names();
std::vector<std::string> desktop_program_names();

// The content of the first regular-file entry whose file name (in any folder) is one of `names`, or
// `MissingBinary`; a damaged archive is `IoFailure` on `program_path`. Entry paths never decide where anything
// is written.
std::expected<std::string, HostUpdateError> read_host_binary(std::string_view archive,
                                                             const std::filesystem::path& program_path,
                                                             const std::vector<std::string>& names = server_program_names());

// The temporary file beside the program: its name with the extension replaced by "update-tmp" (kavri.exe:
// kavri.update-tmp; kavri: kavri.update-tmp).
std::filesystem::path update_temporary_path(const std::filesystem::path& program_path);

// The temporary file, made anew (one left behind is removed first; a link there is never followed), given the
// program file's mode so that the new program starts as the old one did, written, synced and renamed over the
// program file; on any failure it is removed and the program file is untouched. One update at a time per
// program file: the caller keeps two from overlapping.
std::expected<void, HostUpdateError> replace_program_file(const std::filesystem::path& program_path,
                                                          std::string_view content);

// Both of the above.
std::expected<void, HostUpdateError> extract_host_binary(std::string_view archive,
                                                         const std::filesystem::path& program_path,
                                                         const std::vector<std::string>& names = server_program_names());

}  // namespace kavri::host
