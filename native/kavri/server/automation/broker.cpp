/*
 * Passes automation requests to connected preview hosts and brings their answers back.
 * register_host enters a host and hands out the receiving end of its queue. request picks a host,
 * files a pending entry, queues the event and waits; answer_request takes that entry and sends the
 * outcome to the waiting coroutine. Routes remember which connection and tab a provider session
 * last used. One mutex guards hosts, routes and pending entries, and it is released before replies
 * are sent and before any co_await.
 */
#include "kavri/server/automation/broker.hpp"

// parallel_group.hpp uses completion_signature_of without including its header (Boost 1.81).
#include <boost/asio/async_result.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <tuple>
#include <utility>

#include "kavri/server/automation/automation_errors.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/async/race_async.hpp"
#include "kavri/support/process/default_timers.hpp"
#include "kavri/support/unicode.hpp"
#include "kavri/support/uuid.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::automation {

namespace asio = boost::asio;
using support::Json;

// Used for hosts that register without naming their operations. The list is static, so the
// returned reference stays valid.
const std::vector<std::string>& default_host_operations() {
  static const std::vector<std::string> operations = {"status", "open",   "navigate", "snapshot", "click",
                                                      "type",   "press",  "scroll",   "evaluate", "waitFor"};
  return operations;
}

PreviewHostRegistration::PreviewHostRegistration(std::shared_ptr<AutomationBroker> broker, HostItems::Receiver items,
                                                 std::string client_id, std::string connection_id)
    : broker_(std::move(broker)),
      items_(std::move(items)),
      client_id_(std::move(client_id)),
      connection_id_(std::move(connection_id)) {}

// Ends the registration along with the object. The connection id is passed too, so that destroying
// a replaced registration does not remove its successor under the same client id.
PreviewHostRegistration::~PreviewHostRegistration() {
  if (broker_) broker_->unregister(client_id_, connection_id_);
}

std::shared_ptr<AutomationBroker> new_automation_broker() { return std::make_shared<AutomationBroker>(); }

