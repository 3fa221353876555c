// Internal to the payload decoding: one decoder per payload record, from JSON text and from a held
// value. Each fills `out` (whose default member values are the defaults of absent fields) or gives the
// first error.
#pragma once

#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/orchestration/events.hpp"

namespace kavri::store::payload_detail {

#define KAVRI_PAYLOAD_DECODER(Record)                                                                        \
  contracts::DecodeStatus decode_payload(contracts::JsonReader& source, contracts::Record& out);          \
  contracts::DecodeStatus decode_payload(const contracts::Content& source, contracts::Record& out);

// Projects and the thread lifecycle (payload_lifecycle.cpp).
KAVRI_PAYLOAD_DECODER(ProjectCreated)
KAVRI_PAYLOAD_DECODER(ProjectMetaUpdated)
KAVRI_PAYLOAD_DECODER(ProjectDeleted)
KAVRI_PAYLOAD_DECODER(ThreadCreated)
KAVRI_PAYLOAD_DECODER(ThreadDeleted)
KAVRI_PAYLOAD_DECODER(ThreadArchived)
KAVRI_PAYLOAD_DECODER(ThreadTouched)
KAVRI_PAYLOAD_DECODER(ThreadSettled)
KAVRI_PAYLOAD_DECODER(ThreadUnsettled)
KAVRI_PAYLOAD_DECODER(ThreadSnoozed)
KAVRI_PAYLOAD_DECODER(ThreadPinned)
KAVRI_PAYLOAD_DECODER(ThreadPinReordered)
// Thread settings (payload_settings.cpp).
KAVRI_PAYLOAD_DECODER(ThreadMetaUpdated)
KAVRI_PAYLOAD_DECODER(ThreadRuntimeModeSet)
KAVRI_PAYLOAD_DECODER(ThreadInteractionModeSet)
KAVRI_PAYLOAD_DECODER(ThreadQlixAccountSet)
KAVRI_PAYLOAD_DECODER(ThreadSessionSet)
// Turn requests and results (payload_turns.cpp).
KAVRI_PAYLOAD_DECODER(ThreadMessageSent)
KAVRI_PAYLOAD_DECODER(ThreadTurnStartRequested)
KAVRI_PAYLOAD_DECODER(ThreadTurnInterruptRequested)
KAVRI_PAYLOAD_DECODER(ThreadAgentControlRequested)
KAVRI_PAYLOAD_DECODER(ThreadMcpControlRequested)
KAVRI_PAYLOAD_DECODER(ThreadApprovalResponseRequested)
KAVRI_PAYLOAD_DECODER(ThreadUserInputResponseRequested)
KAVRI_PAYLOAD_DECODER(ThreadCheckpointRevertRequested)
KAVRI_PAYLOAD_DECODER(ThreadReverted)
KAVRI_PAYLOAD_DECODER(ThreadRequested)
KAVRI_PAYLOAD_DECODER(ThreadProposedPlanUpserted)
KAVRI_PAYLOAD_DECODER(ThreadTurnDiffCompleted)
KAVRI_PAYLOAD_DECODER(ThreadActivityAppended)

#undef KAVRI_PAYLOAD_DECODER

}  // namespace kavri::store::payload_detail
