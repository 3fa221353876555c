// The automation broker with hosts registered as their streams register them and requests made as the
// agents' tools make them, on one loop with a hand-driven clock.
#include "kavri/server/automation/broker.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "kavri/server/automation/automation_errors.hpp"
#include "kavri/support/async/queue_async.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::automation {
namespace {

namespace asio = boost::asio;
using support::Json;
using Registration = std::unique_ptr<PreviewHostRegistration>;

// The outcome is empty while the request is still awaiting something. Once set it holds an
// expected, so tests read two layers: `*outcome` tells result from error, `**outcome` is the
// host's JSON.
struct Asked {
  std::optional<AutomationOutcome> outcome;
};

// Loop, broker and clock are driven from the test's own thread. The helpers below run the loop
// until it is idle before they return, so an assertion right after one sees its full effect, and
// time passes only through `advance`.
class BrokerTest : public ::testing::Test {
 protected:
  PreviewAutomationScope scope(std::string environment = "env", std::string session = "ps") {
    return {std::move(environment), "thread-1", std::move(session), "claude-main"};
  }

  // Starts a request and returns once it can get no further without an answer, queue room or the
  // clock. A filled outcome on return means the broker settled it at once, as when no host fits.
  std::shared_ptr<Asked> ask(std::string operation, Json input = Json::object(),
                             std::optional<std::string> tab = std::nullopt,
                             std::optional<std::uint64_t> timeout = std::nullopt,
                             PreviewAutomationScope where = {"env", "thread-1", "ps", "claude-main"}) {
    // Shared between the test and the coroutine, because several tests drop the returned pointer
    // while the request is still pending and the coroutine needs somewhere to write later.
    auto asked = std::make_shared<Asked>();
    asio::co_spawn(
        io_,
        [this, asked, where = std::move(where), operation = std::move(operation), input = std::move(input),
         tab = std::move(tab), timeout]() mutable -> asio::awaitable<void> {
          // Passing the fixture's clock makes the deadline depend on `advance` alone; without it
          // the time limits would not follow the test's steps.
          auto running = broker_->request(std::move(where), std::move(operation), std::move(input), std::move(tab),
                                          timeout, &timers_);
          asked->outcome = co_await std::move(running);
        },
        asio::detached);
    settle();
    return asked;
  }

  // Keep the returned registration in a variable: destroying it unregisters the host. A refusal
  // fails the test and gives null, so tests that expect a refusal call `register_host` directly.
  Registration host(std::string client, std::optional<std::vector<std::string>> operations = std::nullopt,
                    std::string environment = "env", std::string owner = "owner") {
    auto registered = broker_->register_host(std::move(client), std::move(environment), std::move(operations),
                                             std::move(owner));
    EXPECT_TRUE(registered);
    // Registering can also end requests of a connection it replaces; running the loop here lets
    // their coroutines store those outcomes before the test looks.
    settle();
    return registered ? std::move(*registered) : nullptr;
  }

  // Everything the host's stream would carry now.
  static std::vector<Json> items(Registration& host) {
    // Reading takes the items out, so a second call shows just what arrived since the first. Tests
    // use this to discard the "connected" item.
    std::vector<Json> out;
    while (auto item = host->items().try_recv()) out.push_back(std::move(*item));
    return out;
  }
  // The single request item queued for the host.
  static Json request_of(Registration& host) {
    // Drains the whole queue and keeps the last item, so an unread "connected" item or an older
    // request ahead of it is lost. Use `items` when more than one request is of interest.
    auto queued = items(host);
    EXPECT_FALSE(queued.empty());
    return queued.empty() ? Json() : queued.back()["request"];
  }

  // Answers with the registration's own client and connection ids, also after that connection has
  // been replaced. Passing another `owner` plays a different principal.
  void respond(const Registration& host, const Json& request, bool ok, std::optional<Json> result,
               std::optional<Json> error = std::nullopt, const std::string& owner = "owner") {
    broker_->answer_request(host->client_id(), host->connection_id(), request["requestId"].get<std::string>(), ok, std::move(result),
                            std::move(error), owner);
    settle();
  }

