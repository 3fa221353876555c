// The bounded queue from an app-server's two readers (standard output and standard error) to the one
// consumer of its messages: support's AsyncQueue, as the Claude driver uses it. It ends when both readers
// have let go of their ends (after everything they queued has been received); once the consumer drops its
// end, every further send fails and the readers stop.
#pragma once

#include <cstddef>

#include "kavri/codex/message.hpp"
#include "kavri/support/async/queue.hpp"

namespace kavri::codex {

inline constexpr std::size_t kEventChannelCapacity = 1024;

using CodexEventQueue = support::async::AsyncQueue<CodexMessage>;
using CodexEventSender = CodexEventQueue::Sender;
using CodexEventReceiver = CodexEventQueue::Receiver;

struct CodexEventChannel {
  CodexEventSender stdout_sender;
  CodexEventSender stderr_sender;
  CodexEventReceiver receiver;
};

// A channel for the two readers.
inline CodexEventChannel make_codex_event_channel(std::size_t capacity = kEventChannelCapacity) {
  auto [sender, receiver] = CodexEventQueue::create(capacity);
  CodexEventSender second = sender;
  return {std::move(sender), std::move(second), std::move(receiver)};
}

}  // namespace kavri::codex
