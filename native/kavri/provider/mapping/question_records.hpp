// The common record of a question that an agent asks the user (id, header, question, offered options,
// multi-select), made from the raw questions of either agent. Both agents' questions are read with the same
// trimming rules; they differ in where the id comes from, what an option without a description shows and
// whether several answers may be chosen.
#pragma once

#include "kavri/support/json.hpp"

namespace kavri::provider::mapping {

// The records of a Codex question list, in array order; elements without a usable id or question are left
// out. Anything but an array gives an empty list.
support::Json map_codex_question(const support::Json& questions);
// The option records of a Codex question; an option without a description gets the empty text.
support::Json collect_codex_question_options(const support::Json& options);

// The records of an AskUserQuestion `questions` list, in array order; the trimmed question text is also the
// id. Elements without a usable question are left out; anything but an array gives an empty list.
support::Json map_claude_question(const support::Json& questions);
// The option records of a Claude question; an option without a description repeats its label.
support::Json collect_claude_question_options(const support::Json& options);

}  // namespace kavri::provider::mapping
