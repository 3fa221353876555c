/*
 * Decodes the nested payloads of commands from a parsed value into typed records, driven by one
 * field table per record. An entry function hands its table to decode_record_value, which runs
 * decode_fields, and the setters fill the record; setters for nested records call back into the
 * entry functions below. The first error is passed up unchanged and the partly filled record is
 * dropped. Functions taking a non-const value may move strings out of it, so callers should treat
 * that value as used up afterwards, on failure too. Those taking a const value leave it intact.
 */
#include "kavri/contracts/commands/payload_decode.hpp"

#include <algorithm>

#include "kavri/contracts/commands/internal/fields.hpp"
#include "kavri/contracts/decode/enums.hpp"
#include "kavri/contracts/decode/project_records.hpp"
#include "kavri/contracts/decode/thread_refs.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::contracts {

using namespace internal;

namespace {

constexpr Presence kPayloadRequired = Presence::Required;
constexpr Presence kOptional = Presence::Optional;    // may be null, but an array must reach it
constexpr Presence kTrailing = Presence::Defaulted;   // may be left off at the end of an array

constexpr std::array<std::string_view, 1> kUserNames = {"user"};
constexpr std::string_view kUploadExpecting = "struct variant UploadChatAttachment::Image";

// Table order is also the element order of the array form, so inserting or moving an entry changes
// which element each setter reads. The tag has no entry because decode_upload handles it before
// the table is used.
const std::array<Field<UploadChatAttachment>, 5> kUploadFields = {{
    {"name", kPayloadRequired, [](UploadChatAttachment& a, Content& v) { return take_text(a.name, v); }},
    {"mimeType", kPayloadRequired, [](UploadChatAttachment& a, Content& v) { return take_text(a.mime_type, v); }},
    {"sizeBytes", kPayloadRequired, [](UploadChatAttachment& a, Content& v) { return take_u64(a.size_bytes, v); }},
    {"dataUrl", kPayloadRequired, [](UploadChatAttachment& a, Content& v) { return take_text(a.data_url, v); }},
    {"id", kTrailing, [](UploadChatAttachment& a, Content& v) { return take_optional_text(a.id, v); }},
}};

// The tag of an upload: the string "image", or its index 0.
DecodeStatus check_upload_tag(const Content& tag) {
  if (tag.is_string()) {
    const auto& name = tag.get_ref<const std::string&>();
    if (name == "image") return {};
    return decode_fail(unknown_variant(name, kChatAttachmentTagNames));
  }
  // A signed number is tested for being non-negative before it is read as unsigned. Without that
  // test, -1 would wrap to 18446744073709551615 and be reported as an index; as it stands, -1
  // falls through to the type error below. An index of 1 gets the range error.
  if (tag.is_number_unsigned() || (tag.is_number_integer() && tag.get<std::int64_t>() >= 0)) {
    const auto index = tag.get<std::uint64_t>();
    if (index == 0) return {};
    return decode_fail(invalid_value(Unexpected::of_unsigned(index), "variant index 0 <= i < 1"));
  }
  return decode_fail(invalid_type(describe_content(tag), "variant identifier"));
}

// Accepts a tagged object or an array whose first element is the tag. In both forms the tag is
// checked before any field, so a wrong tag is the error reported even when fields are wrong as
// well.
Decoded<UploadChatAttachment> decode_upload(Content& v) {
  UploadChatAttachment out;
  if (v.is_object()) {
    auto tag = v.find("type");
    if (tag == v.end()) return decode_fail(missing_field("type"));
    if (auto st = check_upload_tag(*tag); !st) return std::unexpected(std::move(st).error());
    // the other members, in key order, for the image's fields
    std::array<FieldSpec, 5> specs;
    // The specs repeat the keys and presence of the table in the same order, so index i given to
    // the callback below picks the matching setter.
    for (std::size_t i = 0; i < specs.size(); ++i) specs[i] = FieldSpec{kUploadFields[i].key, kUploadFields[i].presence};
    // Holds references into v, not copies, so the setters can move strings straight out of it.
    // Members of v must not be added or removed while this list is in use.
    std::vector<std::pair<std::string_view, Content&>> held;
    for (auto it = v.begin(); it != v.end(); ++it)
      if (it.key() != "type") held.emplace_back(it.key(), it.value());
    auto st = decode_record_entries(held, RecordSpec{kUploadExpecting, specs},
                                    [&](std::size_t i, Content& field) { return kUploadFields[i].set(out, field); });
    if (!st) return std::unexpected(std::move(st).error());
    return out;
  }
  if (v.is_array()) {
    // An empty array has no tag to read, and front() must not be called on it.
    if (v.empty()) return decode_fail(missing_field("type"));
    if (auto st = check_upload_tag(v.front()); !st) return std::unexpected(std::move(st).error());
    // Removing the tag lines the elements up with the table. For ["image", "a.png", "image/png",
    // 10, "data:..."], "a.png" becomes element 0 and goes to name, and 10 becomes element 2 and
    // goes to sizeBytes. The id may be left off the end.
    v.erase(v.begin());  // the rest are the image's fields
    if (auto st = decode_fields(v, kUploadExpecting, kUploadFields, out); !st) return std::unexpected(st.error());
    return out;
  }
  return decode_fail(invalid_type(describe_content(v), "internally tagged enum UploadChatAttachment"));
}

// The role is checked but not stored, which is why its setter ignores the record. The attachments
// key must be present, so a message without uploads carries an empty array.
const std::array<Field<TurnStartMessage>, 4> kMessageFields = {{
    {"messageId", kPayloadRequired, [](TurnStartMessage& m, Content& v) { return take_id(m.message_id, v); }},
    {"role", kPayloadRequired, [](TurnStartMessage&, Content& v) { return server_decode_user_role_content(v); }},
    {"text", kPayloadRequired, [](TurnStartMessage& m, Content& v) { return take_text(m.text, v); }},
    {"attachments", kPayloadRequired,
     [](TurnStartMessage& m, Content& v) { return assign(m.attachments, server_decode_upload_attachments_content(v)); }},
}};

// Branch and worktreePath stand before the required createdAt, so an array must hold something in
// their places, null for none. The shortest array therefore has eight elements, and origin may
// follow as the ninth.
const std::array<Field<BootstrapCreateThread>, 9> kCreateThreadFields = {{
    {"projectId", kPayloadRequired, [](BootstrapCreateThread& b, Content& v) { return take_id(b.project_id, v); }},
    {"title", kPayloadRequired, [](BootstrapCreateThread& b, Content& v) { return take_text(b.title, v); }},
    {"modelSelection", kPayloadRequired,
     [](BootstrapCreateThread& b, Content& v) { return assign(b.model_selection, server_decode_model_selection_content(v)); }},
    {"runtimeMode", kPayloadRequired,
     [](BootstrapCreateThread& b, Content& v) { return assign(b.runtime_mode, server_decode_runtime_mode_content(v)); }},
    {"interactionMode", kPayloadRequired,
     [](BootstrapCreateThread& b, Content& v) {
       return assign(b.interaction_mode, server_decode_interaction_mode_content(v));
     }},
    {"branch", kOptional, [](BootstrapCreateThread& b, Content& v) { return take_optional_text(b.branch, v); }},
    {"worktreePath", kOptional,
     [](BootstrapCreateThread& b, Content& v) { return take_optional_text(b.worktree_path, v); }},
    {"createdAt", kPayloadRequired, [](BootstrapCreateThread& b, Content& v) { return take_text(b.created_at, v); }},
    {"origin", kTrailing,
     [](BootstrapCreateThread& b, Content& v) {
       return take_optional_record(b.origin, v, server_decode_thread_origin_content);
     }},
}};

// Two elements are enough in an array here. To give startFromOrigin without a branch, the third
// place has to be null, as in ["/work", "main", null, true]; the branch setter turns that null
// into none.
const std::array<Field<BootstrapPrepareWorktree>, 4> kPrepareWorktreeFields = {{
    {"projectCwd", kPayloadRequired, [](BootstrapPrepareWorktree& b, Content& v) { return take_text(b.project_cwd, v); }},
    {"baseBranch", kPayloadRequired, [](BootstrapPrepareWorktree& b, Content& v) { return take_text(b.base_branch, v); }},
    {"branch", kTrailing, [](BootstrapPrepareWorktree& b, Content& v) { return take_optional_text(b.branch, v); }},
    {"startFromOrigin", kTrailing,
     [](BootstrapPrepareWorktree& b, Content& v) { return take_optional_bool(b.start_from_origin, v); }},
}};

// No member is required, so an empty object decodes to a bootstrap that asks for nothing. A null
// member gives the same result as a missing one, because each setter resets its optional on null.
const std::array<Field<TurnStartBootstrap>, 3> kBootstrapFields = {{
    {"createThread", kTrailing,
     [](TurnStartBootstrap& b, Content& v) {
       return take_optional_record(b.create_thread, v, server_decode_bootstrap_create_thread_content);
     }},
    {"prepareWorktree", kTrailing,
     [](TurnStartBootstrap& b, Content& v) {
       return take_optional_record(b.prepare_worktree, v, server_decode_bootstrap_prepare_worktree_content);
     }},
    {"runSetupScript", kTrailing,
     [](TurnStartBootstrap& b, Content& v) { return take_optional_bool(b.run_setup_script, v); }},
}};

template <class T, std::size_t N>
Decoded<T> decode_record_value(Content& v, std::string_view expecting, const std::array<Field<T>, N>& table) {
  // Value-initialised, so a field whose setter does not run keeps a defined default, such as an
  // empty optional.
  T out{};
  if (auto st = decode_fields(v, expecting, table, out); !st) return std::unexpected(st.error());
  return out;
}

// Content holds objects in std::map order (bytes), the same order support::Json keeps.
support::Json to_json(Content&& value) {
  // Converts recursively and takes strings out of the value as it goes, so the argument is left
  // without its texts. Callers that still need their value must pass a copy.
  switch (value.type()) {
    case Content::value_t::object: {
      support::Json out = support::Json::object();
      for (auto& [key, member] : value.items()) out[key] = to_json(std::move(member));
      return out;
    }
    case Content::value_t::array: {
      support::Json out = support::Json::array();
      for (auto& element : value) out.push_back(to_json(std::move(element)));
      return out;
    }
    case Content::value_t::string:
      return support::Json(std::move(value.get_ref<std::string&>()));
    case Content::value_t::boolean:
      return support::Json(value.get<bool>());
    // Unsigned, signed and floating numbers are carried over in their own types. Large integers
    // thus stay exact: 18446744073709551615 fits neither a signed 64-bit integer nor, exactly, a
    // double.
    case Content::value_t::number_unsigned:
      return support::Json(value.get<std::uint64_t>());
    case Content::value_t::number_integer:
      return support::Json(value.get<std::int64_t>());
    case Content::value_t::number_float:
      return support::Json(value.get<double>());
    // Null arrives here, and so does any kind without a case above.
    default:
      return support::Json(nullptr);
  }
}

}  // namespace

