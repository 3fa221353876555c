// The provider session record of a stored `thread.session-set` payload, from JSON text or from a
// buffered value. Object or array form; "struct Session" in its messages.
#pragma once

#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"

namespace kavri::contracts {

Decoded<OrchestrationSession> decode_session_json(JsonReader& r);
Decoded<OrchestrationSession> decode_session_content(const Content& v);

}  // namespace kavri::contracts
