/*
 * Turns received JSON lines into typed messages and builds the JSON objects sent back.
 * parse_claude_line checks the JSON syntax and passes the value to parse_claude_message, which
 * picks a variant by the exact `type` text. Each branch copies out its fields first and moves the
 * whole value into `raw` last. The lookup helpers replace members of the wrong kind with defaults,
 * so odd input changes fields but does not fail.
 */
#include "kavri/claude/message.hpp"

#include <string_view>

#include "kavri/contracts/json/reader.hpp"

namespace kavri::claude {

namespace {

// Shared so that member_or_null can return a reference even for a missing key.
const Json kNull;

// The result refers into `object` or to kNull, so it must not be used once the object is moved
// from.
const Json& member_or_null(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

std::string text_or_empty(const Json& object, std::string_view key) {
  const Json& v = member_or_null(object, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// Unlike text_or_empty, keeps a missing or non-text member apart from an empty string.
std::optional<std::string> optional_text(const Json& object, std::string_view key) {
  const Json& v = member_or_null(object, key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

ControlRequestBody read_body(const Json& message) {
  const Json& request = member_or_null(message, "request");
  if (request.is_object()) {
    const Json& subtype = member_or_null(request, "subtype");
    if (subtype.is_string()) {
      const auto& text = subtype.get_ref<const std::string&>();
      if (text == "can_use_tool") {
        // A can_use_tool request that cannot be read, for example one without `tool_use_id`, falls
        // through to RawRequest, so its subtype and content are kept.
        if (auto read = read_permission_request(request)) return std::move(*read);
      }
      return RawRequest{text, request};
    }
  }
  // Reached when the request is missing, is not an object or has no text subtype; a non-object
  // request is still passed on as received.
  return RawRequest{std::string(), request};
}

}  // namespace

ClaudeMessage parse_claude_message(Json value) {
  if (!value.is_object()) return OtherMessage{std::string(), std::move(value)};
  std::string type = text_or_empty(value, "type");
  auto session_id = optional_text(value, "session_id");
  auto parent = optional_text(value, "parent_tool_use_id");

  if (type == "stream_event") {
    StreamEventMessage m{std::move(session_id), std::move(parent), member_or_null(value, "event"), Json()};
    // The move comes after the member lookups, because they read from `value`.
    m.raw = std::move(value);
    return m;
  }
  if (type == "assistant") {
    AssistantMessage m{std::move(session_id), optional_text(value, "uuid"), std::move(parent),
                       member_or_null(value, "message"), Json()};
    m.raw = std::move(value);
    return m;
  }
  if (type == "user") {
    UserMessage m{std::move(session_id), std::move(parent), member_or_null(value, "message"), std::nullopt, Json()};
    // Looked up directly because member_or_null would make an explicit null look the same as a
    // missing member.
    if (auto it = value.find("tool_use_result"); it != value.end()) m.tool_use_result = *it;
    m.raw = std::move(value);
    return m;
  }
  if (type == "system") {
    SystemMessage m{text_or_empty(value, "subtype"), std::move(session_id), Json()};
    m.raw = std::move(value);
    return m;
  }
  if (type == "result") {
    ResultMessage m;
    m.subtype = text_or_empty(value, "subtype");
    const Json& is_error = member_or_null(value, "is_error");
    // Only a JSON boolean counts: the text "true" leaves this false.
    m.is_error = is_error.is_boolean() && is_error.get<bool>();
    m.result = optional_text(value, "result");
    const Json& errors = member_or_null(value, "errors");
    if (errors.is_array())
      for (const auto& e : errors)
        if (e.is_string()) m.errors.push_back(e.get<std::string>());
    m.session_id = std::move(session_id);
    m.raw = std::move(value);
    return m;
  }
  if (type == "control_request") {
    ControlRequestMessage m{text_or_empty(value, "request_id"), read_body(value), Json()};
    m.raw = std::move(value);
    return m;
  }
  if (type == "control_response") {
    ControlResponseMessage m;
    // A reference into `value`, so `raw` is filled only after the inner fields are copied.
    const Json& response = member_or_null(value, "response");
    if (response.is_object()) {
      m.request_id = text_or_empty(response, "request_id");
      const Json& subtype = member_or_null(response, "subtype");
      m.success = subtype.is_string() && subtype.get_ref<const std::string&>() == "success";
      m.response = member_or_null(response, "response");
      m.error = optional_text(response, "error");
    }
    m.raw = std::move(value);
    return m;
  }
  if (type == "control_cancel_request") {
    ControlCancelRequestMessage m{text_or_empty(value, "request_id"), Json()};
    m.raw = std::move(value);
    return m;
  }
  // Types match case-sensitively, so "User" ends up here with its text kept.
  return OtherMessage{std::move(type), std::move(value)};
}

std::expected<ClaudeMessage, std::string> parse_claude_line(std::string_view line) {
  contracts::JsonReader reader(line);
  auto value = reader.read_content();
  if (!value) return std::unexpected(value.error().message());
  // Rejects anything but blanks after the first value, so two objects on one line are an error.
  if (auto end = reader.finish(); !end) return std::unexpected(end.error().message());
  return parse_claude_message(std::move(*value));
}

// Relies on every alternative having a `raw` member; the reference lives only as long as the
// message.
const Json& message_raw(const ClaudeMessage& message) {
  return std::visit([](const auto& m) -> const Json& { return m.raw; }, message);
}

// A null pointer means the variant has no such field; a non-null pointer to an empty optional
// means the message came without a text id.
const std::optional<std::string>* message_session_id(const ClaudeMessage& message) {
  return std::visit(
      [](const auto& m) -> const std::optional<std::string>* {
        using T = std::decay_t<decltype(m)>;
        // A new variant with a session id must be added to this list, or it reports nullptr.
        if constexpr (std::is_same_v<T, SystemMessage> || std::is_same_v<T, AssistantMessage> ||
                      std::is_same_v<T, UserMessage> || std::is_same_v<T, StreamEventMessage> ||
                      std::is_same_v<T, ResultMessage>)
          return &m.session_id;
        else
          return nullptr;
      },
      message);
}

Json user_message_json(Json content, const std::optional<std::string>& session_id) {
  Json message = Json::object();
  message["content"] = std::move(content);
  message["role"] = "user";
  Json out = Json::object();
  out["message"] = std::move(message);
  out["parent_tool_use_id"] = nullptr;
  // Without an id the key is left out, while the parent id above is written as an explicit null.
  if (session_id) out["session_id"] = *session_id;
  out["type"] = "user";
  return out;
}

Json control_request_json(const std::string& request_id, Json request) {
  Json out = Json::object();
  out["request"] = std::move(request);
  out["request_id"] = request_id;
  out["type"] = "control_request";
  return out;
}

Json control_response_json(const std::string& request_id, Json response) {
  Json inner = Json::object();
  // The id sits in the inner object, the same place where parse_claude_message looks for it in a
  // received response.
  inner["request_id"] = request_id;
  inner["response"] = std::move(response);
  inner["subtype"] = "success";
  Json out = Json::object();
  out["response"] = std::move(inner);
  out["type"] = "control_response";
  return out;
}

}  // namespace kavri::claude