// Message texts and those of its uploads are moved out of value, not copied.
Decoded<TurnStartMessage> server_decode_turn_start_message_content(Content& value) {
  return decode_record_value(value, "struct TurnStartMessage", kMessageFields);
}

// Null is refused like any other non-array. The first upload that fails ends the loop and discards
// those already decoded.
Decoded<std::vector<UploadChatAttachment>> server_decode_upload_attachments_content(Content& value) {
  if (!value.is_array()) return decode_fail(invalid_type(describe_content(value), "a sequence"));
  std::vector<UploadChatAttachment> out;
  // The reservation is capped so that the length of the input does not decide how much memory is
  // taken up front. With 5000 elements, room for 1024 is reserved and the vector grows as uploads
  // are really decoded.
  out.reserve(std::min<std::size_t>(value.size(), 1024));
  for (auto& element : value) {
    auto upload = decode_upload(element);
    if (!upload) return std::unexpected(std::move(upload).error());
    out.push_back(std::move(*upload));
  }
  return out;
}

Decoded<TurnStartBootstrap> server_decode_turn_start_bootstrap_content(Content& value) {
  return decode_record_value(value, "struct TurnStartBootstrap", kBootstrapFields);
}

// Serves direct callers and the createThread entry of kBootstrapFields alike, so a change here
// affects both.
Decoded<BootstrapCreateThread> server_decode_bootstrap_create_thread_content(Content& value) {
  return decode_record_value(value, "struct BootstrapCreateThread", kCreateThreadFields);
}

