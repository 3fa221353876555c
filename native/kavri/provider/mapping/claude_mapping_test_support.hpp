// Set-up of the Claude output mapping tests: items made from CLI lines, and side events that record what
// reaches them.
#pragma once

#include <string>
#include <vector>

#include "kavri/claude/message.hpp"
#include "kavri/provider/mapping/claude_mapping.hpp"
#include "kavri/provider/mapping/claude_streaming.hpp"
#include "kavri/provider/mapping/mapping_test_support.hpp"

namespace kavri::provider::mapping::testing {

// One CLI output line as the driver delivers it.
inline claude::ClaudeProcessEvent message(std::string_view line) {
  // The line goes through JSON parsing and parse_claude_message before it is wrapped, so a test
  // that uses this helper covers the message parser as well as the mapping.
  return claude::MessageEvent{claude::parse_claude_message(support::Json::parse(line))};
}

// A minimal Bash request with an empty object as input; tests can tell it apart by its tool name
// and the tool use id "u1".
inline claude::PermissionRequest bash_request() {
  claude::PermissionRequest request;
  request.tool_name = "Bash";
  request.input = support::Json::object();
  request.tool_use_id = "u1";
  return request;
}

// Each override appends one colon-separated text to `calls` and returns an empty result, so any
// command in a test's output comes from the mapping under test and not from this double.
class RecordingSideEvents final : public ClaudeSideEvents {
 public:
  // Texts in call order, kept for the life of the object, so a test that maps several items sees
  // all their entries together.
  std::vector<std::string> calls;
  MappingOutput map_permission_request(ProviderMapper&, const std::string& request_id,
                                       const claude::PermissionRequest& request) override {
    calls.push_back("permission:" + request_id + ":" + request.tool_name);
    return {};
  }
  Commands map_request_cancelled(ProviderMapper&, const std::string& request_id) override {
    calls.push_back("cancel:" + request_id);
    return {};
  }
  Commands map_system_message(ProviderMapper&, std::string_view subtype, const support::Json&) override {
    calls.push_back("system:" + std::string(subtype));
    return {};
  }
  Commands map_agent_block_start(ProviderMapper&, std::string_view task_id, std::string_view parent,
                                 std::uint64_t index, std::string_view block_type) override {
    // Task "t1", parent "p1", index 0 and type "text" are recorded as "start:t1:p1:0:text".
    calls.push_back("start:" + std::string(task_id) + ":" + std::string(parent) + ":" + std::to_string(index) + ":" +
                    std::string(block_type));
    return {};
  }
  Commands map_agent_block_delta(ProviderMapper&, std::string_view parent, std::uint64_t index,
                                 std::string_view delta_type, const support::Json&) override {
    calls.push_back("delta:" + std::string(parent) + ":" + std::to_string(index) + ":" + std::string(delta_type));
    return {};
  }
  Commands map_agent_block_stop(ProviderMapper&, std::string_view parent, std::uint64_t index) override {
    calls.push_back("stop:" + std::string(parent) + ":" + std::to_string(index));
    return {};
  }
  Commands map_agent_final_item(ProviderMapper&, std::string_view task_id, std::string_view,
                                const support::Json& element) override {
    // An element without a "type" leaves the last part empty, as in "final:t1:"; the unnamed
    // string argument is not recorded.
    calls.push_back("final:" + std::string(task_id) + ":" + element.value("type", std::string()));
    return {};
  }
};

// Mapper and recorder persist across the calls of one test, so state left by one item is there for
// the next.
class ClaudeMappingTest : public MappingTest {
 protected:
  RecordingSideEvents side_;
  MappingOutput map(const claude::ClaudeProcessEvent& item) { return map_claude_message(mapper_, side_, item); }
  // One top-level stream event.
  Commands stream(std::string_view event) {
    // Enters below map(), with the bare event and no process event around it.
    return map_stream_event(mapper_, side_, support::Json::parse(event), std::nullopt);
  }
};

}  // namespace kavri::provider::mapping::testing
