/*
 * Turns the JSON params of an integration call into typed records and computes the bounds of a
 * history read. decode_integration_params hands the value to read_record, which follows the
 * record's field description and uses the codecs here for the fields that name them; a reader's
 * failure text ends up in an invalid_request error. The history functions work on a decoded
 * record, where an unset option still has to be given its default.
 */
#include "kavri/server/integration/api_params.hpp"

#include <algorithm>
#include <utility>

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/contracts/json/record_codec.hpp"
#include "kavri/server/integration/api_error.hpp"

namespace kavri::server::integration {

namespace c = contracts;

c::DecodeStatus F64Codec::read(const c::Content& v, std::optional<double>& out) const {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_number()) return c::decode_fail(c::invalid_type(c::describe_content(v), "f64"));
  out = v.get<double>();
  return {};
}

c::DecodeStatus ObjectCodec::read(const c::Content& v, std::optional<support::Json>& out) const {
  // The helper's result only decides between failure, set and unset; what gets stored is the whole
  // incoming value.
  auto object = c::decode_optional_object_content(v);
  if (!object) return std::unexpected(std::move(object).error());
  if (*object) out = v;
  else out.reset();
  return {};
}

c::DecodeStatus StringListCodec::read(const c::Content& v, std::optional<std::vector<std::string>>& out) const {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_array()) return c::decode_fail(c::invalid_type(c::describe_content(v), "a sequence"));
  // Elements are collected in a local list, so a bad one leaves out untouched. An empty array
  // gives a set but empty list, unlike null.
  std::vector<std::string> list;
  list.reserve(v.size());
  for (const auto& element : v) {
    if (!element.is_string()) return c::decode_fail(c::invalid_type(c::describe_content(element), "a string"));
    list.push_back(element.get<std::string>());
  }
  out = std::move(list);
  return {};
}

template <class Record>
std::expected<Record, RpcError> decode_integration_params(support::Json params) {
  auto fail = [](const std::string& text) { return std::unexpected(invalid_request_error("Invalid request: " + text)); };
  // A call without params is read as an empty object, through the same record reader as any other.
  if (params.is_null()) params = support::Json::object();
  // The field count comes from the record's description, so it follows added fields. ProjectParams
  // has one field, so an array of three fails with "invalid length 3".
  constexpr std::size_t fields = c::codec_detail::kDescription<Record>.size();
  // A longer array is named by its own length rather than by the first extra element.
  if (params.is_array() && params.size() > fields)
    return fail("invalid length " + std::to_string(params.size()) + ", expected fewer elements in array");
  Record record{};
  if (auto st = c::read_record(std::as_const(params), record); !st) return fail(st.error().message());
  return record;
}

// The template's body is visible only here, so a new params record needs its own instantiation in
// this list or its callers will not link.
template std::expected<ThreadParams, RpcError> decode_integration_params(support::Json);
template std::expected<ProjectParams, RpcError> decode_integration_params(support::Json);
template std::expected<ListThreadsParams, RpcError> decode_integration_params(support::Json);
template std::expected<SendMessageParams, RpcError> decode_integration_params(support::Json);
template std::expected<CreateThreadParams, RpcError> decode_integration_params(support::Json);
template std::expected<EnsureProjectParams, RpcError> decode_integration_params(support::Json);
template std::expected<RespondApprovalParams, RpcError> decode_integration_params(support::Json);
template std::expected<AnswerQuestionParams, RpcError> decode_integration_params(support::Json);
template std::expected<UpdateSettingsParams, RpcError> decode_integration_params(support::Json);
template std::expected<HistoryParams, RpcError> decode_integration_params(support::Json);

std::uint64_t history_item_limit(const HistoryParams& params) {
  if (!params.limit) return 5000;
  // Out-of-range values are adjusted, not refused: 0 becomes 1 and 50000 becomes 20000.
  return std::clamp<std::uint64_t>(*params.limit, 1, 20000);
}

std::uint64_t history_message_length(const HistoryParams& params) {
  if (!params.max_message_length) return 4000;
  // Likewise clamped, so a request for 100 gets 500.
  return std::clamp<std::uint64_t>(*params.max_message_length, 500, 100000);
}

}  // namespace kavri::server::integration