Decoded<BootstrapPrepareWorktree> server_decode_bootstrap_prepare_worktree_content(Content& value) {
  return decode_record_value(value, "struct BootstrapPrepareWorktree", kPrepareWorktreeFields);
}

// The const decoders from here on forward to the shared ones, so the accepted forms are decided
// there.
Decoded<SourceProposedPlanReference> server_decode_source_plan_ref_content(const Content& value) {
  return decode_source_plan_ref_content(value);
}
Decoded<std::vector<ProjectScript>> server_decode_project_scripts_content(const Content& value) {
  return decode_project_scripts_content(value);
}
Decoded<ThreadOrigin> server_decode_thread_origin_content(const Content& value) {
  return decode_thread_origin_content(value);
}
Decoded<QlixThreadAccount> server_decode_qlix_thread_account_content(const Content& value) {
  return decode_qlix_thread_account_content(value);
}

// Each answer may be any JSON value, null included: {"a": 1, "b": null} gives two entries. The
// value is const while to_json consumes its argument, so every member is copied before it is
// converted.
Decoded<ProviderUserInputAnswers> server_decode_json_map_content(const Content& value) {
  if (!value.is_object()) return decode_fail(invalid_type(describe_content(value), "a map"));
  ProviderUserInputAnswers out;
  for (auto it = value.begin(); it != value.end(); ++it)
    out.emplace(it.key(), make_json_value(to_json(Content(it.value()))));
  return out;
}