  void settle() {
    // An io_context that runs out of work stops, and a stopped one runs nothing on the next poll.
    // Hence the restart before each poll, including the one after a round that did some work and
    // may have queued more.
    io_.restart();
    while (io_.poll() > 0) io_.restart();
  }
  // Firing a timer only makes the waiting coroutine ready; the loop must then run for its timeout
  // error to reach `Asked`.
  void advance(std::chrono::milliseconds by) {
    timers_.advance(by);
    settle();
  }

  // The loop goes first: the requests' frames it destroys still refer to the clock.
  support::process::ManualTimers timers_;
  // Members are destroyed in reverse order of declaration: `io_`, then the broker, then the clock.
  // Moving `io_` up would let suspended request frames outlive what they point to.
  std::shared_ptr<AutomationBroker> broker_ = new_automation_broker();
  asio::io_context io_;
};

// The members an error carries for a "click" asked with the default scope of `ask`; another
// operation or session needs its own expectation.
Json scope_members() {
  return Json::parse(R"({"operation":"click","environmentId":"env","threadId":"thread-1","providerSessionId":"ps",
      "providerInstanceId":"claude-main"})");
}

TEST_F(BrokerTest, WithoutAHostOfTheEnvironmentNothingIsRoutedAndNoIdSpent) {
  auto other = host("elsewhere", std::nullopt, "env-2");
  auto asked = ask("click");
  ASSERT_TRUE(asked->outcome && !*asked->outcome);
  Json expected = scope_members();
  expected["_tag"] = "PreviewAutomationNoAvailableHostError";
  expected["message"] = "No connected interface can run browser preview operations for this environment.";
  // Compares the whole object, so a request that was never routed must not carry a `requestId` or
  // `clientId`.
  EXPECT_EQ(asked->outcome->error(), expected);
  EXPECT_EQ(items(other).size(), 1u);  // only its "connected" item

  auto here = host("here");
  EXPECT_EQ(items(here)[0]["type"], "connected");
  ask("click");
  // The first number is still free although a request failed before this one: an id is taken only
  // after a host has been found.
  EXPECT_EQ(request_of(here)["requestId"], "preview-0");
}

TEST_F(BrokerTest, SilentHostRunsIntoTheDeadline) {
  auto silent = host("win");
  // With both members present the error describes `locator`: its length is 6 for "button", where
  // `selector` would give 1.
  auto asked = ask("click", Json::parse(R"({"locator":"button","selector":"x"})"));
  Json request = request_of(silent);
  // The session has no tab yet, so the item has no `tabId` at all rather than a null one.
  EXPECT_EQ(request, Json::parse(R"({"requestId":"preview-0","threadId":"thread-1","tabIdExplicit":false,
      "operation":"click","input":{"locator":"button","selector":"x"},"timeoutMs":15000})"));
  // The host's own waits end at the limit and say why; its answer is still awaited a little past it.
  advance(std::chrono::milliseconds(15000 + kHostAnswerGraceMs - 1));
  // With the default limit the deadline is 15000 + 2000 = 17000 ms, so at 16999 the request is
  // still open and one more millisecond ends it.
  EXPECT_FALSE(asked->outcome);
  advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(asked->outcome && !*asked->outcome);
  const Json& error = asked->outcome->error();
  EXPECT_EQ(error["_tag"], "PreviewAutomationTimeoutError");
  // The text names the limit that was asked for, 15000, not the 17000 actually waited.
  EXPECT_EQ(error["message"], "The preview host did not answer within 15000ms.");
  EXPECT_EQ(error["selectorKind"], "locator");
  EXPECT_EQ(error["selectorLength"], 6);
  EXPECT_EQ(error["requestId"], "preview-0");
  EXPECT_EQ(error["clientId"], "win");
  EXPECT_EQ(broker_->pending_count(), 0u);
  // a late answer finds nothing
  respond(silent, request, true, Json("late"));
  EXPECT_EQ(broker_->pending_count(), 0u);
}

