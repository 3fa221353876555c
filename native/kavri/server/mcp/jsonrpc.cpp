/*
 * Builds both envelopes member by member, moving the id and result in instead of copying them. The
 * message is copied into a string, so the envelope does not depend on the text behind the view it
 * was given.
 */
#include "kavri/server/mcp/jsonrpc.hpp"

#include <string>
#include <utility>

namespace kavri::server::mcp {

support::Json build_jsonrpc_result(support::Json id, support::Json result) {
  support::Json envelope = support::Json::object();
  envelope["id"] = std::move(id);
  envelope["jsonrpc"] = "2.0";
  envelope["result"] = std::move(result);
  return envelope;
}

support::Json build_jsonrpc_error(support::Json id, std::int64_t code, std::string_view message) {
  support::Json error = support::Json::object();
  error["code"] = code;
  error["message"] = std::string(message);
  support::Json envelope = support::Json::object();
  envelope["error"] = std::move(error);
  envelope["id"] = std::move(id);
  envelope["jsonrpc"] = "2.0";
  return envelope;
}

}  // namespace kavri::server::mcp