Decoded<RuntimeMode> server_decode_runtime_mode_content(const Content& value) {
  return decode_runtime_mode_content(value);
}
Decoded<ProviderInteractionMode> server_decode_interaction_mode_content(const Content& value) {
  return decode_interaction_mode_content(value);
}
Decoded<ProviderApprovalDecision> server_decode_approval_decision_content(const Content& value) {
  return decode_approval_decision_content(value);
}
Decoded<ProviderMcpControlAction> server_decode_mcp_control_action_content(const Content& value) {
  return decode_mcp_control_action_content(value);
}
Decoded<ProviderAgentControlAction> server_decode_agent_control_action_content(const Content& value) {
  return decode_agent_control_action_content(value);
}
Decoded<ProjectScriptIcon> server_decode_project_script_icon_content(const Content& value) {
  return decode_script_icon_content(value);
}

// Reports only whether the value names the user. The index is dropped because kUserNames has a
// single entry, so success can mean nothing else.
DecodeStatus server_decode_user_role_content(const Content& value) {
  auto index = decode_variant_content(value, kUserNames.data(), kUserNames.size());
  if (!index) return std::unexpected(std::move(index).error());
  return {};
}

// The same single-name check as for the role, but with a value to return. A second name in
// kUserNames would make this return User for it as well.
Decoded<UserReason> server_decode_user_reason_content(const Content& value) {
  auto index = decode_variant_content(value, kUserNames.data(), kUserNames.size());
  if (!index) return std::unexpected(std::move(index).error());
  return UserReason::User;
}

Decoded<std::string> server_decode_string_content(Content& value) {
  std::string out;
  if (auto st = take_text(out, value); !st) return std::unexpected(st.error());
  return out;
}

// Null succeeds with none, a string is moved out, and anything else fails with the error of
// take_text. An empty string stays a present value and does not become none.
Decoded<std::optional<std::string>> server_decode_optional_string_content(Content& value) {
  std::optional<std::string> out;
  if (auto st = take_optional_text(out, value); !st) return std::unexpected(st.error());
  return out;
}

// Both forms go through ThreadId::make, so the same rule decides which texts are valid. This one
// takes over the caller's string, while the next copies the viewed text.
std::expected<ThreadId, IdentifierError> thread_id_new(std::string text) { return ThreadId::make(std::move(text)); }
std::expected<ThreadId, IdentifierError> thread_id_from_str(std::string_view text) {
  return ThreadId::make(std::string(text));
}

}  // namespace kavri::contracts
