// The stream procedures of the interface framing. Each runs as its own task of the connection, queues its
// frames through its own FrameSink and stops at its next suspension point when the connection asks it to.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/net/ws/interface_services.hpp"
#include "kavri/net/ws/interface_writer.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/support/json.hpp"

namespace kavri::net {

// Values ready in the item channel are sent together, at most this many per Chunk.
inline constexpr std::size_t kMaxChunkValues = 256;
// and at most this many bytes of encoded values per Chunk (a single larger one goes alone). A client handles a
// message in one task, so a busy terminal's output held for one pacing interval (hundreds of KiB) would hold
// the page's next frame; as Chunks of this size, sent one after another at once, it leaves room between them.
// Each Chunk also costs a fixed amount on both sides whatever it carries (a socket message each way, as the
// client acknowledges every one), so the cap is as large as keeps one Chunk's handling to a couple of
// milliseconds of a page's frame.
// Values not yet encoded count for nothing: what they would weigh is unknown until they are written.
inline constexpr std::size_t kMaxChunkBytes = 64 * 1024;

// The general stream task: starts the method's producer, forwards its values in Chunks of 1..256 values
// (kMaxChunkBytes) and ends with Exit success null, or with the failure Exit of the producer's error after the
// values before it.
support::async::Awaitable<void> run_interface_stream(std::shared_ptr<server::AppState> state, support::Json request_id,
                                                  std::string method, support::Json payload, FrameSink out,
                                                  std::shared_ptr<const InterfaceServices> services);

// `subscribeServerConfig` after its first chunk: one Chunk per published configuration event; lost events
// of a lagging receiver are skipped. Never sends an Exit.
support::async::Awaitable<void> follow_server_config(support::Json request_id, server::ServerConfigEvents::Receiver events,
                                                  FrameSink out);

// `subscribeAuthAccess`: a full access snapshot at once and again after each change of the auth store
// (changes during one send fold into one snapshot). Never sends an Exit.
support::async::Awaitable<void> follow_auth_access(std::shared_ptr<server::AppState> state, support::Json request_id,
                                                std::optional<std::string> session_id, FrameSink out,
                                                std::shared_ptr<const InterfaceServices> services);

// `subscribeVcsStatus`: the payload's `cwd` must be a project directory of this server (else refused and
// nothing runs there); then a snapshot from the directory's shared watcher, then `localUpdated` and
// `remoteUpdated` (in that order, one chunk) for the halves that changed between readings.
support::async::Awaitable<void> watch_vcs_status(std::shared_ptr<server::AppState> state, support::Json request_id,
                                              support::Json payload, FrameSink out,
                                              std::shared_ptr<const InterfaceServices> services);

}  // namespace kavri::net