TEST_F(BrokerTest, AHostsOwnTimeoutAtTheLimitReachesTheAgent) {
  auto win = host("win");
  auto asked = ask("waitFor", Json::parse(R"({"text":"never","timeoutMs":2500})"), std::nullopt, 2500);
  Json request = request_of(win);
  advance(std::chrono::milliseconds(2600));  // the page gave up at 2500 and its answer took a moment
  EXPECT_FALSE(asked->outcome);
  // At 2600 ms the answer is past the 2500 limit but before the broker's deadline of 4500, so the
  // host's own message wins over the generic timeout text.
  respond(win, request, false, std::nullopt,
          Json::parse(R"({"_tag":"PreviewAutomationExecutionError","message":"Conditions did not match before the timeout."})"));
  ASSERT_TRUE(asked->outcome && !*asked->outcome);
  EXPECT_EQ(asked->outcome->error()["message"], "Conditions did not match before the timeout.");
}

TEST_F(BrokerTest, LimitsAreNotCappedAndHugeOnesDoNotOverflow) {
  auto win = host("win");
  auto long_wait = ask("navigate", Json::object(), std::nullopt, 90000);
  // Adding the grace to this value in 64 bits would wrap round to 1999 ms, a deadline that the
  // first `advance` below would already have passed.
  auto endless = ask("navigate", Json::object(), std::nullopt, std::numeric_limits<std::uint64_t>::max());
  auto queued = items(win);
  // The "connected" item comes first, so the two requests sit at indexes 1 and 2.
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[1]["request"]["timeoutMs"], 90000);
  EXPECT_EQ(queued[2]["request"]["timeoutMs"], std::numeric_limits<std::uint64_t>::max());
  // 62000 ms is where a limit capped at 60000 would have run out. The further 30000 below reach
  // 92000, exactly 90000 plus the grace.
  advance(std::chrono::milliseconds(60000 + kHostAnswerGraceMs));
  EXPECT_FALSE(long_wait->outcome);
  EXPECT_FALSE(endless->outcome);
  advance(std::chrono::milliseconds(30000));
  ASSERT_TRUE(long_wait->outcome && !*long_wait->outcome);
  EXPECT_EQ(long_wait->outcome->error()["message"], "The preview host did not answer within 90000ms.");
  EXPECT_FALSE(endless->outcome);
}

TEST_F(BrokerTest, AFullHostQueueIsWaitedOnUntilItsStreamEnds) {
  auto stuck = host("win");
  std::vector<std::shared_ptr<Asked>> queued;
  // Together with the unread "connected" item these 63 fill the 64 places of the queue, so the
  // next request finds no room.
  for (int i = 0; i < 63; ++i) queued.push_back(ask("status", Json::object(), std::nullopt, 2500));
  auto waiting = ask("status", Json::object(), std::nullopt, 2500);
  // The queued ones run into their own deadlines; the one still waiting for room has none.
  advance(std::chrono::milliseconds(10 * 60 * 1000));
  EXPECT_FALSE(waiting->outcome);
  EXPECT_TRUE(queued.back()->outcome && !*queued.back()->outcome);
  // A request counts as pending even while it waits for room. The timeouts freed no place, since
  // an expired request's item stays in the queue until the host reads it.
  EXPECT_EQ(broker_->pending_count(), 1u);  // the 63 that found room timed out
  stuck.reset();  // the stream ends, its queue still full
  settle();
  ASSERT_TRUE(waiting->outcome && !*waiting->outcome);
  // This request never entered the queue, so it gets the closed-queue error; one already queued
  // when its host goes gets `PreviewAutomationClientDisconnectedError` instead.
  EXPECT_EQ(waiting->outcome->error()["_tag"], "PreviewAutomationRequestQueueClosedError");
  EXPECT_EQ(waiting->outcome->error()["message"], "The preview host's request stream closed.");
  EXPECT_EQ(broker_->pending_count(), 0u);
}

