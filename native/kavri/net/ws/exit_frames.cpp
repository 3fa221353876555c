/*
 * Builds the reply frames of the interface framing. The Exit builders make an outcome and wrap it
 * in one shared envelope, except that handler failures go to the error table by method. Chunks
 * have two routes, a JSON tree or text written directly, and both must give the same bytes.
 */
#include "kavri/net/ws/exit_frames.hpp"

#include <string>
#include <utility>

#include "kavri/server/config/error_tags.hpp"

namespace kavri::net {

using support::Json;

namespace {

// The id goes back as the JSON value it came as, so 7 and "7" stay different ids.
Json exit_frame(Json request_id, Json outcome) {
  Json frame = Json::object();
  frame["_tag"] = "Exit";
  frame["exit"] = std::move(outcome);
  frame["requestId"] = std::move(request_id);
  return frame;
}

// The cause is put in a list of one, which is where the tests look for it (`cause[0]`).
Json failure(Json cause) {
  Json outcome = Json::object();
  outcome["_tag"] = "Failure";
  outcome["cause"] = Json::array({std::move(cause)});
  return outcome;
}

}  // namespace

Json build_success_exit(Json request_id, Json value) {
  Json outcome = Json::object();
  outcome["_tag"] = "Success";
  outcome["value"] = std::move(value);
  return exit_frame(std::move(request_id), std::move(outcome));
}

Json build_interrupt_exit(Json request_id) {
  Json cause = Json::object();
  cause["_tag"] = "Interrupt";
  cause["fiberId"] = nullptr;
  return exit_frame(std::move(request_id), failure(std::move(cause)));
}

Json build_missing_scope_exit(Json request_id, std::string_view scope) {
  Json error = Json::object();
  error["_tag"] = "EnvironmentAuthorizationError";
  error["message"] = "The authenticated token is missing required scope: " + std::string(scope);
  error["requiredScope"] = std::string(scope);
  Json cause = Json::object();
  cause["_tag"] = "Fail";
  cause["error"] = std::move(error);
  return exit_frame(std::move(request_id), failure(std::move(cause)));
}

Json build_failure_exit(const Json& request_id, std::string_view method, const server::RpcError& error) {
  // The details pointer refers into `error`, which outlives this call; it is null when there are
  // no details.
  const server::config::HandlerFailure failure{server::rpc_error_code_text(error.code), error.message,
                                               error.details ? &*error.details : nullptr};
  return server::config::legacy_error_tag_for_method(method, failure, request_id);
}

Json build_chunk_frame(Json request_id, Json::array_t values) {
  Json frame = Json::object();
  frame["_tag"] = "Chunk";
  frame["requestId"] = std::move(request_id);
  Json list = Json::array();
  // The list must be an array before get_ref can hand out its storage; the values are then moved
  // in as a whole instead of one by one.
  list.get_ref<Json::array_t&>() = std::move(values);
  frame["values"] = std::move(list);
  return frame;
}

std::string chunk_frame_text(const Json& request_id, const std::vector<ChunkValue>& values) {
  support::JsonWriter w;
  // A busy terminal's chunk is tens of KiB of encoded items: written into one buffer of its size, not grown
  // step by step (a copy at each) to up to twice that.
  std::size_t encoded = 0;
  // One more byte per encoded value for its comma: texts of 10 and 20 bytes count as 32, so 96 are
  // reserved below. Plain values are not counted, and without encoded ones nothing is reserved.
  for (const ChunkValue& value : values)
    if (const auto* text = std::get_if<std::shared_ptr<const std::string>>(&value)) encoded += (*text)->size() + 1;
  if (encoded > 0) w.reserve(encoded + 64);
  // The members are written in ascending key order by hand, to match the sorted keys of the JSON
  // tree.
  w.begin_object().member("_tag", "Chunk").member("requestId", request_id).key("values").begin_array();
  for (const ChunkValue& value : values) {
    // The text must already be in the serialiser's compact form, since nothing here normalises it.
    if (const auto* text = std::get_if<std::shared_ptr<const std::string>>(&value)) w.raw(**text);
    else w.value(std::get<Json>(value));
  }
  w.end_array().end_object();
  return std::move(w).take();
}

Json build_pong_frame() { return Json{{"_tag", "Pong"}}; }

Json stored_session_error_fields(std::string_view method, std::string_view reason) {
  Json fields = Json::object();
  fields["operation"] = method == "providerSessions.listStored" ? "list" : "import";
  fields["reason"] = std::string(reason);
  return fields;
}

}  // namespace kavri::net
