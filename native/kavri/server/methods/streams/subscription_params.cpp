#include "kavri/server/methods/streams/subscription_params.hpp"

#include "kavri/contracts/decode/values.hpp"
#include "kavri/contracts/json/record.hpp"

namespace kavri::server::streams {

namespace c = kavri::contracts;

namespace {

constexpr c::FieldSpec kShellFields[] = {{"afterSequence", c::Presence::Defaulted},
                                         {"requestCompletionMarker", c::Presence::Defaulted}};
constexpr c::RecordSpec kShell{"struct OrchestrationSubscribeShellInput", kShellFields};

constexpr c::FieldSpec kThreadFields[] = {{"threadId"},
                                          {"afterSequence", c::Presence::Defaulted},
                                          {"requestCompletionMarker", c::Presence::Defaulted}};
constexpr c::RecordSpec kThread{"struct OrchestrationSubscribeThreadInput", kThreadFields};

}  // namespace

c::Decoded<c::OrchestrationSubscribeShellInput> decode_subscribe_shell_input(const support::Json& params) {
  c::OrchestrationSubscribeShellInput out;
  auto st = c::decode_record(params, kShell, [&](std::size_t i, const c::Content& v) -> c::DecodeStatus {
    if (i == 0) return c::assign(out.after_sequence, c::read_optional_u64(v));
    return c::assign(out.request_completion_marker, c::read_optional_bool(v));
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

c::Decoded<c::OrchestrationSubscribeThreadInput> decode_subscribe_thread_input(const support::Json& params) {
  c::OrchestrationSubscribeThreadInput out;
  auto st = c::decode_record(params, kThread, [&](std::size_t i, const c::Content& v) -> c::DecodeStatus {
    if (i == 0) return c::assign(out.thread_id, c::read_id<c::ThreadId>(v));
    if (i == 1) return c::assign(out.after_sequence, c::read_optional_u64(v));
    return c::assign(out.request_completion_marker, c::read_optional_bool(v));
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

}  // namespace kavri::server::streams
