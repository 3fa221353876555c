// Taking the program out of a release archive (gzip + tar, read from memory) and swapping it in for the
// running program's file in one rename, so that the file is always the whole old or the whole new program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kavri/host/update_error.hpp"
#include "kavri/server/runtime/digest.hpp"

namespace kavri::host {

using server::sha256_hex;

// The content of the first regular-file entry named "kavri" or "kavri.exe" (in any folder), or `MissingBinary`;
// a damaged archive is `IoFailure` on `program_path`. Entry paths never decide where anything is written.
std::expected<std::string, HostUpdateError> read_host_binary(std::string_view archive,
                                                             const std::filesystem::path& program_path);

// A temporary file beside the program, created fresh (never an existing file), given the program file's
// mode, written, synced and renamed over it; on any failure it is removed and the program file is untouched.
std::expected<void, HostUpdateError> replace_program_file(const std::filesystem::path& program_path,
                                                          std::string_view content);

// Both of the above.
std::expected<void, HostUpdateError> extract_host_binary(std::string_view archive,
                                                         const std::filesystem::path& program_path);

}  // namespace kavri::host
