/*
 * Reads proposed plans, thread activities and checkpoint file lists, with one set of rules for
 * JSON text and buffered values. A field table per record gives the keys, and decode_record hands
 * each field's table position to a lambda that picks the reader for it and stores the result. The
 * exported decoders are thin entries that fix the source type of the templates, and the match
 * functions look keys up in the same tables. The first error ends the read and is passed up, so a
 * caller gets a complete record or list, or an error.
 */
#include "kavri/contracts/decode/plan_activity.hpp"

#include <algorithm>
#include <utility>

#include "kavri/contracts/decode/enums.hpp"
#include "kavri/contracts/decode/json_values.hpp"
#include "kavri/contracts/decode/values.hpp"
#include "kavri/contracts/json/record.hpp"

namespace kavri::contracts {
namespace {

// The order is shared with decode_plan: a field's position here is the index its switch tests, and
// also its place when the record comes as an array. Moving or inserting an entry means renumbering
// the cases.
constexpr FieldSpec kPlanFields[] = {
    {"id"},
    {"turnId", Presence::Optional},
    {"planMarkdown"},
    {"implementedAt", Presence::Defaulted},
    {"implementationThreadId", Presence::Defaulted},
    {"createdAt"},
    {"updatedAt"},
};
constexpr RecordSpec kPlan{"struct ProposedPlan", kPlanFields};

constexpr FieldSpec kActivityFields[] = {
    {"id"},
    {"tone"},
    {"kind"},
    {"summary"},
    {"payload"},
    {"turnId", Presence::Optional},
    {"sequence", Presence::Defaulted},
    {"createdAt"},
};
constexpr RecordSpec kActivity{"struct ThreadActivity", kActivityFields};

constexpr FieldSpec kFileFields[] = {{"path"}, {"kind"}, {"additions"}, {"deletions"}};
constexpr RecordSpec kFile{"struct CheckpointFile", kFileFields};

// Src becomes JsonReader or const Content, and v follows it, so each reader called on v has to
// accept both forms.
template <class Src>
Decoded<OrchestrationProposedPlan> decode_plan(Src& src) {
  OrchestrationProposedPlan out;
  auto st = decode_record(src, kPlan, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0:
        return assign(out.id, read_id<ProposedPlanId>(v));
      case 1:
        return assign(out.turn_id, read_optional_id<TurnId>(v));
      case 2:
        return assign(out.plan_markdown, read_text(v));
      case 3:
        return assign(out.implemented_at, read_optional_text(v));
      case 4:
        return assign(out.implementation_thread_id, read_optional_id<ThreadId>(v));
      case 5:
        return assign(out.created_at, read_text(v));
      // The last field is taken by default. An entry appended to the table without a case of its
      // own would land here too and overwrite updated_at.
      default:
        return assign(out.updated_at, read_text(v));
    }
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

template <class Src>
Decoded<OrchestrationThreadActivity> decode_activity(Src& src) {
  OrchestrationThreadActivity out;
  auto st = decode_record(src, kActivity, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0:
        return assign(out.id, read_id<EventId>(v));
      case 1:
        return assign(out.tone,
                      read_enum<OrchestrationThreadActivityTone>(v, kOrchestrationThreadActivityToneNames));
      case 2:
        return assign(out.kind, read_text(v));
      case 3:
        return assign(out.summary, read_text(v));
      case 4:
        // Kept as a JSON value instead of being decoded into a type, so the payload's shape is not
        // checked here against the activity's kind.
        return assign(out.payload, read_json_value(v));
      case 5:
        return assign(out.turn_id, read_optional_id<TurnId>(v));
      case 6:
        return assign(out.sequence, read_optional_u64(v));
      default:
        return assign(out.created_at, read_text(v));
    }
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

template <class Src>
Decoded<OrchestrationCheckpointFile> decode_file(Src& src) {
  OrchestrationCheckpointFile out;
  auto st = decode_record(src, kFile, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0:
        return assign(out.path, read_text(v));
      case 1:
        return assign(out.kind, read_text(v));
      case 2:
        return assign(out.additions, read_u64(v));
      default:
        return assign(out.deletions, read_u64(v));
    }
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

}  // namespace

Decoded<OrchestrationProposedPlan> decode_proposed_plan_json(JsonReader& r) { return decode_plan(r); }
Decoded<OrchestrationProposedPlan> decode_proposed_plan_content(const Content& v) { return decode_plan(v); }

Decoded<OrchestrationThreadActivity> decode_thread_activity_json(JsonReader& r) { return decode_activity(r); }
Decoded<OrchestrationThreadActivity> decode_thread_activity_content(const Content& v) { return decode_activity(v); }

// begin_array has to come first, then next_element before each file. A false from next_element is
// the one successful exit, so `[]` gives an empty list.
Decoded<std::vector<OrchestrationCheckpointFile>> decode_checkpoint_files_json(JsonReader& r) {
  if (auto st = r.begin_array(); !st) return std::unexpected(st.error());
  std::vector<OrchestrationCheckpointFile> out;
  while (true) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return out;
    auto one = decode_file(r);
    if (!one) return std::unexpected(std::move(one).error());
    out.push_back(std::move(*one));
  }
}

Decoded<std::vector<OrchestrationCheckpointFile>> decode_checkpoint_files_content(const Content& v) {
  if (!v.is_array()) return decode_fail(invalid_type(describe_content(v), "a sequence"));
  std::vector<OrchestrationCheckpointFile> out;
  // The reservation is capped so that a huge list does not claim its whole memory before one
  // element has been checked; beyond 16384 files the vector grows as usual.
  out.reserve(std::min<std::size_t>(v.size(), 16384));
  for (const auto& element : v) {
    auto one = decode_file(element);
    if (!one) return std::unexpected(std::move(one).error());
    out.push_back(std::move(*one));
  }
  return out;
}

// Positions are per table: "kind" is 2 for an activity but 1 for a checkpoint file, and an
// unlisted key gives 7 for a plan.
std::size_t match_proposed_plan_field(std::string_view key) { return match_record_field(kPlan, key); }
std::size_t match_thread_activity_field(std::string_view key) { return match_record_field(kActivity, key); }
std::size_t match_checkpoint_file_field(std::string_view key) { return match_record_field(kFile, key); }

}  // namespace kavri::contracts
