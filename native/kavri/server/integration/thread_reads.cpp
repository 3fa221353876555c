// The reading methods: a project's threads newest first, one thread with its open requests, and a thread's
// recent history as stream items with the cursor a subscription can go on from.
#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <utility>
#include <vector>

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/integration/api_error.hpp"
#include "kavri/server/integration/api_helpers.hpp"
#include "kavri/server/integration/api_methods.hpp"
#include "kavri/server/integration/api_threads.hpp"
#include "kavri/server/integration/history.hpp"
#include "kavri/server/integration/models_cache.hpp"
#include "kavri/server/integration/stream_state.hpp"
#include "kavri/server/integration/views.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/store/store/error.hpp"
#include "kavri/support/unicode.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::integration {

namespace asio = boost::asio;
namespace c = kavri::contracts;

namespace {

// The same number is the fetch limit and the test for the last page, so both uses must stay equal.
// A thread with 1200 events is read as 500, 500 and 200; one with exactly 1000 needs a third,
// empty fetch to learn that it has ended.
constexpr std::int64_t kHistoryPage = 500;

}  // namespace

// Gives a strict order as sorting needs: equal keys compare to 0, so neither thread goes before
// the other.
bool thread_listed_before(const c::OrchestrationThread& a, const c::OrchestrationThread& b) {
  const auto key = [](const c::OrchestrationThread& t) {
    // Times are compared as parsed milliseconds and not as text, so stamps within one millisecond
    // tie and the later fields decide. The id is a view into the thread and must not outlive it.
    return c::IntegrationThreadKey{core::parse_timestamp_ms(t.updated_at), core::parse_timestamp_ms(t.created_at),
                                   t.id.view()};
  };
  return c::integration_thread_order(key(a), key(b)) < 0;
}

// The blank check does not trim the id that is used later: " p1 " passes it and then matches no
// project.
asio::awaitable<CallResult> integration_list_threads(StatePtr state, ListThreadsParams params) {
  if (support::is_blank(params.project_id)) co_return std::unexpected(invalid_request_error("projectId must not be empty"));
  // Awaited here because the query below is a plain function and cannot suspend.
  const ModelList models = co_await load_integration_models(state);
  // Borrows `models` and `params` by reference; both live in the coroutine's frame, which lasts
  // past the awaited query. No value means no such project, while a project without threads gives
  // an empty array and so a normal answer.
  auto list = [&](const c::OrchestrationReadModel& model) -> std::optional<Json> {
    const c::OrchestrationProject* project = core::find_project(model, params.project_id);
    if (!project || project->deleted_at) return std::nullopt;
    // Pointers into the read model spare copying whole threads. They must not leave the query,
    // which is why the JSON is built in here too.
    std::vector<const c::OrchestrationThread*> threads;
    for (const auto& thread : model.threads)
      if (thread.project_id.view() == params.project_id && !thread.deleted_at) threads.push_back(&thread);
    std::ranges::stable_sort(threads, [](const auto* a, const auto* b) { return thread_listed_before(*a, *b); });
    Json entries = Json::array();
    for (const auto* thread : threads)
      entries.push_back(build_thread_list_entry(*thread, models, params.auto_settle_after_days));
    return entries;
  };
  std::optional<Json> entries = co_await async_run_read_model_query(state->runtime, std::move(list));
  if (!entries) co_return std::unexpected(project_not_found_error());
  co_return Json{{"threads", std::move(*entries)}};
}

asio::awaitable<CallResult> integration_get_thread(StatePtr state, ThreadParams params) {
  auto id = parse_thread_id_param(params.thread_id);
  if (!id) co_return std::unexpected(std::move(id).error());
  auto thread = co_await load_integration_thread(state, *id);
  if (!thread) co_return std::unexpected(std::move(thread).error());
  // A thread without a context is still shown, with no roots for its request views. The history
  // method refuses in the same case.
  std::optional<ThreadContextLookup> context = co_await lookup_thread_context(state, *id);
  const std::vector<std::string> roots = context ? std::move(context->roots) : std::vector<std::string>{};
  const ModelList models = co_await load_integration_models(state);
  Json pending = Json::array();
  // A request for which no view can be built is left out, so `pending` may be shorter than the
  // list of open requests.
  for (const OpenRequest& request : open_pending_requests(*thread))
    if (auto view = build_pending_request_view(request, roots)) pending.push_back(std::move(*view));
  Json view = build_thread_detail_view(*thread, models);
  if (view.is_object()) add_settled_fields(view, *thread, params.auto_settle_after_days);
  co_return Json{{"thread", std::move(view)}, {"pending", std::move(pending)}};
}

asio::awaitable<CallResult> integration_thread_history(StatePtr state, HistoryParams params) {
  auto id = parse_thread_id_param(params.thread_id);
  if (!id) co_return std::unexpected(std::move(id).error());
  // only the presence check matters here; the replay below reads the log itself
  if (auto thread = co_await load_integration_thread(state, *id); !thread)
    co_return std::unexpected(std::move(thread).error());
  std::optional<ThreadContextLookup> found = co_await lookup_thread_context(state, *id);
  if (!found) co_return std::unexpected(thread_not_found_error());
  auto context = std::make_shared<const ThreadStreamContext>(
      ThreadStreamContext{std::move(found->project_id), std::move(found->roots)});
  // One state serves the whole replay. What an event yields may depend on those before it, so it
  // is made outside the page loop and fed in log order.
  IntegrationStreamState stream = new_stream_state(std::move(context));
  const StreamOptions options{history_message_length(params), false};
  // The limit counts items, not events, as one event can yield several.
  HistoryWindow window(history_item_limit(params));

  std::int64_t cursor = 0;
  std::int64_t head = 0;
  for (;;) {
    auto page = co_await async_fetch_thread_events_after(state->runtime, *id, cursor, kHistoryPage);
    if (!page) co_return std::unexpected(RpcError{RpcErrorCode::internal, store::store_error_display(page.error()),
                                                  std::nullopt});
    // Each page overwrites the head, so the answer carries the one from the last fetch. It can lie
    // past this thread's last event, because other threads move it as well.
    head = page->head_sequence;
    for (const c::OrchestrationEvent& event : page->events)
      for (Json& item : apply_event_to_stream_state(stream, event, options, true))
        history_window_push(window, std::move(item));
    // Leaving on a short page also keeps `back()` below from running on an empty one.
    if (page->events.size() != static_cast<std::size_t>(kHistoryPage)) break;
    cursor = static_cast<std::int64_t>(page->events.back().sequence);
  }
  HistoryResult result = history_window_finish(std::move(window));
  Json events = Json::array();
  for (Json& item : result.items) events.push_back(std::move(item));
  // A negative head would wrap to a huge unsigned cursor, hence the floor of 0.
  co_return Json{{"events", std::move(events)},
                 {"cursor", static_cast<std::uint64_t>(std::max<std::int64_t>(head, 0))},
                 {"truncated", result.truncated}};
}

}  // namespace kavri::server::integration
