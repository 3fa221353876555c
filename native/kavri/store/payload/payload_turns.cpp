// Decoding the payloads of what is asked of a thread's turns (messages, turn starts, interrupts,
// control requests, answers, reverts, session requests) and of what a turn produces (plans, diffs,
// activities).
#include "kavri/store/payload/payload_fields.hpp"
#include "kavri/store/payload/payload_nested.hpp"

namespace kavri::store::payload_detail {

namespace {

using namespace kavri::contracts;

// Works for both the JSON text reader and the held Content value, which is why the lambda below
// takes its value as auto&. The nested readers used here, such as chat_attachments, are overloaded
// on the same two sources. Members are filled as fields are read, so a failure at a late field can
// leave the earlier ones set in p.
template <class Src>
DecodeStatus read_message_sent(Src& src, ThreadMessageSent& p) {
  static constexpr FieldSpec kFields[] = {
      {"threadId"},
      {"messageId"},
      {"role"},
      {"text"},
      {"attachments", Presence::Defaulted},  // an empty list stays apart from none
      {"turnId", Presence::Optional},
      {"streaming"},
      {"createdAt"},
      {"updatedAt"},
  };
  static constexpr RecordSpec kSpec{"struct ThreadMessageSent", kFields};
  // The index follows the order of kFields, whatever order the payload has: 4 is attachments, 5 is
  // turnId, and 8 reaches the default as updatedAt. Table and cases have to be changed together,
  // as createdAt and updatedAt are both text and a swap would still compile.
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.message_id, read_id<MessageId>(v));
      case 2: return assign(p.role, read_enum<OrchestrationMessageRole>(v, kOrchestrationMessageRoleNames));
      case 3: return assign(p.text, read_text(v));
      // A null ends in read_optional, while "attachments": [] goes on to chat_attachments and
      // gives a list with no entries. That is how the two stay distinct.
      case 4: return read_optional(p.attachments, v, chat_attachments);
      // A message need not belong to a turn, so the id is read through the optional reader, unlike
      // the thread and message ids.
      case 5: return assign(p.turn_id, read_optional_id<TurnId>(v));
      case 6: return assign(p.streaming, read_bool(v));
      case 7: return assign(p.created_at, read_text(v));
      default: return assign(p.updated_at, read_text(v));
    }
  });
}

// Only the thread, the message and the time must be given; the five fields between them keep the
// values p came in with when the payload leaves them out.
template <class Src>
DecodeStatus read_turn_start_requested(Src& src, ThreadTurnStartRequested& p) {
  static constexpr FieldSpec kFields[] = {
      {"threadId"},
      {"messageId"},
      {"modelSelection", Presence::Defaulted},
      {"titleSeed", Presence::Defaulted},
      {"runtimeMode", Presence::Defaulted},  // null is refused, not defaulted
      {"interactionMode", Presence::Defaulted},
      {"sourceProposedPlan", Presence::Defaulted},
      {"createdAt"},
  };
  static constexpr RecordSpec kSpec{"struct ThreadTurnStartRequested", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.message_id, read_id<MessageId>(v));
      // Null is accepted for this field and for the plan reference in case 6, because
      // read_optional takes it before the record reader runs.
      case 2: return read_optional(p.model_selection, v, model_selection);
      case 3: return assign(p.title_seed, read_optional_text(v));
      // This and the next case assign a plain mode, not an optional one. Leaving "runtimeMode" out
      // therefore keeps the default in p, but "runtimeMode": null is an error.
      case 4: return assign(p.runtime_mode, read_enum<RuntimeMode>(v, kRuntimeModeNames));
      case 5: return assign(p.interaction_mode, read_enum<ProviderInteractionMode>(v, kProviderInteractionModeNames));
      case 6: return read_optional(p.source_proposed_plan, v, source_plan_ref);
      default: return assign(p.created_at, read_text(v));
    }
  });
}

// The turn may be left unnamed: turnId is both defaulted and read as an optional id, so an
// interrupt can carry just its thread and time.
template <class Src>
DecodeStatus read_turn_interrupt_requested(Src& src, ThreadTurnInterruptRequested& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"turnId", Presence::Defaulted}, {"createdAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadTurnInterruptRequested", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.turn_id, read_optional_id<TurnId>(v));
      default: return assign(p.created_at, read_text(v));
    }
  });
}

// The task is required and the tool use is not, so a consumer can rely on task_id but has to check
// tool_use_id.
template <class Src>
DecodeStatus read_agent_control_requested(Src& src, ThreadAgentControlRequested& p) {
  static constexpr FieldSpec kFields[] = {
      {"threadId"}, {"taskId"}, {"action"}, {"toolUseId", Presence::Defaulted}, {"createdAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadAgentControlRequested", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.task_id, read_id<RuntimeTaskId>(v));
      case 2: return assign(p.action, read_enum<ProviderAgentControlAction>(v, kProviderAgentControlActionNames));
      // Read as optional text, not through read_id as the ids above are.
      case 3: return assign(p.tool_use_id, read_optional_text(v));
      default: return assign(p.created_at, read_text(v));
    }
  });
}

// The server is identified by name as plain text, and all four fields are required. The action
// comes from its own set of names, separate from the one for agent control.
template <class Src>
DecodeStatus read_mcp_control_requested(Src& src, ThreadMcpControlRequested& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"serverName"}, {"action"}, {"createdAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadMcpControlRequested", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.server_name, read_text(v));
      case 2: return assign(p.action, read_enum<ProviderMcpControlAction>(v, kProviderMcpControlActionNames));
      default: return assign(p.created_at, read_text(v));
    }
  });
}

