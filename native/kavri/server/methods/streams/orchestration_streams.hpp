// The two orchestration subscriptions. `orchestration.subscribeShell` keeps a client's project and thread
// list current: a shell snapshot, or the shell changes of the events after a sequence the client holds,
// then one upsert or removal per stored event. `orchestration.subscribeThread` keeps one open thread
// current: its detail snapshot, or its events after the client's sequence, then its live events.
//
// Each stream subscribes to the event broadcast before it reads anything and keeps `last_sent`, the
// sequence of the last stored event it has dealt with: an event stored while the start was being read
// waits in the receiver and is dropped when at or below it, so the stream has no gap and no duplicate. A
// receiver that fell behind the broadcast is answered with a fresh snapshot (no "synchronized" after it).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/contracts/orchestration/shell.hpp"
#include "kavri/server/methods/streams/stream_sink.hpp"
#include "kavri/server/runtime/runtime.hpp"

namespace kavri::server::streams {

// Events read per engine-lock hold while a shell stream replays.
inline constexpr std::int64_t kShellReplayPageSize = 500;
// A thread stream replays at most this many missing events; more, and it sends a snapshot instead.
inline constexpr std::size_t kThreadReplayLimit = 1000;

support::async::Awaitable<void> run_shell_stream(ServerRuntime runtime, contracts::OrchestrationSubscribeShellInput input,
                                              StreamSink sink);
support::async::Awaitable<void> run_thread_stream(ServerRuntime runtime,
                                               contracts::OrchestrationSubscribeThreadInput input, StreamSink sink);

// The shell change one stored event implies, from the read model as it is now (the caller holds the engine
// lock): project events give the project's shell or its removal, every other event the thread's shell or
// its removal; nothing when the read model does not know the aggregate. A thread shell's liveness is not
// filled in here.
std::optional<contracts::OrchestrationShellStreamItem> shell_item_in(const contracts::OrchestrationReadModel& model,
                                                                     const contracts::OrchestrationEvent& event);
// shell_item_in under the engine lock, then the thread's background liveness with the lock released.
support::async::Awaitable<std::optional<contracts::OrchestrationShellStreamItem>> shell_item_for_event(
    ServerRuntime runtime, StoredEvent event);

// True for an assistant `thread.message-sent`: streamed answer text, which the shell does not follow.
bool is_assistant_message(const contracts::OrchestrationEvent& event);

// {"kind":"event","event":...} of a stored event, encoded once however many thread streams send it (the
// most recent events are kept).
EncodedItem thread_event_item(const StoredEvent& event);

// The shell change of a broadcast event and its encoding, shared by every shell stream: the first stream to
// deal with the event reads it (shell_item_for_event) and the others take it as is. The read model already
// held the event then, and a later change of the aggregate comes with a later event. Null when the event
// implies no shell item.
struct SharedShellChange {
  contracts::OrchestrationShellStreamItem item;
  EncodedItem encoded;
};
support::async::Awaitable<std::shared_ptr<const SharedShellChange>> shared_shell_change(ServerRuntime runtime,
                                                                                   StoredEvent event);

// Sends the one `invalid_params` item and ends the stream.
support::async::Awaitable<void> send_stream_params_error(StreamSink sink, std::string message);

}  // namespace kavri::server::streams