TEST_F(BrokerTest, PrefersCapableThenFocusedThenRecentHosts) {
  std::vector<std::string> fourteen = default_host_operations();
  for (const char* extra : {"resize", "setColorScheme", "recordingStart", "recordingStop"}) fourteen.push_back(extra);
  auto other_env = host("other", fourteen, "env-2");
  auto wide = host("wide", fourteen);
  auto focused = host("focused");
  broker_->set_host_focus("focused", "env", focused->connection_id(), true, "owner");
  // Clears the "connected" items, which `chosen` would otherwise take for a routed request.
  for (auto* h : {&other_env, &wide, &focused}) items(*h);

  int session = 0;
  // Which host a fresh agent session's request reaches.
  const auto chosen = [&](const std::string& operation, std::vector<Registration*> hosts) {
    // A new session name each time, because a session that has used a host stays bound to it and
    // would hide the choice being tested.
    ask(operation, Json::object(), std::nullopt, std::nullopt, scope("env", "s" + std::to_string(++session)));
    std::string winner;
    // Ids are joined, so a request that reached two hosts gives a name matching neither, and one
    // that reached none gives an empty string.
    for (auto* h : hosts)
      if (!items(*h).empty()) winner += (*h)->client_id();
    return winner;
  };
  // Both hosts of the environment can run "click", yet the one offering more operations wins over
  // the one that has focus and registered later.
  EXPECT_EQ(chosen("click", {&other_env, &wide, &focused}), "wide");
  EXPECT_EQ(chosen("resize", {&other_env, &wide, &focused}), "wide");
  wide.reset();
  settle();
  auto plain = host("plain");
  items(plain);
  EXPECT_EQ(chosen("click", {&focused, &plain}), "focused");
  // Losing focus does not make a host more recent; if it did, "focused" would win the next request
  // instead of "plain".
  broker_->set_host_focus("focused", "env", focused->connection_id(), false, "owner");
  EXPECT_EQ(chosen("click", {&focused, &plain}), "plain");  // registered after the other's focus gain
  auto newest = host("newest");
  items(newest);
  EXPECT_EQ(chosen("click", {&focused, &plain, &newest}), "newest");
  // stale connection, other environment or another principal: focus reports change nothing
  broker_->set_host_focus("plain", "env", "stale", true, "owner");
  broker_->set_host_focus("plain", "env-2", plain->connection_id(), true, "owner");
  broker_->set_host_focus("plain", "env", plain->connection_id(), true, "session:intruder");
  EXPECT_EQ(chosen("click", {&focused, &plain, &newest}), "newest");
  broker_->set_host_focus("plain", "env", plain->connection_id(), true, "owner");
  EXPECT_EQ(chosen("click", {&focused, &plain, &newest}), "plain");
  // nothing of the environment runs it
  auto none = ask("recordingStart", Json::object(), std::nullopt, std::nullopt, scope("env", "s-x"));
  EXPECT_EQ(none->outcome->error()["_tag"], "PreviewAutomationNoAvailableHostError");
  EXPECT_TRUE(items(other_env).empty());
}

TEST_F(BrokerTest, ASessionKeepsItsHostAndTab) {
  auto bound = host("old", std::vector<std::string>{"click", "status"});
  auto first = ask("click", Json::object(), "tab_3");
  Json request = request_of(bound);
  EXPECT_EQ(request["tabId"], "tab_3");
  EXPECT_EQ(request["tabIdExplicit"], true);
  respond(bound, request, true, Json::parse(R"({"ok":1})"));
  EXPECT_EQ(**first->outcome, Json::parse(R"({"ok":1})"));

  // This host offers more operations and would win a fresh session, but the binding comes first:
  // "resize" fails below, as "old" lacks it, rather than moving to "new".
  auto capable = host("new", std::vector<std::string>{"click", "status", "resize"});  // bound to "old" still
  items(capable);
  auto refused = ask("resize");
  EXPECT_EQ(refused->outcome->error()["_tag"], "PreviewAutomationNoAvailableHostError");

  struct TabStep {
    Json result;
    std::optional<std::string> next_tab;  // the tab the following request carries
  };
  // The steps build on each other. The first stores "tab_9"; a blank string or a number leaves it
  // in place; an explicit null clears it; a result that is no object changes nothing, so the tab
  // stays cleared.
  const TabStep steps[] = {
      {Json::parse(R"({"tabId":"tab_9"})"), "tab_9"},
      {Json::parse(R"({"tabId":"   "})"), "tab_9"},
      {Json::parse(R"({"tabId":7})"), "tab_9"},
      {Json::parse(R"({"tabId":null})"), std::nullopt},
      {Json("plain"), std::nullopt},
  };
  auto asked = ask("status");
  for (const auto& step : steps) {
    Json carried = request_of(bound);
    // False although a remembered tab may be carried: the flag tells whether the caller named the
    // tab.
    EXPECT_EQ(carried["tabIdExplicit"], false);
    respond(bound, carried, true, step.result);
    EXPECT_EQ(**asked->outcome, step.result);
    // Asked only after the answer, because the new request is what shows the tab remembered from
    // it.
    asked = ask("status");
    Json next = bound->items().try_recv().value_or(Json())["request"];
    EXPECT_EQ(next.contains("tabId") ? std::optional<std::string>(next["tabId"].get<std::string>()) : std::nullopt,
              step.next_tab)
        << step.result;
    // A null result leaves the remembered tab alone, which the later steps rely on to still find
    // "tab_9". The request opened next is the one the following step answers.
    respond(bound, next, true, Json(nullptr));
    asked = ask("status");
  }
}

