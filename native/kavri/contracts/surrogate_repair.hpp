// Repair of JSON text that carries "\u" escapes of unpaired UTF-16 surrogates, which strict readers refuse.
#pragma once

#include <string>
#include <string_view>

namespace kavri::contracts {

// Replaces every "\u" escape of an unpaired surrogate (a high half without its low half, or a low half on
// its own) with "\ufffd"; valid escapes and escaped backslashes stay. Returns the given string itself, not
// a copy, when there is nothing to replace; otherwise builds the copy with one allocation.
std::string repair_lone_surrogates(std::string&& json_text);

// True when repair_lone_surrogates would change the text.
bool has_lone_surrogates(std::string_view json_text);

}  // namespace kavri::contracts
