/*
 * Gives the base class its neutral behaviour: each hook returns no commands, so the mapping can
 * call them without testing for a handler. A subclass overrides the hooks it needs and inherits
 * the empty ones.
 */
#include "kavri/provider/mapping/claude_side_events.hpp"

namespace kavri::provider::mapping {

MappingOutput ClaudeSideEvents::map_permission_request(ProviderMapper&, const std::string&,
                                                       const claude::PermissionRequest&) {
  // The answer stays empty too, meaning the mapping decided nothing about the request.
  return {};
}
Commands ClaudeSideEvents::map_request_cancelled(ProviderMapper&, const std::string&) { return {}; }
Commands ClaudeSideEvents::map_system_message(ProviderMapper&, std::string_view, const Json&) { return {}; }
Commands ClaudeSideEvents::map_agent_block_start(ProviderMapper&, std::string_view, std::string_view, std::uint64_t,
                                                 std::string_view) {
  return {};
}
Commands ClaudeSideEvents::map_agent_block_delta(ProviderMapper&, std::string_view, std::uint64_t, std::string_view,
                                                 const Json&) {
  return {};
}
Commands ClaudeSideEvents::map_agent_block_stop(ProviderMapper&, std::string_view, std::uint64_t) { return {}; }
Commands ClaudeSideEvents::map_agent_final_item(ProviderMapper&, std::string_view, std::string_view, const Json&) {
  return {};
}

std::shared_ptr<ClaudeSideEvents> no_claude_side_events() {
  // Created on the first call and then shared by all callers, which works because the class holds
  // no data.
  static const auto instance = std::make_shared<ClaudeSideEvents>();
  return instance;
}

}  // namespace kavri::provider::mapping
