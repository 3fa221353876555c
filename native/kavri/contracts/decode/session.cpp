/*
 * Decodes a session record from JSON text or a buffered value through one template, so both give
 * the same fields and errors. The field table names the keys, and its positions select the reader
 * for each value; the two exported functions only choose the source type.
 */
#include "kavri/contracts/decode/session.hpp"

#include "kavri/contracts/decode/enums.hpp"
#include "kavri/contracts/decode/values.hpp"
#include "kavri/contracts/json/record.hpp"

namespace kavri::contracts {
namespace {

// providerInstanceId and runtimeMode may be cut off a short array; the fields after them may not.
constexpr FieldSpec kFields[] = {
    {"threadId"},
    {"status"},
    {"providerName", Presence::Optional},
    {"providerInstanceId", Presence::Defaulted},
    {"runtimeMode", Presence::Defaulted},
    {"activeTurnId", Presence::Optional},
    {"lastError", Presence::Optional},
    {"updatedAt"},
};
constexpr RecordSpec kSpec{"struct Session", kFields};

template <class Src>
Decoded<OrchestrationSession> decode_session(Src& src) {
  OrchestrationSession out;
  // The index is the position in kFields, for the object form as for the array form, so the cases
  // have to follow the table's order.
  auto st = decode_record(src, kSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0:
        return assign(out.thread_id, read_id<ThreadId>(v));
      case 1:
        return assign(out.status, read_enum<OrchestrationSessionStatus>(v, kOrchestrationSessionStatusNames));
      case 2:
        return assign(out.provider_name, read_optional_text(v));
      case 3:
        return assign(out.provider_instance_id, read_optional_id<ProviderInstanceId>(v));
      case 4:
        // May be absent, but a value that is given has to be one of the listed mode names, or the
        // session is refused.
        return assign(out.runtime_mode, read_enum<RuntimeMode>(v, kRuntimeModeNames));
      case 5:
        return assign(out.active_turn_id, read_optional_id<TurnId>(v));
      case 6:
        return assign(out.last_error, read_optional_text(v));
      // Index 7, updatedAt. A field added after it needs a case, or it would overwrite this one.
      default:
        return assign(out.updated_at, read_text(v));
    }
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

}  // namespace

Decoded<OrchestrationSession> decode_session_json(JsonReader& r) { return decode_session(r); }
Decoded<OrchestrationSession> decode_session_content(const Content& v) { return decode_session(v); }

}  // namespace kavri::contracts
