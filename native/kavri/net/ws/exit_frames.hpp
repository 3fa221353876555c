// The frames that end or answer a request of the interface framing, built as ordered JSON values (so the
// keys come out in ascending byte order: `_tag`, `exit`, `requestId`). Pure functions; no I/O.
#pragma once

#include <string_view>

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

// {"_tag":"Pong"}
support::Json build_pong_frame();

// The extra fields of a StoredProviderSessionImportError: `operation` "list" for
// providerSessions.listStored and "import" for any other method, and `reason`.
support::Json stored_session_error_fields(std::string_view method, std::string_view reason);

}  // namespace kavri::net
