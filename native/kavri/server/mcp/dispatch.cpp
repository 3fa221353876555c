/*
 * Turns a parsed agent message into a JSON-RPC response, or into nothing when it has no text
 * method or no id. Lifecycle and listing methods are answered without the broker. A tool call
 * takes three steps: its arguments are normalised, the broker's outcome is awaited, and that
 * outcome is shaped into a tool result. A failure from the broker thus comes back as a result with
 * `isError` true, while an unknown method or tool becomes a JSON-RPC error.
 */
#include "kavri/server/mcp/dispatch.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <utility>

#include "kavri/core/version.hpp"
#include "kavri/server/automation/broker.hpp"
#include "kavri/server/mcp/jsonrpc.hpp"
#include "kavri/server/mcp/preview_tools.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::mcp {

namespace asio = boost::asio;
using support::Json;

namespace {

constexpr std::string_view kFailedText = "Preview operation failed.";

// A value counts as false only when it is the boolean false.
bool truthy(const Json& value) { return !(value.is_boolean() && !value.get<bool>()); }

// `timeoutMs` when it is a JSON integer that is not negative; fractions, negatives and other types give none.
// No range is checked: the catalogue tells agents its bounds, and the broker takes any limit.
std::optional<std::uint64_t> whole_milliseconds(const Json& input) {
  auto it = input.find("timeoutMs");
  if (it == input.end()) return std::nullopt;
  std::uint64_t value = 0;
  // Numbers parsed from text are unsigned, while those built from signed values take the second
  // branch. The unsigned branch lets its full range through, up to 18446744073709551615.
  if (it->is_number_unsigned()) value = it->get<std::uint64_t>();
  else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) value = static_cast<std::uint64_t>(it->get<std::int64_t>());
  else return std::nullopt;
  return value;
}

// The host's result is dropped for the actions whose outcome is the page itself.
bool reports_nothing(std::string_view tool) {
  return tool == "preview_click" || tool == "preview_type" || tool == "preview_press" || tool == "preview_scroll" ||
         tool == "preview_wait_for";
}

Json text_content(std::string text) {
  Json item = Json::object();
  item["text"] = std::move(text);
  item["type"] = "text";
  return Json::array({std::move(item)});
}

Json initialize_result() {
  Json server = Json::object();
  server["name"] = "KavriCode";
  server["version"] = std::string(core::kVersion);
  Json tools = Json::object();
  tools["listChanged"] = false;
  Json capabilities = Json::object();
  capabilities["tools"] = std::move(tools);
  Json result = Json::object();
  result["capabilities"] = std::move(capabilities);
  // The version does not depend on the one the client asked for.
  result["protocolVersion"] = std::string(kMcpProtocolVersion);
  result["serverInfo"] = std::move(server);
  return result;
}

Json named_empty_list(const char* name) {
  Json result = Json::object();
  // An explicit array, since a default Json would be written as null.
  result[name] = Json::array();
  return result;
}

}  // namespace

std::optional<PreparedToolCall> prepare_tool_call(std::string_view name, const Json* arguments) {
  const auto mapping = map_preview_tool(name);
  if (!mapping) return std::nullopt;
  // `tool` is a view of `name`, so the caller's text must outlive the returned call.
  PreparedToolCall call{.tool = name, .operation = mapping->operation, .input = Json::object()};
  if (arguments && arguments->is_object()) call.input = *arguments;
  Json& input = call.input;
  if (name == "preview_open") {
    // `open` wins over its older name `show`; both go out as the same boolean.
    bool open = true;
    // Presence decides, not the value: with `open` null and `show` false, null counts as true and
    // both go out as true.
    if (auto it = input.find("open"); it != input.end()) open = truthy(*it);
    else if (auto older = input.find("show"); older != input.end()) open = truthy(*older);
    input["open"] = open;
    input["show"] = open;
    // A missing or non-boolean flag becomes true; a boolean false is kept.
    if (auto it = input.find("reuseExistingTab"); it == input.end() || !it->is_boolean()) input["reuseExistingTab"] = true;
  }
  if (auto it = input.find("tabId"); it != input.end()) {
    // The tab goes as sent, blanks around it included, unless there is nothing but blanks.
    if (it->is_string() && !support::is_blank(it->get_ref<const std::string&>())) call.tab_id = it->get<std::string>();
    // Removed whatever its type, and after the copy above, since erasing destroys the text.
    input.erase(it);
  }
  // The member stays in the input either way: the host reads it too.
  if (mapping->uses_timeout) call.timeout_ms = whole_milliseconds(input);
  return call;
}

