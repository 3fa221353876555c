// The events that change what a thread holds: messages, work log, plans, session, checkpoints, reverts.
// Each takes the thread the event names and the event's occurredAt.
#pragma once

#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"

namespace kavri::core {

void apply_message_sent(contracts::OrchestrationThread& thread, const contracts::ThreadMessageSent& payload,
                        const contracts::IsoDateTime& occurred_at);
// The same, taking the message's text and attachments over (replay): a completed message's whole text is
// moved in rather than copied.
void apply_message_sent(contracts::OrchestrationThread& thread, contracts::ThreadMessageSent&& payload,
                        const contracts::IsoDateTime& occurred_at);
void apply_activity_appended(contracts::OrchestrationThread& thread,
                             const contracts::ThreadActivityAppended& payload,
                             const contracts::IsoDateTime& occurred_at);
// The same, taking the activity over: replay owns its events, and tool output is the bulk of the log.
void apply_activity_appended(contracts::OrchestrationThread& thread, contracts::OrchestrationThreadActivity&& activity,
                             const contracts::IsoDateTime& occurred_at);
void apply_proposed_plan_upserted(contracts::OrchestrationThread& thread,
                                  const contracts::ThreadProposedPlanUpserted& payload,
                                  const contracts::IsoDateTime& occurred_at);
void apply_session_set(contracts::OrchestrationThread& thread, const contracts::ThreadSessionSet& payload,
                       const contracts::IsoDateTime& occurred_at);
void apply_turn_diff_completed(contracts::OrchestrationThread& thread,
                               const contracts::ThreadTurnDiffCompleted& payload,
                               const contracts::IsoDateTime& occurred_at);
// The same two, taking the payload's texts and file list over (replay).
void apply_session_set(contracts::OrchestrationThread& thread, contracts::ThreadSessionSet&& payload,
                       const contracts::IsoDateTime& occurred_at);
void apply_turn_diff_completed(contracts::OrchestrationThread& thread, contracts::ThreadTurnDiffCompleted&& payload,
                               const contracts::IsoDateTime& occurred_at);
void apply_reverted(contracts::OrchestrationThread& thread, const contracts::ThreadReverted& payload,
                    const contracts::IsoDateTime& occurred_at);

}  // namespace kavri::core
