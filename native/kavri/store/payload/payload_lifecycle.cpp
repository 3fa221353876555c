// Decoding the payloads of project events and of the thread lifecycle (created, deleted, archived,
// settled, snoozed, pinned and their reversals).
#include "kavri/store/payload/payload_fields.hpp"
#include "kavri/store/payload/payload_nested.hpp"

namespace kavri::store::payload_detail {

namespace {

using namespace kavri::contracts;

// Src is deduced as JsonReader or const Content from the overloads at the end of the file, so one
// body serves both sources and v is generic to match.
template <class Src>
DecodeStatus read_project_created(Src& src, ProjectCreated& p) {
  // A field's place in this table is the index the switch receives and its position in the array
  // form. Moving a row means renumbering the cases and changes which arrays can be read.
  static constexpr FieldSpec kFields[] = {
      {"projectId"},
      {"title"},
      {"workspaceRoot"},
      {"repositoryIdentity", Presence::Defaulted},  // absent stays apart from null
      {"defaultModelSelection", Presence::Optional},
      {"scripts"},
      {"createdAt"},
      {"updatedAt"},
  };
  static constexpr RecordSpec kSpec{"struct ProjectCreated", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.project_id, read_id<ProjectId>(v));
      case 1: return assign(p.title, read_text(v));
      case 2: return assign(p.workspace_root, read_text(v));
      // A missing key never reaches this reader and leaves the member absent, while null stores
      // "given as none". The writer can then leave out the one and write the other.
      case 3: return read_tristate(p.repository_identity, v, repository_identity);
      // Null becomes an empty optional, which the writer turns back into null.
      case 4: return read_optional(p.default_model_selection, v, model_selection);
      case 5: return assign(p.scripts, project_scripts(v));
      case 6: return assign(p.created_at, read_text(v));
      // Default stands for the last index, 7, not for an error. A field added to the table without
      // its own case would be read into updated_at.
      default: return assign(p.updated_at, read_text(v));
    }
  });
}

// A change must name its project and time; the other fields may be missing.
// {"projectId":"p1","updatedAt":"u"} is a complete payload.
template <class Src>
DecodeStatus read_project_meta_updated(Src& src, ProjectMetaUpdated& p) {
  static constexpr FieldSpec kFields[] = {
      {"projectId"},
      {"title", Presence::Defaulted},
      {"workspaceRoot", Presence::Defaulted},
      {"repositoryIdentity", Presence::Defaulted},
      {"defaultModelSelection", Presence::Defaulted},
      {"scripts", Presence::Defaulted},
      {"updatedAt"},
  };
  static constexpr RecordSpec kSpec{"struct ProjectMetaUpdated", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.project_id, read_id<ProjectId>(v));
      case 1: return assign(p.title, read_optional_text(v));
      case 2: return assign(p.workspace_root, read_optional_text(v));
      case 3: return read_tristate(p.repository_identity, v, repository_identity);
      // Unlike in a created project, a missing selection and a null one are kept apart here: the
      // first is written back without the key, the second as null.
      case 4: return read_tristate(p.default_model_selection, v, model_selection);
      // Null and a missing key both end as no list, but [] gives an empty list, which is written
      // back as "scripts":[].
      case 5: return read_optional(p.scripts, v, project_scripts);
      default: return assign(p.updated_at, read_text(v));
    }
  });
}

// With two fields the index is 0 or 1, so a single test replaces the switch.
template <class Src>
DecodeStatus read_project_deleted(Src& src, ProjectDeleted& p) {
  static constexpr FieldSpec kFields[] = {{"projectId"}, {"deletedAt"}};
  static constexpr RecordSpec kSpec{"struct ProjectDeleted", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    if (i == 0) return assign(p.project_id, read_id<ProjectId>(v));
    return assign(p.deleted_at, read_text(v));
  });
}

template <class Src>
DecodeStatus read_thread_created(Src& src, ThreadCreated& p) {
  // New fields belong at the end, since arrays are matched by position: origin is index 10, and a
  // row inserted before it would make stored arrays read into the wrong members.
  static constexpr FieldSpec kFields[] = {
      {"threadId"},
      {"projectId"},
      {"title"},
      {"modelSelection"},
      {"runtimeMode", Presence::Defaulted},      // null is refused, not defaulted
      {"interactionMode", Presence::Defaulted},
      {"branch", Presence::Optional},
      {"worktreePath", Presence::Optional},
      {"createdAt"},
      {"updatedAt"},
      {"origin", Presence::Defaulted},  // older ten-element arrays end before it
  };
  static constexpr RecordSpec kSpec{"struct ThreadCreated", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.project_id, read_id<ProjectId>(v));
      case 2: return assign(p.title, read_text(v));
      case 3: return assign(p.model_selection, model_selection(v));
      // A missing mode keeps the record's default, so a payload stored without runtimeMode is
      // written again with "runtimeMode":"full-access". There is no null step before the enum
      // reader, which is why null is refused.
      case 4: return assign(p.runtime_mode, read_enum<RuntimeMode>(v, kRuntimeModeNames));
      case 5: return assign(p.interaction_mode, read_enum<ProviderInteractionMode>(v, kProviderInteractionModeNames));
      case 6: return assign(p.branch, read_optional_text(v));
      case 7: return assign(p.worktree_path, read_optional_text(v));
      case 8: return assign(p.created_at, read_text(v));
      case 9: return assign(p.updated_at, read_text(v));
      // Null clears the origin, the same result as an array that ends before it.
      default: return read_optional(p.origin, v, thread_origin);
    }
  });
}