TEST_F(BrokerTest, AnswersSettleOnlyTheirOwnRequest) {
  auto h = host("win");
  items(h);
  auto asked = ask("click");
  Json request = request_of(h);
  // Client id, connection id, request id and owner must all match. This answer has a stale
  // connection, the next an unknown request and the third a foreign owner, and the request stays
  // open after each.
  broker_->answer_request("win", "other-connection", request["requestId"].get<std::string>(), true, Json(1), std::nullopt, "owner");
  broker_->answer_request("win", h->connection_id(), "preview-77", true, Json(1), std::nullopt, "owner");
  respond(h, request, true, Json(1), std::nullopt, "session:intruder");
  settle();
  EXPECT_FALSE(asked->outcome);
  // Success without a result counts as an answer, and the agent receives JSON null.
  respond(h, request, true, std::nullopt);
  ASSERT_TRUE(asked->outcome && *asked->outcome);
  EXPECT_EQ(**asked->outcome, Json(nullptr));
  respond(h, request, true, Json(2));  // a second answer is ignored

  struct ErrorCase {
    bool ok;
    std::optional<Json> error;
    Json expected;  // members checked on the outcome
  };
  // An absent error and an error of JSON null differ: the first is a malformed answer, the second
  // a reported error without a tag, hence the empty `remoteTag`.
  const ErrorCase cases[] = {
      {false, std::nullopt,
       Json::parse(R"({"_tag":"PreviewAutomationMalformedResponseError",
           "message":"The preview host answered without a result or an error."})")},
      {false, Json::parse(R"({"_tag":"PreviewAutomationUnavailableError","message":"gone"})"),
       Json::parse(R"({"_tag":"PreviewAutomationRemoteUnavailableError","message":"gone",
           "remoteTag":"PreviewAutomationUnavailableError"})")},
      {false, Json(nullptr),
       Json::parse(R"({"_tag":"PreviewAutomationExecutionError","message":"The preview host reported an error.",
           "remoteTag":""})")},
  };
  for (const auto& c : cases) {
    auto next = ask("click", Json::parse(R"({"selector":"é"})"));
    Json carried = request_of(h);
    // The result sent along with a failure has no effect; the first case still ends as malformed.
    respond(h, carried, c.ok, Json("ignored"), c.error);
    ASSERT_TRUE(next->outcome && !*next->outcome);
    const Json& error = next->outcome->error();
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(error[key], value) << key;
    EXPECT_EQ(error["selectorKind"], "selector");
    // The length counts bytes, not characters: "é" is one character but two bytes in UTF-8.
    EXPECT_EQ(error["selectorLength"], 2);
    EXPECT_EQ(error["requestId"], carried["requestId"]);
  }
}

