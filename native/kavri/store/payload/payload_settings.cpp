// Decoding the payloads that change a thread's settings or record its agent session.
#include "kavri/store/payload/payload_fields.hpp"
#include "kavri/store/payload/payload_nested.hpp"

namespace kavri::store::payload_detail {

namespace {

using namespace kavri::contracts;

// One body serves both sources: Src is the JSON text reader or the held Content value, so a field
// added here is decoded from either. p must arrive with its default member values, because a
// change left out of the payload keeps what p already holds. Members are written as they are read,
// so after an error p may be partly filled.
template <class Src>
DecodeStatus read_thread_meta_updated(Src& src, ThreadMetaUpdated& p) {
  // Every field between the thread and the time is a change that may be left out; the three-state ones
  // keep "not given" apart from an explicit null.
  static constexpr FieldSpec kFields[] = {
      {"threadId"},
      {"title", Presence::Defaulted},
      {"regenerateTitle", Presence::Defaulted},
      {"previousTitle", Presence::Defaulted},
      {"titleRegeneration", Presence::Defaulted},
      {"modelSelection", Presence::Defaulted},
      {"branch", Presence::Defaulted},
      {"worktreePath", Presence::Defaulted},
      {"updatedAt"},
  };
  static constexpr RecordSpec kSpec{"struct ThreadMetaUpdated", kFields};
  // The index i is a position in kFields, not in the payload, and the cases repeat that order by
  // hand: 0 is threadId, 1 is title, and 8 falls to the default as updatedAt. A field inserted in
  // the table shifts every later case.
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.title, read_optional_text(v));
      case 2: return assign(p.regenerate_title, read_optional_bool(v));
      case 3: return assign(p.previous_title, read_optional_text(v));
      // An explicit null is taken by read_tristate; title_regeneration reads only a real record,
      // and its text reader refuses null through present().
      case 4: return read_tristate(p.title_regeneration, v, title_regeneration);
      case 5: return read_optional(p.model_selection, v, model_selection);
      case 6: return read_tristate(p.branch, v, text);
      // For example, "branch": null reaches this case and counts as given, while a payload without
      // "branch" leaves the member untouched.
      case 7: return read_tristate(p.worktree_path, v, text);
      default: return assign(p.updated_at, read_text(v));
    }
  });
}

// All three fields are listed without a presence mark, unlike the interaction mode below, which
// has a default to fall back on.
template <class Src>
DecodeStatus read_thread_runtime_mode_set(Src& src, ThreadRuntimeModeSet& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"runtimeMode"}, {"updatedAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadRuntimeModeSet", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.runtime_mode, read_enum<RuntimeMode>(v, kRuntimeModeNames));
      default: return assign(p.updated_at, read_text(v));
    }
  });
}

template <class Src>
DecodeStatus read_thread_interaction_mode_set(Src& src, ThreadInteractionModeSet& p) {
  // Without interactionMode, p keeps the mode it was constructed with. A null is not the same as
  // absence: it goes straight to read_enum, with no optional reader around it.
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"interactionMode", Presence::Defaulted}, {"updatedAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadInteractionModeSet", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.interaction_mode, read_enum<ProviderInteractionMode>(v, kProviderInteractionModeNames));
      default: return assign(p.updated_at, read_text(v));
    }
  });
}

template <class Src>
DecodeStatus read_thread_qlix_account_set(Src& src, ThreadQlixAccountSet& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"account", Presence::Defaulted}, {"updatedAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadQlixAccountSet", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      // The null has to be taken here, since qlix_account expects the account itself.
      case 1: return read_optional(p.account, v, qlix_account);
      default: return assign(p.updated_at, read_text(v));
    }
  });
}

template <class Src>
DecodeStatus read_thread_session_set(Src& src, ThreadSessionSet& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"session"}};
  static constexpr RecordSpec kSpec{"struct ThreadSessionSet", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    // With two fields, whatever is not index 0 is the session; a third field would need a switch.
    if (i == 0) return assign(p.thread_id, read_id<ThreadId>(v));
    return assign(p.session, session(v));
  });
}

}  // namespace

// These stand outside the unnamed namespace because the decode_payload overloads are declared in
// payload_records.hpp for other files; defined inside it they would be different, local functions.
KAVRI_PAYLOAD_DECODER_BOTH(ThreadMetaUpdated, read_thread_meta_updated)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadRuntimeModeSet, read_thread_runtime_mode_set)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadInteractionModeSet, read_thread_interaction_mode_set)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadQlixAccountSet, read_thread_qlix_account_set)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadSessionSet, read_thread_session_set)

}  // namespace kavri::store::payload_detail
