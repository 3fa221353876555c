#include "kavri/net/ws/interface_streams.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kavri/net/ws/exit_frames.hpp"
#include "kavri/net/ws/vcs_status.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/runtime/broadcast_async.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/async/wait_async.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::net {

namespace asio = boost::asio;
using support::Json;

namespace {

Json one_value_chunk(const Json& request_id, Json value) {
  Json::array_t values;
  values.push_back(std::move(value));
  return build_chunk_frame(request_id, std::move(values));
}

}  // namespace

asio::awaitable<void> run_interface_stream(std::shared_ptr<server::AppState> state, Json request_id,
                                           std::string method, Json payload, FrameSink out,
                                           std::shared_ptr<const InterfaceServices> services) {
  auto [items_in, items] = StreamItems::create(services->stream_item_capacity);
  auto executor = co_await asio::this_coro::executor;
  std::optional<support::async::TaskHandle> producer =
      services->start_stream(state, method, std::move(payload), std::move(items_in), executor);
  // A relay stopped with its connection stops its producer too: a producer waiting for something other
  // than room to send (a preview host waiting for requests) would otherwise outlive its client.
  struct StopProducer {
    const std::optional<support::async::TaskHandle>& producer;
    ~StopProducer() {
      if (producer) producer->stop();
    }
  } stop_producer{producer};
  if (!producer) {
    Json frame = build_failure_exit(request_id, method, server::RpcError::unknown_method(method));
    co_await out.send(std::move(frame));
    co_return;
  }

  std::vector<ChunkValue> batch;
  // An item taken from the channel that did not fit in the last chunk's bytes: the first of the next.
  std::optional<StreamItem> carried;
  for (;;) {
    std::optional<StreamItem> item = std::exchange(carried, std::nullopt);
    if (!item) item = co_await items.recv();
    if (!item) {
      Json frame = build_success_exit(request_id, nullptr);
      co_await out.send(std::move(frame));
      co_return;
    }
    std::optional<server::RpcError> pending;
    batch.clear();
    std::size_t bytes = 0;
    auto take = [&](StreamItem&& next) {
      if (auto* value = std::get_if<Json>(&next)) {
        batch.emplace_back(std::move(*value));
      } else if (auto* encoded = std::get_if<EncodedItem>(&next)) {
        bytes += encoded->text->size();
        batch.emplace_back(std::move(encoded->text));
      } else {
        pending = std::move(std::get<server::RpcError>(next));
      }
    };
    take(std::move(*item));
    while (!pending && batch.size() < kMaxChunkValues && bytes < kMaxChunkBytes) {
      std::optional<StreamItem> ready = items.try_recv();
      if (!ready) break;
      const auto* encoded = std::get_if<EncodedItem>(&*ready);
      if (encoded && bytes + encoded->text->size() > kMaxChunkBytes) {
        carried = std::move(ready);
        break;
      }
      take(std::move(*ready));
    }
    if (!batch.empty()) {
      std::string frame = chunk_frame_text(request_id, batch);
      batch.clear();
      if (!co_await out.send_text(std::move(frame))) {
        producer->stop();
        co_return;
      }
    }
    if (pending) {
      Json frame = build_failure_exit(request_id, method, *pending);
      co_await out.send(std::move(frame));
      producer->stop();
      co_return;
    }
  }
}

asio::awaitable<void> follow_server_config(Json request_id, server::ServerConfigEvents::Receiver events,
                                           FrameSink out) {
  for (;;) {
    server::RecvResult<Json> next = co_await server::async_recv<Json>(events);
    if (auto* event = std::get_if<Json>(&next)) {
      Json frame = one_value_chunk(request_id, std::move(*event));
      if (!co_await out.send(std::move(frame))) co_return;
    } else if (std::holds_alternative<server::Closed>(next)) {
      co_return;
    }
    // Lagged: the lost events are skipped without a new snapshot.
  }
}

asio::awaitable<void> follow_auth_access(std::shared_ptr<server::AppState> state, Json request_id,
                                         std::optional<std::string> session_id, FrameSink out,
                                         std::shared_ptr<const InterfaceServices> services) {
  const server::auth::AuthStore& store = *state->auth;
  const server::auth::RevisionSignal& revision = store.revision();
  for (;;) {
    // The notifier's version is read before the revision, so a change made while the snapshot is built
    // or sent wakes the wait below.
    std::uint64_t seen = revision.notifier().version();
    const std::uint64_t sent_revision = revision.current();
    Json item = Json::object();
    item["payload"] = services->build_access_snapshot(store, session_id);
    item["revision"] = sent_revision;
    item["type"] = "snapshot";
    item["version"] = 1;
    Json frame = one_value_chunk(request_id, std::move(item));
    if (!co_await out.send(std::move(frame))) co_return;
    while (revision.current() == sent_revision) {
      co_await support::async::async_wait_changed(revision.notifier(), seen);
      seen = revision.notifier().version();
    }
  }
}