Json shape_tool_result(std::string_view tool, bool ok, Json value) {
  Json result = Json::object();
  if (!ok) {
    const Json* message = value.is_object() ? support::find_member(value, "message") : nullptr;
    // The text is copied out here because `message` points into `value`, which is moved away
    // below.
    result["content"] = text_content(message && message->is_string() ? message->get<std::string>() : std::string(kFailedText));
    result["isError"] = true;
    Json structured = Json::object();
    structured["error"] = std::move(value);
    result["structuredContent"] = std::move(structured);
    return result;
  }
  // Done before the type checks, so even a string such as "matched" ends up as {} in both the text
  // and the structured content.
  if (reports_nothing(tool)) value = Json::object();
  result["isError"] = false;
  if (tool == "preview_snapshot") {
    // The screenshot stays with the host: it is large, and the agent has the semantic snapshot.
    if (value.is_object()) value.erase("screenshot");
    // Written as text before the move empties `value`. A snapshot that is not an object, such as
    // null, is still given as structured content.
    result["content"] = text_content(support::to_json_text(value));
    result["structuredContent"] = std::move(value);
    return result;
  }
  if (value.is_string()) {
    // A string goes out without JSON quotes and without structured content.
    result["content"] = text_content(value.get<std::string>());
    return result;
  }
  result["content"] = text_content(support::to_json_text(value));
  // Arrays, numbers and null stay as text alone.
  if (value.is_object()) result["structuredContent"] = std::move(value);
  return result;
}

asio::awaitable<std::optional<Json>> handle_mcp_request(std::shared_ptr<automation::AutomationBroker> broker,
                                                         McpCredential caller, Json message,
                                                         const support::process::TimerSource* timers) {
  if (!message.is_object()) co_return std::nullopt;
  auto method_it = message.find("method");
  if (method_it == message.end() || !method_it->is_string()) co_return std::nullopt;
  auto id_it = message.find("id");
  if (id_it == message.end()) co_return std::nullopt;  // a notification, known or not
  // An id that is null still gets an answer. Moving the id out leaves its member in place, so
  // `method_it` stays valid.
  Json id = std::move(*id_it);
  const std::string method = method_it->get<std::string>();

  if (method == "initialize") co_return build_jsonrpc_result(std::move(id), initialize_result());
  if (method == "ping") co_return build_jsonrpc_result(std::move(id), Json::object());
  if (method == "tools/list") {
    Json result = Json::object();
    result["tools"] = load_preview_tools();
    co_return build_jsonrpc_result(std::move(id), std::move(result));
  }
  if (method == "prompts/list") co_return build_jsonrpc_result(std::move(id), named_empty_list("prompts"));
  if (method == "resources/list") co_return build_jsonrpc_result(std::move(id), named_empty_list("resources"));
  if (method != "tools/call") co_return build_jsonrpc_error(std::move(id), kJsonRpcMethodNotFound, "Method not found: " + method);

  const Json* params = nullptr;
  if (auto it = message.find("params"); it != message.end()) params = &*it;
  std::string name;
  // Points into `message`, which must not be changed before `prepare_tool_call` has copied the
  // input.
  const Json* arguments = nullptr;
  if (params && params->is_object()) {
    if (auto it = params->find("name"); it != params->end() && it->is_string()) name = it->get<std::string>();
    if (auto it = params->find("arguments"); it != params->end()) arguments = &*it;
  }
  // A missing name or params leaves `name` empty, which ends as "Unknown tool: ". `name` lives in
  // the coroutine frame, so `call->tool` is still valid after the wait.
  auto call = prepare_tool_call(name, arguments);
  if (!call) co_return build_jsonrpc_error(std::move(id), kJsonRpcInvalidParams, "Unknown tool: " + name);

  automation::PreviewAutomationScope scope{std::move(caller.environment_id), std::move(caller.thread_id),
                                           std::move(caller.provider_session_id),
                                           std::move(caller.provider_instance_id)};
  // The scope, input and tab are given away here; `call->tool` is kept for shaping the result.
  auto requesting = broker->request(std::move(scope), std::string(call->operation), std::move(call->input),
                                    std::move(call->tab_id), call->timeout_ms, timers);
  automation::AutomationOutcome outcome = co_await std::move(requesting);
  const bool ok = outcome.has_value();
  Json value = ok ? std::move(*outcome) : std::move(outcome.error());
  co_return build_jsonrpc_result(std::move(id), shape_tool_result(call->tool, ok, std::move(value)));
}

}  // namespace kavri::server::mcp
