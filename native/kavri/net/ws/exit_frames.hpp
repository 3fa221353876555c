// The frames that end or answer a request of the interface framing, built as ordered JSON values (so the
// keys come out in ascending byte order: `_tag`, `exit`, `requestId`). Pure functions; no I/O.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::net {

// {"_tag":"Exit","exit":{"_tag":"Success","value":value},"requestId":id}
support::Json build_success_exit(support::Json request_id, support::Json value);

// {"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Interrupt","fiberId":null}]},"requestId":id}
support::Json build_interrupt_exit(support::Json request_id);

// The refusal of a request whose access lacks `scope`: a Fail with an EnvironmentAuthorizationError.
support::Json build_missing_scope_exit(support::Json request_id, std::string_view scope);

// The failure frame the interface expects for `method` failing with `error` (the error table by method).
support::Json build_failure_exit(const support::Json& request_id, std::string_view method,
                                 const server::RpcError& error);

// {"_tag":"Chunk","requestId":id,"values":[...]}; `values` is taken over whole.
support::Json build_chunk_frame(support::Json request_id, support::Json::array_t values);

// One value of a chunk: a JSON value, or the compact text of one (shared, spliced in unchanged).
using ChunkValue = std::variant<support::Json, std::shared_ptr<const std::string>>;
// The text of build_chunk_frame(request_id, values) with every encoded value read back: the same bytes,
// without parsing or re-serialising the encoded ones.
std::string chunk_frame_text(const support::Json& request_id, const std::vector<ChunkValue>& values);

// {"_tag":"Pong"}
support::Json build_pong_frame();

// The extra fields of a StoredProviderSessionImportError: `operation` "list" for
// providerSessions.listStored and "import" for any other method, and `reason`.
support::Json stored_session_error_fields(std::string_view method, std::string_view reason);

}  // namespace kavri::net
