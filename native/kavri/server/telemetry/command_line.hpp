// The command line a process record shows: every client with the diagnostics scope sees it, paired devices
// included, so credentials in arguments are masked before it is kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavri::server::telemetry {

inline constexpr std::size_t kCommandByteLimit = 512;

// Masks, in place: the user-info of URLs ("https://user:secret@host" → "https://***@host"), the value after
// `--token`, `--password` and `--api-key` (the next argument, or after "=") and the word after "Bearer ".
void mask_command_secrets(std::vector<std::string>& args);

// The record's command: each argument made valid UTF-8, masked, joined with one blank; `name` when there are
// no arguments; cut to at most 512 bytes without splitting a character.
std::string record_command(std::vector<std::string> args, std::string_view name);

// `text` cut to at most `limit` bytes, the cut moved back to the start of a UTF-8 character.
std::string_view cut_utf8(std::string_view text, std::size_t limit);

}  // namespace kavri::server::telemetry