template <class Src>
DecodeStatus read_thread_deleted(Src& src, ThreadDeleted& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"deletedAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadDeleted", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    if (i == 0) return assign(p.thread_id, read_id<ThreadId>(v));
    return assign(p.deleted_at, read_text(v));
  });
}

// Both times are plain text to this decoder: any string is taken, and neither a date format nor
// their order is checked.
template <class Src>
DecodeStatus read_thread_archived(Src& src, ThreadArchived& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"archivedAt"}, {"updatedAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadArchived", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.archived_at, read_text(v));
      default: return assign(p.updated_at, read_text(v));
    }
  });
}

// Reads the two members that an unarchive and an unpin store. The array form ["t","u"] gives
// thread id t and update time u.
template <class Src>
DecodeStatus read_thread_touched(Src& src, ThreadTouched& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"updatedAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadTouched", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    if (i == 0) return assign(p.thread_id, read_id<ThreadId>(v));
    return assign(p.updated_at, read_text(v));
  });
}

template <class Src>
DecodeStatus read_thread_settled(Src& src, ThreadSettled& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"settledAt"}, {"updatedAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadSettled", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.settled_at, read_text(v));
      default: return assign(p.updated_at, read_text(v));
    }
  });
}

// The reason is matched against the table of names and stored as an enum value; the key is
// required, so no default reason is supplied.
template <class Src>
DecodeStatus read_thread_unsettled(Src& src, ThreadUnsettled& p) {
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"reason"}, {"updatedAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadUnsettled", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.reason, read_enum<ThreadUnsettleReason>(v, kThreadUnsettleReasonNames));
      default: return assign(p.updated_at, read_text(v));
    }
  });
}

template <class Src>
DecodeStatus read_thread_snoozed(Src& src, ThreadSnoozed& p) {
  // Three text fields follow one another, so swapping two rows or two cases would still compile
  // and decode, with the values in the wrong members. The array ["t","2","1","3"] means snoozed
  // until 2, at 1, updated at 3.
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"snoozedUntil"}, {"snoozedAt"}, {"updatedAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadSnoozed", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.snoozed_until, read_text(v));
      case 2: return assign(p.snoozed_at, read_text(v));
      default: return assign(p.updated_at, read_text(v));
    }
  });
}

template <class Src>
DecodeStatus read_thread_pinned(Src& src, ThreadPinned& p) {
  // The optional key stands in the middle. An object may leave it out, but an array must hold its
  // place with null, as in ["t","p",null,"u"]; without it, "u" would be read as the order key and
  // updatedAt would be missing.
  static constexpr FieldSpec kFields[] = {
      {"threadId"}, {"pinnedAt"}, {"pinOrderKey", Presence::Defaulted}, {"updatedAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadPinned", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.pinned_at, read_text(v));
      case 2: return assign(p.pin_order_key, read_optional_text(v));
      default: return assign(p.updated_at, read_text(v));
    }
  });
}

template <class Src>
DecodeStatus read_thread_pin_reordered(Src& src, ThreadPinReordered& p) {
  // The order key is required here, while a pin may come without one.
  static constexpr FieldSpec kFields[] = {{"threadId"}, {"orderKey"}, {"updatedAt"}};
  static constexpr RecordSpec kSpec{"struct ThreadPinReordered", kFields};
  return decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0: return assign(p.thread_id, read_id<ThreadId>(v));
      case 1: return assign(p.order_key, read_text(v));
      default: return assign(p.updated_at, read_text(v));
    }
  });
}

}  // namespace

// These stand outside the unnamed namespace so that other source files can link to them; the
// templates above stay private to this one. Each line instantiates its reader for both sources, so
// a reader that compiles for just one of them fails here. A new record needs its own line as well
// as its template.
KAVRI_PAYLOAD_DECODER_BOTH(ProjectCreated, read_project_created)
KAVRI_PAYLOAD_DECODER_BOTH(ProjectMetaUpdated, read_project_meta_updated)
KAVRI_PAYLOAD_DECODER_BOTH(ProjectDeleted, read_project_deleted)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadCreated, read_thread_created)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadDeleted, read_thread_deleted)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadArchived, read_thread_archived)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadTouched, read_thread_touched)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadSettled, read_thread_settled)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadUnsettled, read_thread_unsettled)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadSnoozed, read_thread_snoozed)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadPinned, read_thread_pinned)
KAVRI_PAYLOAD_DECODER_BOTH(ThreadPinReordered, read_thread_pin_reordered)

}  // namespace kavri::store::payload_detail
