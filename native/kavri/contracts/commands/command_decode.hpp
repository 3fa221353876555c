// The server's decoding of a client command from the parsed params of `orchestration.dispatchCommand`:
// an object tagged by "type" (or an array whose first element is the tag and whose other elements are the
// command's fields in order) becomes a `ClientCommand`, or fails with one text that goes back to the
// caller as the message of an invalid-params error. Identifiers must not be blank; every other string is
// kept exactly as sent (the decision makes its own checks). Internal command types are unknown here.
#pragma once

#include <string_view>

#include "kavri/contracts/commands/commands.hpp"
#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"

namespace kavri::contracts {

// Takes the value over: image data and other strings are moved into the command.
Decoded<ClientCommand> decode_client_command_value(Content value);

// Parses `text` with the record reader's rules first (a repeated key keeps its last value).
Decoded<ClientCommand> decode_client_command_text(std::string_view text);

}  // namespace kavri::contracts
