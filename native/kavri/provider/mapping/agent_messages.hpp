// The "agent.message" rows of a subagent's narration (its text and thinking), one row per item, updated
// under one id while the item streams, and the per-task numbering of those items.
#pragma once

#include <cstdint>
#include <string_view>

#include "kavri/provider/mapping/provider_mapper.hpp"

namespace kavri::provider::mapping {

inline constexpr std::size_t kAgentMessageTextChars = 20000;

// The item's row under its event id: the text cut to 20,000 characters; the summary is the trimmed text, or
// "Agent thinking" / "Agent message" while it is blank.
contracts::InternalCommand build_agent_message_activity(ProviderMapper& mapper, const AgentBlock& block,
                                                        bool streaming);

// The task's next item number: 0, 1, 2 ... per task id for the life of the session.
std::uint64_t next_agent_message_index(ProviderMapper& mapper, std::string_view task_id);

}  // namespace kavri::provider::mapping