namespace {

// The watcher's next reading after `seen` (generation and status).
asio::awaitable<VcsStatusWatch::Reading> next_reading(const VcsStatusWatch& watch, std::uint64_t seen) {
  for (;;) {
    const std::uint64_t version = watch.changed().version();
    VcsStatusWatch::Reading reading = watch.latest();
    if (reading.generation > seen) co_return reading;
    co_await support::async::async_wait_changed(watch.changed(), version);
  }
}

}  // namespace

asio::awaitable<void> watch_vcs_status(std::shared_ptr<server::AppState> state, Json request_id, Json payload,
                                       FrameSink out, std::shared_ptr<const InterfaceServices> services) {
  const std::string method = "subscribeVcsStatus";
  const Json* cwd_value = payload.is_object() ? support::find_member(payload, "cwd") : nullptr;
  if (!cwd_value || !cwd_value->is_string()) {
    const server::RpcError error{server::RpcErrorCode::invalid_params, "cwd is required", std::nullopt};
    Json frame = build_failure_exit(request_id, method, error);
    co_await out.send(std::move(frame));
    co_return;
  }
  const std::string cwd = cwd_value->get<std::string>();

  // Confined before anything runs there: a directory outside the projects gets no git at all.
  auto check = [state, services, cwd] { return services->resolve_project_directory(*state, cwd); };
  auto checking = support::async::run_blocking(std::move(check));
  std::expected<std::string, server::RpcError> dir = co_await std::move(checking);
  if (!dir) {
    Json frame = build_failure_exit(request_id, method, dir.error());
    co_await out.send(std::move(frame));
    co_return;
  }

  // The folders of one work tree share its watcher; a folder already followed needs no new lookup.
  std::optional<std::string> key = services->vcs_watchers->known_key(*dir);
  if (!key) {
    auto locate = [watchers = services->vcs_watchers, dir = *dir] { return watchers->locate(dir); };
    auto locating = support::async::run_child_process(std::move(locate));
    key = co_await std::move(locating);
  }
  auto executor = co_await asio::this_coro::executor;
  const std::unique_ptr<VcsSubscription> subscription = services->vcs_watchers->subscribe(*dir, *key, executor);
  const VcsStatusWatch& watch = subscription->watch();
  // A watcher that already has a reading hands it over at once; a new one makes its first.
  VcsStatusWatch::Reading reading = watch.latest();
  if (reading.generation == 0) reading = co_await next_reading(watch, 0);
  if (!reading.status) {
    const server::RpcError error{server::RpcErrorCode::rejected, "git status failed", std::nullopt};
    Json frame = build_failure_exit(request_id, method, error);
    co_await out.send(std::move(frame));
    co_return;
  }
  auto [local, remote] = split_vcs_status(*reading.status);
  Json last_local = local;
  Json last_remote = remote;
  {
    Json item = Json::object();
    item["_tag"] = "snapshot";
    item["local"] = std::move(local);
    item["remote"] = std::move(remote);
    Json frame = one_value_chunk(request_id, std::move(item));
    if (!co_await out.send(std::move(frame))) co_return;
  }

  // Each half is sent again only when it changed: a commit raises the ahead count with no local change,
  // a push or fetch moves it back, and the page's push control depends on it.
  for (;;) {
    reading = co_await next_reading(watch, reading.generation);
    if (!reading.status) continue;  // a failed reading is skipped
    auto [next_local, next_remote] = split_vcs_status(*reading.status);
    Json::array_t values;
    if (next_local != last_local) {
      last_local = next_local;
      Json item = Json::object();
      item["_tag"] = "localUpdated";
      item["local"] = std::move(next_local);
      values.push_back(std::move(item));
    }
    if (next_remote != last_remote) {
      last_remote = next_remote;
      Json item = Json::object();
      item["_tag"] = "remoteUpdated";
      item["remote"] = std::move(next_remote);
      values.push_back(std::move(item));
    }
    if (values.empty()) continue;
    Json frame = build_chunk_frame(request_id, std::move(values));
    if (!co_await out.send(std::move(frame))) co_return;
  }
}

}  // namespace kavri::net
