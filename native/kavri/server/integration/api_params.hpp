// The parameter records of the integration methods, each described once (json/record_fields.hpp) and read
// from the params value on the buffered path: exact member names, other members ignored, null for an absent
// optional field, the positional array form in field order too. A failure is "Invalid request: {reader text}".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kavri/contracts/json/content.hpp"
#include "kavri/contracts/json/record_fields.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::integration {

// A JSON number of any form, as a double ("f64" when it is not a number); null leaves it unset.
struct F64Codec {
  contracts::DecodeStatus read(const contracts::Content& v, std::optional<double>& out) const;
};
// Any JSON object, taken as it came ("a map" otherwise); null leaves it unset.
struct ObjectCodec {
  contracts::DecodeStatus read(const contracts::Content& v, std::optional<support::Json>& out) const;
};
// A list of strings ("a sequence", then "a string" for the first element that is not one); null leaves it unset.
struct StringListCodec {
  contracts::DecodeStatus read(const contracts::Content& v, std::optional<std::vector<std::string>>& out) const;
};

struct ThreadParams {
  std::string thread_id;
  std::optional<double> auto_settle_after_days;
};
struct ProjectParams {
  std::string project_id;
};
struct ListThreadsParams {
  std::string project_id;
  std::optional<double> auto_settle_after_days;
};
struct SendMessageParams {
  std::string thread_id;
  std::string text;
  std::string client_message_id;
};
struct CreateThreadParams {
  std::string thread_id;
  std::string project_id;
  std::string text;
  std::string client_message_id;
  std::optional<std::string> title;
  std::optional<std::string> model;
  std::optional<std::string> effort;
};
struct EnsureProjectParams {
  std::string path;
  std::optional<std::string> title;
  bool create_folder = false;
};
struct RespondApprovalParams {
  std::string thread_id;
  std::string request_id;
  std::string decision;
};
struct AnswerQuestionParams {
  std::string thread_id;
  std::string request_id;
  std::optional<support::Json> answers;
  std::optional<std::vector<std::string>> choices;
  std::optional<std::string> text;
};
struct UpdateSettingsParams {
  std::string thread_id;
  std::optional<std::string> model;
  std::optional<std::string> effort;
};
struct HistoryParams {
  std::string thread_id;
  std::optional<std::uint64_t> max_message_length;
  std::optional<std::uint64_t> limit;
};

using contracts::field;
using contracts::field_or_null;
using contracts::Presence;
using contracts::record_fields;

// Optional fields may be left out of a short positional array as well, hence Defaulted throughout.
inline constexpr Presence kOptional = Presence::Defaulted;

KAVRI_DESCRIBE(ThreadParams, "struct ThreadParams", field("threadId", &T::thread_id),
               field_or_null("autoSettleAfterDays", &T::auto_settle_after_days, kOptional).with(F64Codec{}));
KAVRI_DESCRIBE(ProjectParams, "struct ProjectParams", field("projectId", &T::project_id));
KAVRI_DESCRIBE(ListThreadsParams, "struct ListThreadsParams", field("projectId", &T::project_id),
               field_or_null("autoSettleAfterDays", &T::auto_settle_after_days, kOptional).with(F64Codec{}));
KAVRI_DESCRIBE(SendMessageParams, "struct SendMessageParams", field("threadId", &T::thread_id),
               field("text", &T::text), field("clientMessageId", &T::client_message_id));
KAVRI_DESCRIBE(CreateThreadParams, "struct CreateThreadParams", field("threadId", &T::thread_id),
               field("projectId", &T::project_id), field("text", &T::text),
               field("clientMessageId", &T::client_message_id), field_or_null("title", &T::title, kOptional),
               field_or_null("model", &T::model, kOptional), field_or_null("effort", &T::effort, kOptional));
KAVRI_DESCRIBE(EnsureProjectParams, "struct EnsureProjectParams", field("path", &T::path),
               field_or_null("title", &T::title, kOptional),
               field("createFolder", &T::create_folder, Presence::Defaulted));
KAVRI_DESCRIBE(RespondApprovalParams, "struct RespondApprovalParams", field("threadId", &T::thread_id),
               field("requestId", &T::request_id), field("decision", &T::decision));
KAVRI_DESCRIBE(AnswerQuestionParams, "struct AnswerQuestionParams", field("threadId", &T::thread_id),
               field("requestId", &T::request_id),
               field_or_null("answers", &T::answers, kOptional).with(ObjectCodec{}),
               field_or_null("choices", &T::choices, kOptional).with(StringListCodec{}),
               field_or_null("text", &T::text, kOptional));
KAVRI_DESCRIBE(UpdateSettingsParams, "struct UpdateSettingsParams", field("threadId", &T::thread_id),
               field_or_null("model", &T::model, kOptional), field_or_null("effort", &T::effort, kOptional));
KAVRI_DESCRIBE(HistoryParams, "struct HistoryParams", field("threadId", &T::thread_id),
               field_or_null("maxMessageLength", &T::max_message_length, kOptional),
               field_or_null("limit", &T::limit, kOptional));

// One decoder per record, each the same steps; on failure the call's error.
template <class Record>
std::expected<Record, RpcError> decode_integration_params(support::Json params);

extern template std::expected<ThreadParams, RpcError> decode_integration_params(support::Json);
extern template std::expected<ProjectParams, RpcError> decode_integration_params(support::Json);
extern template std::expected<ListThreadsParams, RpcError> decode_integration_params(support::Json);
extern template std::expected<SendMessageParams, RpcError> decode_integration_params(support::Json);
extern template std::expected<CreateThreadParams, RpcError> decode_integration_params(support::Json);
extern template std::expected<EnsureProjectParams, RpcError> decode_integration_params(support::Json);
extern template std::expected<RespondApprovalParams, RpcError> decode_integration_params(support::Json);
extern template std::expected<AnswerQuestionParams, RpcError> decode_integration_params(support::Json);
extern template std::expected<UpdateSettingsParams, RpcError> decode_integration_params(support::Json);
extern template std::expected<HistoryParams, RpcError> decode_integration_params(support::Json);

// The history window's bounds: limit 5000 when not given, at least 1 and at most 20000; the message length
// 4000 when not given, 500 to 100000.
std::uint64_t history_item_limit(const HistoryParams& params);
std::uint64_t history_message_length(const HistoryParams& params);

}  // namespace kavri::server::integration