// The caller must hold the mutex. Removes the routes and pending requests of one connection and
// returns the requests instead of answering them, so that the replies can go out after the lock is
// released.
std::vector<AutomationBroker::Pending> AutomationBroker::release_connection_locked(const std::string& client_id,
                                                                                   const std::string& connection_id) {
  std::erase_if(routes_, [&](const auto& entry) {
    return entry.second.client_id == client_id && entry.second.connection_id == connection_id;
  });
  std::vector<Pending> taken;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.client_id == client_id && it->second.connection_id == connection_id) {
      // The entry is moved out before the erase, which would otherwise destroy its reply sender
      // and context.
      taken.push_back(std::move(it->second));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

// Call it without the mutex held. Each waiting request gets a disconnected error built on its own
// context.
void AutomationBroker::fail_disconnected(std::vector<Pending> requests) {
  for (auto& request : requests) {
    request.reply.try_send(std::unexpected(build_tagged_error("PreviewAutomationClientDisconnectedError",
                                                              request.context, kDisconnectedMessage)));
  }
}

std::expected<std::unique_ptr<PreviewHostRegistration>, HostRegistrationRefused> AutomationBroker::register_host(
    std::string client_id, std::string environment_id, std::optional<std::vector<std::string>> operations,
    std::string owner) {
  auto [sender, receiver] = HostItems::create(kHostQueueCapacity);
  std::string connection_id = support::new_uuid_v4();
  // An empty list is not the same as none: it registers a host that can do nothing, while a
  // missing one gets the defaults.
  const std::vector<std::string>& names = operations ? *operations : default_host_operations();
  std::set<std::string> operation_set(names.begin(), names.end());
  std::vector<Pending> replaced;
  {
    std::lock_guard lock(mutex_);
    if (auto it = hosts_.find(client_id); it != hosts_.end()) {
      // Another principal must not take over a host's client id and with it the agents' requests.
      if (it->second.owner != owner)
        return std::unexpected(HostRegistrationRefused{"clientId " + client_id + " is registered by another client"});
      // A reconnect by the same owner replaces the old connection. Its requests are taken first,
      // while the entry still holds the old connection id.
      replaced = release_connection_locked(client_id, it->second.connection_id);
      hosts_.erase(it);
    }
    Host host{client_id, connection_id, std::move(environment_id), std::move(operation_set), sender,
              ++next_host_sequence_, false, std::move(owner)};
    // The increasing sequence ranks later hosts above earlier ones when everything else is equal.
    hosts_.insert_or_assign(client_id, std::move(host));
  }
  fail_disconnected(std::move(replaced));
  Json connected = Json::object();
  connected["type"] = "connected";
  connected["connectionId"] = connection_id;
  sender.try_send(std::move(connected));
  sender.reset();  // the queue closes once the host entry and every request's copy are gone
  // shared_from_this works only if a shared_ptr owns the broker, as new_automation_broker
  // provides. The registration then keeps the broker alive.
  return std::make_unique<PreviewHostRegistration>(shared_from_this(), std::move(receiver), std::move(client_id),
                                                   std::move(connection_id));
}

void AutomationBroker::unregister(const std::string& client_id, const std::string& connection_id) {
  std::vector<Pending> released;
  {
    std::lock_guard lock(mutex_);
    // The host is removed only if it still has this connection. If client c moved from connection
    // A to B, the end of A leaves B's entry alone.
    if (auto it = hosts_.find(client_id); it != hosts_.end() && it->second.connection_id == connection_id)
      hosts_.erase(it);
    released = release_connection_locked(client_id, connection_id);
  }
  fail_disconnected(std::move(released));
}

void AutomationBroker::set_host_focus(const std::string& client_id, const std::string& environment_id,
                                      const std::string& connection_id, bool focused, const std::string& owner) {
  std::lock_guard lock(mutex_);
  auto it = hosts_.find(client_id);
  if (it == hosts_.end()) return;
  Host& host = it->second;
  // A late message from a replaced connection, another environment or another owner is ignored
  // without an error.
  if (host.connection_id != connection_id || host.environment_id != environment_id || host.owner != owner) return;
  host.focused = focused;
  // Gaining focus also takes a new sequence number, so among focused hosts the latest one ranks
  // first. Losing focus leaves the number as it is.
  if (focused) host.sequence = ++next_host_sequence_;
}

void AutomationBroker::answer_request(const std::string& client_id, const std::string& connection_id,
                                      const std::string& request_id, bool ok, std::optional<Json> result,
                                      std::optional<Json> error, const std::string& owner) {
  Pending request;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(request_id);
    // Knowing the request id is not enough. An answer from the wrong client, connection or owner
    // is dropped, and the entry stays for the right host to answer.
    if (it == pending_.end() || it->second.client_id != client_id || it->second.connection_id != connection_id ||
        it->second.owner != owner)
      return;
    // Taking the entry out under the lock means that one party settles the request; a second
    // answer, or one after a timeout, finds nothing.
    request = std::move(it->second);
    pending_.erase(it);
  }
  AutomationOutcome outcome;
  // Success without a result yields null, and an error sent along with it is ignored. Failure
  // without an error is reported as a malformed response.
  if (ok) outcome = result ? std::move(*result) : Json(nullptr);
  else if (!error)
    outcome = std::unexpected(
        build_tagged_error("PreviewAutomationMalformedResponseError", request.context, kMalformedResponseMessage));
  else outcome = std::unexpected(map_remote_preview_error(request.context, *error));
  request.reply.try_send(std::move(outcome));
}

// Harmless when the entry has already been taken, since erasing an unknown key does nothing.
void AutomationBroker::forget_pending(const std::string& request_id) {
  std::lock_guard lock(mutex_);
  pending_.erase(request_id);
}

std::size_t AutomationBroker::host_count() const {
  std::lock_guard lock(mutex_);
  return hosts_.size();
}

std::size_t AutomationBroker::pending_count() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

namespace {

// Records which kind of selector was used and its length in bytes, so "#go" gives 3. Locator is
// tried first and wins if the input has both.
void add_selector_context(Json& context, const Json& input) {
  if (!input.is_object()) return;
  for (const char* kind : {"locator", "selector"}) {
    auto it = input.find(kind);
    if (it != input.end() && it->is_string()) {
      context["selectorKind"] = kind;
      context["selectorLength"] = it->get_ref<const std::string&>().size();
      return;
    }
  }
}

// The result's word on the session's current tab: a new tab, none any more (null), or nothing said.
enum class TabWord : unsigned char { unsaid, forget, set };

// Writes to tab only when it returns set. A blank string or another type counts as nothing said,
// so it cannot wipe the remembered tab.
TabWord tab_word(const Json& result, std::string& tab) {
  if (!result.is_object()) return TabWord::unsaid;
  auto it = result.find("tabId");
  if (it == result.end()) return TabWord::unsaid;
  if (it->is_null()) return TabWord::forget;
  if (it->is_string() && !support::is_blank(it->get_ref<const std::string&>())) {
    tab = it->get<std::string>();
    return TabWord::set;
  }
  return TabWord::unsaid;
}

}  // namespace