TEST_F(BrokerTest, ReconnectingReplacesTheHostAndAnotherPrincipalIsRefused) {
  auto first = host("win", std::nullopt, "env", "session:a");
  auto connected = items(first);
  ASSERT_EQ(connected.size(), 1u);
  const std::string id = connected[0]["connectionId"];
  EXPECT_EQ(id, first->connection_id());
  ASSERT_EQ(id.size(), 36u);
  // Connection ids have the text form of a random UUID: 36 characters, the version digit 4 at
  // index 14 and the variant, one of 8, 9, a or b, at index 19.
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);

  auto pending = ask("click");
  // A refusal must leave the current host untouched, so its pending request stays open and the
  // host count stays at one.
  auto refused = broker_->register_host("win", "env", std::nullopt, "session:b");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "clientId win is registered by another client");
  EXPECT_FALSE(pending->outcome);
  EXPECT_EQ(broker_->host_count(), 1u);

  auto second = host("win", std::nullopt, "env", "session:a");
  // The replacement fails the old connection's request at once; the clock has not moved.
  ASSERT_TRUE(pending->outcome && !*pending->outcome);
  EXPECT_EQ(pending->outcome->error()["_tag"], "PreviewAutomationClientDisconnectedError");
  EXPECT_EQ(pending->outcome->error()["message"], "The preview host disconnected before answering.");
  EXPECT_EQ(items(first).size(), 1u);  // the request queued before the replacement
  // Replacing a host closes its queue without emptying it: the old stream can still read what was
  // queued and sees the end only after that.
  EXPECT_TRUE(first->items().finished());
  // Unregistering goes by connection id as well as client id, otherwise this late end would remove
  // the new host of the same name.
  first.reset();  // the old stream's end leaves the new host registered
  EXPECT_EQ(broker_->host_count(), 1u);
  items(second);
  // The session was bound to the replaced connection, yet its next request reaches the new one,
  // because the old connection's routes went with it.
  auto routed = ask("click");
  EXPECT_EQ(request_of(second)["requestId"], "preview-1");
  second.reset();
  settle();
  ASSERT_TRUE(routed->outcome);
  EXPECT_EQ(routed->outcome->error()["_tag"], "PreviewAutomationClientDisconnectedError");
  EXPECT_EQ(broker_->host_count(), 0u);
}

TEST(AutomationErrors, MapsHostReports) {
  const Json context = Json::parse(R"({"operation":"type","selectorKind":"locator","selectorLength":12})");
  struct MapCase {
    Json reported;
    Json expected;
  };
  // The first case keeps a known tag and even an empty message. In the second, a tag hosts may not
  // use becomes an execution error and survives in `remoteTag`; of `detail` only known members
  // pass, and its `selectorKind` overrides the context's while the length 12 stays. The third has
  // no object to read.
  const MapCase cases[] = {
      {Json::parse(R"({"_tag":"PreviewAutomationTabNotFoundError","message":""})"),
       Json::parse(R"({"_tag":"PreviewAutomationTabNotFoundError","message":"","remoteTag":"PreviewAutomationTabNotFoundError",
           "operation":"type","selectorKind":"locator","selectorLength":12})")},
      {Json::parse(R"({"_tag":"PreviewAutomationClientDisconnectedError","message":7,
           "detail":{"maximumBytes":65536,"selectorKind":"focused-element","other":1},"extra":true})"),
       Json::parse(R"({"_tag":"PreviewAutomationExecutionError","message":"The preview host reported an error.",
           "remoteTag":"PreviewAutomationClientDisconnectedError","maximumBytes":65536,
           "operation":"type","selectorKind":"focused-element","selectorLength":12})")},
      {Json("boom"),
       Json::parse(R"({"_tag":"PreviewAutomationExecutionError","message":"The preview host reported an error.",
           "remoteTag":"","operation":"type","selectorKind":"locator","selectorLength":12})")},
  };
  for (const auto& c : cases) EXPECT_EQ(map_remote_preview_error(context, c.reported), c.expected) << c.reported;
  // `maximumBytes` is passed on only as a non-negative integer; a negative number, a fraction or a
  // number in quotes is dropped without failing the mapping.
  for (const char* bad : {"-1", "2.5", R"("65536")"}) {
    Json reported = Json::parse(std::string(R"({"detail":{"maximumBytes":)") + bad + "}}");
    EXPECT_FALSE(map_remote_preview_error(context, reported).contains("maximumBytes")) << bad;
  }
  EXPECT_EQ(build_tagged_error("T", Json(nullptr), "m"), Json::parse(R"({"_tag":"T","message":"m"})"));
  // The message argument replaces a `message` among the given members, while the other members are
  // kept; null in their place adds nothing.
  EXPECT_EQ(build_tagged_error("T", Json::parse(R"({"message":"old","a":1})"), "m"),
            Json::parse(R"({"_tag":"T","message":"m","a":1})"));
}

}  // namespace
}  // namespace kavri::server::automation