// The decision has no default, so an answer without one fails to decode and is never taken as an
// approval or a refusal.
template <class Src>
DecodeStatus read_approval_response_requested(Src& src, ThreadApprovalResponseRequested& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"requestId"}, {"decision"}, {"createdAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadApprovalResponseRequested", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.request_id, read_id<ApprovalRequestId>(v));
      case 2: return assign(p.decision, read_enum<ProviderApprovalDecision>(v, kProviderApprovalDecisionNames));
      default: return assign(p.created_at, read_text(v));
    }
  });
}

template <class Src>
DecodeStatus read_user_input_response_requested(Src& src, ThreadUserInputResponseRequested& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"requestId"}, {"answers"}, {"createdAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadUserInputResponseRequested", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      // The same id type as in the approval answer above, so both kinds of answer refer to their
      // request in the same way.
      case 1: return assign(p.request_id, read_id<ApprovalRequestId>(v));
      // The answers are kept as a general JSON map; their keys and values are not matched against
      // any questions here.
      case 2: return assign(p.answers, json_map(v));
      default: return assign(p.created_at, read_text(v));
    }
  });
}

// This is the request, with the time it was made; the matching result is read by read_reverted,
// which has no time field.
template <class Src>
DecodeStatus read_checkpoint_revert_requested(Src& src, ThreadCheckpointRevertRequested& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"turnCount"}, {"createdAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadCheckpointRevertRequested", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      // The target is given as a count of turns, not as a turn id, and is read as an unsigned
      // 64-bit number.
      case 1: return assign(p.turn_count, read_u64(v));
      default: return assign(p.created_at, read_text(v));
    }
  });
}

template <class Src>
DecodeStatus read_reverted(Src& src, ThreadReverted& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"turnCount"}};
  static constexpr RecordSpec kSpec{"struct ThreadReverted", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    if (i == 0) return assign(p.thread_id, read_id<ThreadId>(v));
    return assign(p.turn_count, read_u64(v));
  });
}

// The payload holds just a thread and a time and does not say what was requested, so that has to
// be known from outside the record.
template <class Src>
DecodeStatus read_thread_requested(Src& src, ThreadRequested& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"createdAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadRequested", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    if (i == 0) return assign(p.thread_id, read_id<ThreadId>(v));
    return assign(p.created_at, read_text(v));
  });
}

template <class Src>
DecodeStatus read_proposed_plan_upserted(Src& src, ThreadProposedPlanUpserted& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"proposedPlan"}};
  static constexpr RecordSpec kSpec{"struct ThreadProposedPlanUpserted", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    if (i == 0) return assign(p.thread_id, read_id<ThreadId>(v));
    // The plan goes to its nested reader without an optional wrapper, so it has to be present as a
    // record.
    return assign(p.proposed_plan, proposed_plan(v));
  });
}

// Apart from assistantMessageId every field is required, including files: a turn that changed
// nothing still has to carry the key.
template <class Src>
DecodeStatus read_turn_diff_completed(Src& src, ThreadTurnDiffCompleted& p) {
  static constexpr FieldSpec kFields[] = {
      {"threadId"},
      {"turnId"},
      {"checkpointTurnCount"},
      {"checkpointRef"},
      {"status"},
      {"files"},
      {"assistantMessageId", Presence::Optional},
      {"completedAt"},
  };
  static constexpr RecordSpec kSpec{"struct ThreadTurnDiffCompleted", kFields};
  // Eight fields, so indexes 0 to 6 have their own case and 7, completedAt, takes the default. A
  // field added at the end of kFields would also land in the default and overwrite completed_at
  // unless it gets a case.
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.turn_id, read_id<TurnId>(v));
      case 2: return assign(p.checkpoint_turn_count, read_u64(v));
      case 3: return assign(p.checkpoint_ref, read_id<CheckpointRef>(v));
      case 4:
        return assign(p.status, read_enum<OrchestrationCheckpointStatus>(v, kOrchestrationCheckpointStatusNames));
      case 5: return assign(p.files, checkpoint_files(v));
      // May be none, so users of the record have to allow for a diff without an assistant message.
      case 6: return assign(p.assistant_message_id, read_optional_id<MessageId>(v));
      default: return assign(p.completed_at, read_text(v));
    }
  });
}

template <class Src>
DecodeStatus read_activity_appended(Src& src, ThreadActivityAppended& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"activity"}};
  static constexpr RecordSpec kSpec{"struct ThreadActivityAppended", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    if (i == 0) return assign(p.thread_id, read_id<ThreadId>(v));
    // An error inside the activity becomes the error of the whole payload, as assign passes on the
    // nested result.
    return assign(p.activity, thread_activity(v));
  });
}

}  // namespace

// Each line ties a record to its template for both sources. The record has to match the reader's
// second parameter, and the set has to cover the turn records declared in payload_records.hpp, or
// a call to the missing overload fails at link time.
KAVRI_PAYLOAD_DECODER_BOTH(ThreadMessageSent, read_message_sent)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadTurnStartRequested, read_turn_start_requested)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadTurnInterruptRequested, read_turn_interrupt_requested)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadAgentControlRequested, read_agent_control_requested)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadMcpControlRequested, read_mcp_control_requested)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadApprovalResponseRequested, read_approval_response_requested)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadUserInputResponseRequested, read_user_input_response_requested)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadCheckpointRevertRequested, read_checkpoint_revert_requested)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadReverted, read_reverted)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadRequested, read_thread_requested)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadProposedPlanUpserted, read_proposed_plan_upserted)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadTurnDiffCompleted, read_turn_diff_completed)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadActivityAppended, read_activity_appended)

}  // namespace kavri::store::payload_detail
