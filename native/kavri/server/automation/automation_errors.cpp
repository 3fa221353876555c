/*
 * Builds the JSON errors that preview requests fail with. Each starts as a copy of the request's
 * context and then gets its tag and message. For an error reported by a host,
 * map_remote_preview_error first narrows the reported tag through mapped_tag, then copies over
 * selected details.
 */
#include "kavri/server/automation/automation_errors.hpp"

#include <array>
#include <utility>

namespace kavri::server::automation {

using support::Json;

Json build_tagged_error_owned(std::string_view tag, const Json& base, std::string message) {
  // Anything other than an object, null included, counts as no context. The tag and message are
  // set after the copy and so replace members of the same name.
  Json error = base.is_object() ? base : Json::object();
  error["_tag"] = tag;
  error["message"] = std::move(message);
  return error;
}

Json build_tagged_error(std::string_view tag, const Json& base, std::string_view message) {
  return build_tagged_error_owned(tag, base, std::string(message));
}

std::string timeout_message(std::uint64_t timeout_ms) {
  return "The preview host did not answer within " + std::to_string(timeout_ms) + "ms.";
}

namespace {

// Tags a host may report that keep their meaning on the agent's side.
constexpr std::array<std::string_view, 8> kKeptRemoteTags = {
    "PreviewAutomationTimeoutError",          "PreviewAutomationTabNotFoundError",
    "PreviewAutomationResultTooLargeError",   "PreviewAutomationNoAvailableHostError",
    "PreviewAutomationInvalidSelectorError",  "PreviewAutomationUnsupportedClientError",
    "PreviewAutomationTargetNotEditableError", "PreviewAutomationControlInterruptedError",
};

// Unknown tags, and the empty one, become the execution error.
std::string_view mapped_tag(std::string_view remote) {
  for (std::string_view kept : kKeptRemoteTags)
    if (kept == remote) return kept;
  if (remote == "PreviewAutomationUnavailableError") return "PreviewAutomationRemoteUnavailableError";
  return "PreviewAutomationExecutionError";
}

}  // namespace

Json map_remote_preview_error(const Json& context, const Json& reported) {
  std::string remote_tag;
  std::string message(kRemoteErrorMessage);
  if (reported.is_object()) {
    // A tag or message that is not a string is ignored, which leaves the empty tag and the default
    // message.
    if (auto it = reported.find("_tag"); it != reported.end() && it->is_string()) remote_tag = it->get<std::string>();
    if (auto it = reported.find("message"); it != reported.end() && it->is_string()) message = it->get<std::string>();
  }
  Json error = build_tagged_error_owned(mapped_tag(remote_tag), context, std::move(message));
  // Keeps the tag as the host sent it, even where mapped_tag replaced it.
  error["remoteTag"] = remote_tag;
  if (!reported.is_object()) return error;
  auto detail = reported.find("detail");
  if (detail == reported.end() || !detail->is_object()) return error;
  if (auto max = detail->find("maximumBytes"); max != detail->end()) {
    // A non-negative integer may be held as signed or unsigned, so both are accepted; negative
    // numbers and fractions are left out.
    if (max->is_number_unsigned()) error["maximumBytes"] = max->get<std::uint64_t>();
    else if (max->is_number_integer() && max->get<std::int64_t>() >= 0) error["maximumBytes"] = max->get<std::int64_t>();
  }
  if (auto kind = detail->find("selectorKind"); kind != detail->end()) error["selectorKind"] = *kind;
  return error;
}

}  // namespace kavri::server::automation
