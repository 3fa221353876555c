// The JSON value form of a command: one object whose "type" member holds the command's type string and
// whose other members are the command's fields, in the stored forms of the nested records. Readers take
// a few members (the type name for rejections, the ids of the command's target) and drop the value.
#pragma once

#include <string>
#include <string_view>

#include "kavri/contracts/commands/commands.hpp"
#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::contracts {

// Always an object for the 36 command types; the error result stays part of the contract for callers.
support::Result<support::Json> command_to_json_value(const OrchestrationCommand& command);
support::Result<support::Json> command_to_json_value(const ClientCommand& command);
support::Result<support::Json> command_to_json_value(const InternalCommand& command);

// The name a rejection gives a command, read from its value form: the string member "type", or
// "unknown" when there is no value, the value is not an object, or "type" is missing or not a string.
std::string command_type_name_of_value(const support::Result<support::Json>& value);

}  // namespace kavri::contracts