// Arguments are taken by value because the coroutine outlives the call that starts it. A timer
// source passed by pointer has to live until the coroutine ends.
asio::awaitable<AutomationOutcome> AutomationBroker::request(PreviewAutomationScope scope, std::string operation,
                                                             Json input, std::optional<std::string> tab_id,
                                                             std::optional<std::uint64_t> timeout_ms,
                                                             const support::process::TimerSource* timers) {
  const support::process::TimerSource& clock = timers ? *timers : support::process::default_timers();
  const std::uint64_t timeout = timeout_ms.value_or(kDefaultRequestTimeoutMs);
  // The zero byte keeps pairs such as "a" + "bc" and "ab" + "c" apart. It is built with a count
  // because a "\0" literal would append nothing.
  const std::string route_key = scope.environment_id + std::string(1, '\0') + scope.provider_session_id;
  Json base = Json::object();
  base["operation"] = operation;
  base["environmentId"] = scope.environment_id;
  base["threadId"] = scope.thread_id;
  base["providerSessionId"] = scope.provider_session_id;
  base["providerInstanceId"] = scope.provider_instance_id;

  std::string request_id;
  Json event;
  HostItems::Sender host_items;
  Reply::Receiver reply;
  {
    std::lock_guard lock(mutex_);
    // Drops routes whose host is gone or has reconnected under a new connection id, so a route
    // found below leads to a live connection.
    std::erase_if(routes_, [&](const auto& entry) {
      auto host = hosts_.find(entry.second.client_id);
      return host == hosts_.end() || host->second.connection_id != entry.second.connection_id;
    });
    const Host* chosen = nullptr;
    auto route = routes_.find(route_key);
    if (route != routes_.end()) {
      auto bound = hosts_.find(route->second.client_id);
      if (bound != hosts_.end() && bound->second.environment_id == scope.environment_id) {
        // A session bound to a host stays with it: an operation that host lacks fails here, even
        // if another host could do it.
        if (!bound->second.operations.contains(operation))
          co_return std::unexpected(
              build_tagged_error("PreviewAutomationNoAvailableHostError", base, kNoAvailableHostMessage));
        chosen = &bound->second;
      }
    }
    if (!chosen) {
      for (const auto& [id, host] : hosts_) {
        if (host.environment_id != scope.environment_id || !host.operations.contains(operation)) continue;
        if (!chosen) {
          chosen = &host;
          continue;
        }
        // Compared left to right: number of operations, then focus, then sequence. A host with ten
        // operations beats a focused one with nine; focus counts only when the numbers are equal.
        const auto key = [](const Host& h) { return std::tuple(h.operations.size(), h.focused, h.sequence); };
        if (key(host) > key(*chosen)) chosen = &host;
      }
      if (!chosen) {
        if (route != routes_.end()) routes_.erase(route);
        co_return std::unexpected(
            build_tagged_error("PreviewAutomationNoAvailableHostError", base, kNoAvailableHostMessage));
      }
    }
    // A remembered tab carries over only on the same connection; after a switch to another host
    // the route starts without one.
    std::optional<std::string> remembered;
    if (route != routes_.end() && route->second.client_id == chosen->client_id &&
        route->second.connection_id == chosen->connection_id)
      remembered = route->second.tab_id;
    routes_.insert_or_assign(route_key, Route{chosen->client_id, chosen->connection_id, remembered});
    request_id = "preview-" + std::to_string(next_request_number_++);
    // A tab named by the caller goes before the remembered one.
    const std::optional<std::string> request_tab = tab_id ? tab_id : remembered;

    Json context = base;
    context["clientId"] = chosen->client_id;
    context["connectionId"] = chosen->connection_id;
    context["requestId"] = request_id;
    context["timeoutMs"] = timeout;
    if (request_tab) context["tabId"] = *request_tab;
    add_selector_context(context, input);

    // Room for one outcome is enough, because whoever answers has first removed the pending entry.
    auto [reply_sender, reply_receiver] = Reply::create(1);
    reply = std::move(reply_receiver);
    // Filed before the event is queued; otherwise a fast host could answer a request nobody knows
    // yet.
    pending_.insert_or_assign(request_id, Pending{chosen->connection_id, chosen->client_id, chosen->owner,
                                                  std::move(context), std::move(reply_sender)});

    Json request = Json::object();
    request["requestId"] = request_id;
    request["threadId"] = scope.thread_id;
    // Lets the host tell a tab chosen by the caller from one filled in from the route.
    request["tabIdExplicit"] = tab_id.has_value();
    request["operation"] = operation;
    request["input"] = std::move(input);
    request["timeoutMs"] = timeout;
    if (request_tab) request["tabId"] = *request_tab;
    event = Json::object();
    event["type"] = "request";
    event["connectionId"] = chosen->connection_id;
    event["request"] = std::move(request);
    // A copy of the sender lets the event be queued after the lock is released, as sending may
    // suspend.
    host_items = chosen->items;
  }

  Json error_context;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(request_id);
    // The host may have disconnected since the lock was released and taken the entry along. Errors
    // then carry only the base members.
    error_context = it != pending_.end() ? it->second.context : base;
  }

  // Removes the entry first, so that a late answer is dropped.
  const auto timed_out = [&]() -> AutomationOutcome {
    forget_pending(request_id);
    return std::unexpected(
        build_tagged_error_owned("PreviewAutomationTimeoutError", error_context, timeout_message(timeout)));
  };

  // A host that stops reading holds further requests here until its stream ends: no deadline applies yet.
  bool queued = host_items.try_send(event);
  if (!queued) {
    auto sending = host_items.send(std::move(event));
    queued = co_await std::move(sending);
    if (!queued) {
      // Gives up the sender and the pending entry before reporting that the queue closed.
      host_items.reset();
      forget_pending(request_id);
      co_return std::unexpected(
          build_tagged_error("PreviewAutomationRequestQueueClosedError", error_context, kQueueClosedMessage));
    }
  }
  // Any limit is taken; one beyond a year is waited as a year, which the clock's arithmetic can still hold.
  constexpr std::uint64_t kLongestWaitMs = 365ULL * 24 * 60 * 60 * 1000;
  // Counted from the moment the event is queued, with a grace period on top of the limit. The
  // timeout message still names the limit the caller gave, without the grace.
  const auto deadline =
      clock.now() + std::chrono::milliseconds(std::min(timeout, kLongestWaitMs) + kHostAnswerGraceMs);
  host_items.reset();  // a replaced host's queue must be able to close

  // The answer may already be here, which saves setting up the race.
  std::optional<AutomationOutcome> outcome = reply.try_recv();
  if (!outcome && !reply.finished()) {
    // Avoids starting a wait whose deadline has already passed.
    if (clock.now() >= deadline) co_return timed_out();
    auto waiting = support::async::race_on_strand(asio::experimental::wait_for_one(), clock.sleep_until(deadline),
                                                  reply.recv());
    auto [order, sleep_error, recv_error, received] = co_await std::move(waiting);
    // Index 0 is the timer, as the first operation in the group. If it finished first, the request
    // counts as timed out.
    if (order[0] == 0) co_return timed_out();
    // A receive error means the channel ended without an answer, which leaves outcome empty for
    // the disconnected error below.
    if (!recv_error) outcome = std::move(received);
  }
  if (!outcome)
    co_return std::unexpected(
        build_tagged_error("PreviewAutomationClientDisconnectedError", error_context, kDisconnectedMessage));
  // A failed request returns before the tab handling and leaves the remembered tab untouched.
  if (!*outcome) co_return std::move(*outcome);

  std::string new_tab;
  const TabWord word = tab_word(**outcome, new_tab);
  // The outer optional says whether to change the route, the inner one what to: a tab, or none.
  // When the result says nothing, a tab the caller named is remembered instead.
  std::optional<std::optional<std::string>> change;
  if (word == TabWord::set) change = std::optional<std::string>(std::move(new_tab));
  else if (word == TabWord::forget) change = std::optional<std::string>();
  else if (tab_id) change = tab_id;
  if (change) {
    std::lock_guard lock(mutex_);
    // Looked up again because the lock was not held during the wait; a route that has since been
    // removed is not brought back.
    if (auto route = routes_.find(route_key); route != routes_.end()) route->second.tab_id = std::move(*change);
  }
  co_return std::move(*outcome);
}

}  // namespace kavri::server::automation
