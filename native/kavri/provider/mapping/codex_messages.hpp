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

// The app-server turn `app_turn_id` is the current one (from its "turn/started" or the answer to "turn/start"),
// run in the open turn when there is one.
void note_codex_turn(ProviderMapper& mapper, std::string app_turn_id);

// The answer to "turn/start" names `app_turn_id`, the app-server turn of `turn`, the turn the request was sent
// for. The app-server may send the turn's notifications, its end included, before that answer: a turn that has
// ended by then is not made the current one again; it keeps only the record that sends its late items to it.
void note_answered_codex_turn(ProviderMapper& mapper, std::string app_turn_id, const contracts::TurnId& turn);

// An error text as a user reads it: the app-server passes on the body of a refused model request as it came, so a
// JSON body gives its own message (`error.message`, else `message`); any other text stays as it is.
std::string readable_codex_error(std::string text);

// "codex app-server exited with code {code}", or "…code unknown".
std::string codex_exit_text(std::optional<std::int32_t> code);

}  // namespace kavri::provider::mapping
