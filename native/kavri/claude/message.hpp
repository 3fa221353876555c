// The stream-json objects of the Claude Code CLI: what one output line parses into (`ClaudeMessage`), and the
// three kinds of object written to it (user messages, control requests, control responses).
//
// The parser reads only what routing and correlation need (type, ids, a few scalars); every variant keeps
// the whole received value as `raw` for the mapping to read the rest. Built objects are byte-ordered JSON
// values, so they are written with their keys in ascending order.
#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <string>
#include <variant>
#include <vector>

#include "kavri/claude/permission_request.hpp"
#include "kavri/support/json.hpp"

namespace kavri::claude {

using support::Json;

struct SystemMessage {
  std::string subtype;
  std::optional<std::string> session_id;
  Json raw;
};

struct AssistantMessage {
  std::optional<std::string> session_id;
  std::optional<std::string> uuid;
  std::optional<std::string> parent_tool_use_id;
  Json message;  // null when missing
  Json raw;
};

struct UserMessage {
  std::optional<std::string> session_id;
  std::optional<std::string> parent_tool_use_id;
  Json message;
  std::optional<Json> tool_use_result;  // absent only when the member is missing
  Json raw;
};

struct StreamEventMessage {
  std::optional<std::string> session_id;
  std::optional<std::string> parent_tool_use_id;
  Json event;
  Json raw;
};

struct ResultMessage {
  std::string subtype;
  bool is_error = false;
  std::optional<std::string> result;
  std::vector<std::string> errors;
  std::optional<std::string> session_id;
  Json raw;
};

// A control request of any subtype other than a readable `can_use_tool`.
struct RawRequest {
  std::string subtype;
  Json request;  // null when missing
};
using ControlRequestBody = std::variant<PermissionRequest, RawRequest>;

struct ControlRequestMessage {
  std::string request_id;
  ControlRequestBody body;
  Json raw;
};

struct ControlResponseMessage {
  std::string request_id;
  bool success = false;  // subtype exactly "success"
  Json response;
  std::optional<std::string> error;
  Json raw;
};

struct ControlCancelRequestMessage {
  std::string request_id;
  Json raw;
};

struct OtherMessage {
  std::string message_type;  // the `type` text as received; empty when absent or not text
  Json raw;
};

using ClaudeMessage = std::variant<SystemMessage, AssistantMessage, UserMessage, StreamEventMessage, ResultMessage,
                                   ControlRequestMessage, ControlResponseMessage, ControlCancelRequestMessage,
                                   OtherMessage>;

// Never fails: wrong kinds and missing members take their defaults.
ClaudeMessage parse_claude_message(Json value);

// One output line: parsed as one JSON value (blanks around it allowed, nesting up to 127 levels) and read
// with parse_claude_message; the JSON reader's error text when it is not JSON.
std::expected<ClaudeMessage, std::string> parse_claude_line(std::string_view line);

const Json& message_raw(const ClaudeMessage& message);
// The `session_id` of a system, assistant, user, stream_event or result message.
const std::optional<std::string>* message_session_id(const ClaudeMessage& message);

// {"message":{"content":…,"role":"user"},"parent_tool_use_id":null,["session_id":…,]"type":"user"}
Json user_message_json(Json content, const std::optional<std::string>& session_id);
// {"request":…,"request_id":…,"type":"control_request"}
Json control_request_json(const std::string& request_id, Json request);
// {"response":{"request_id":…,"response":…,"subtype":"success"},"type":"control_response"}
Json control_response_json(const std::string& request_id, Json response);

}  // namespace kavri::claude
