// What a text message that cannot be read whole (values nested past the reader's budget, a number beyond a
// double's range, broken text) still says before the fault: both framings answer such a call when the members
// that name it come first.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "kavri/contracts/json/error.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::net {

// A client's text message read whole into memory, within the socket's value budget (kWsMessageValueMax);
// anything but white space after the value fails.
contracts::Decoded<support::Json> read_client_message(std::string_view text);

// The values of the members of `names` that the object in `text` holds, read in the text's order up to the
// first that cannot be read (other members are stepped over), and no further once each of them was read.
// Empty when the text is no object.
std::map<std::string, support::Json, std::less<>> members_before_fault(std::string_view text,
                                                                       std::initializer_list<std::string_view> names);

// The answer to such a call: `invalid_params` "the call cannot be read: {the reader's message}".
server::RpcError unreadable_call(std::string_view error);

}  // namespace kavri::net
