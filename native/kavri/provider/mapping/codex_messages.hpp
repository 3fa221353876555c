// What the Codex app-server says during a session, as thread commands: its notifications (the turn's
// lifecycle, assistant text, tool items, reasoning, plans, token usage, compaction, errors), its own
// requests (codex_requests.hpp), and the end of its process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/codex/message.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider::mapping {

inline constexpr std::size_t kCodexOutputChars = 4000;

// The commands of one message of the driver, in dispatch order (error-output lines give none).
Commands map_codex_message(ProviderMapper& mapper, const codex::CodexMessage& message);

// The commands of one notification; methods the mapping does not know give none and change nothing.
Commands map_codex_notification(ProviderMapper& mapper, std::string_view method, const Json& params);

// "codex app-server exited with code {code}", or "…code unknown".
std::string codex_exit_text(std::optional<std::int32_t> code);

}  // namespace kavri::provider::mapping
