// The automation executor and the pointer relay over the recording fake views: the page's answers are
// delivered by hand through `preview_result`, the time-outs fire when the test runs the timers.
#include "kavri/desktop/preview/preview_automation.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "kavri/desktop/preview/preview_fakes_test.hpp"

namespace kavri::desktop::preview {
namespace {

using namespace testing;

// Runs the real executor with its clock, tokens, timers and events replaced by recorded or fixed
// ones. `on_main` is left empty, so a script has reached the fake view by the time start() returns
// and can be checked at once.
struct AutomationHarness : PreviewHarness {
  // Nothing here fires by itself: a test calls the stored work when it wants a time-out. Entries
  // follow the order of the calls that found a page.
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  // Raised before use, so the first call that reaches a page gets tok-1. Calls refused earlier use
  // up no token, which matters when counting them in a test.
  int tokens = 0;
  std::unique_ptr<PreviewAutomation> automation;

  AutomationHarness() {
    automation = std::make_unique<PreviewAutomation>(AutomationSetup{
        .tabs = tabs.get(),
        .emit = [this](std::string_view e, const Json& p) { events.emplace_back(std::string(e), p); },
        .after = [this](std::chrono::milliseconds d, std::function<void()> w) { timers.emplace_back(d, std::move(w)); },
        .new_token = [this] { return "tok-" + std::to_string(++tokens); },
        .now = [] { return std::string("2026-01-02T03:04:05.678Z"); },
    });
    // Both commands go into the base harness's table, so the tests take the same path through
    // argument lookup as a real invocation.
    automation->register_in(table);
  }
  // A tab with a page.
  FakeView& open_tab(const std::string& id) {
    // Creating a tab gives it no page yet; the navigation does, which is why the newest view is
    // the one returned.
    value("preview_create_tab", {{"tabId", id}});
    value("preview_navigate", {{"tabId", id}, {"url", "http://page.test/"}});
    return *host.views.back();
  }
  // The result has three layers: the shared pointer keeps the place alive for a late answer, an
  // empty optional means not answered yet, and the inner result holds a value or an error. So
  // `*answer` asks whether it was answered, and `***answer` is the JSON value.
  std::shared_ptr<std::optional<CommandResult>> start(const std::string& tab, const std::string& operation, Json input) {
    auto answer = std::make_shared<std::optional<CommandResult>>();
    Invocation inv{.command = "preview_automation",
                   .args = {{"tabId", tab}, {"operation", operation}, {"input", std::move(input)}},
                   .window_label = "main",
                   .webview_label = "main",
                   .page_url = ""};
    EXPECT_TRUE(table.invoke_handler(std::move(inv), [answer](CommandResult r) { *answer = std::move(r); }));
    return answer;
  }
  // The default label carries the prefix that deliver() asks for; passing "main" tries the ignored
  // case.
  void reply(const std::string& token, bool ok, Json result, const std::string& caller = "preview-1") {
    Invocation inv{.command = "preview_result",
                   .args = {{"token", token}, {"ok", ok}, {"value", std::move(result)}},
                   .window_label = "main",
                   .webview_label = caller,
                   .page_url = "http://page.test/"};
    // A local captured by reference is enough here, unlike in start(), because preview_result
    // answers before invoke_handler returns.
    std::optional<CommandResult> answer;
    EXPECT_TRUE(table.invoke_handler(std::move(inv), [&answer](CommandResult r) { answer = std::move(r); }));
    // The command answers null even when its token is no longer pending, so late replies can use
    // this helper too.
    EXPECT_TRUE(answer && answer->has_value() && **answer == nullptr);
  }
  // Picks by name because the harness's event list is not reserved for pointer events.
  std::vector<Json> pointer_events() const {
    std::vector<Json> found;
    for (const auto& [name, payload] : events)
      if (name == "desktop:preview-pointer") found.push_back(payload);
    return found;
  }
};

TEST(PreviewAutomation, BudgetFollowsTimeoutMsWithinItsBounds) {
  // Zero is a given value and is raised to 100, while -5, a fraction and a string count as not
  // given and yield 15000. The int literals become signed JSON numbers, so the integer cases run
  // through the signed branch.
  const std::pair<Json, std::int64_t> cases[] = {
      {Json{{"timeoutMs", 0}}, 100},     {Json{{"timeoutMs", 50}}, 100},  {Json{{"timeoutMs", 100}}, 100},
      {Json{{"timeoutMs", 101}}, 101},   {Json{{"timeoutMs", 90000}}, 60000},
      {Json{{"timeoutMs", -5}}, 15000},  {Json{{"timeoutMs", 2.5}}, 15000}, {Json{{"timeoutMs", "3000"}}, 15000},
      {Json::object(), 15000},           {Json("text"), 15000},            {Json(nullptr), 15000},
  };
  // The input is printed on failure, since the loop's line alone would not tell which case broke.
  for (const auto& [input, budget] : cases) EXPECT_EQ(automation_budget_ms(input), budget) << input.dump();
}

TEST(PreviewAutomation, ATimedOutCallRejectsAndItsLateAnswerChangesNothing) {
  AutomationHarness h;
  FakeView& view = h.open_tab("t1");
  auto answer = h.start("t1", "waitFor", {{"timeoutMs", 50}, {"text", "x"}});
  // The page gets the caller's 50 unchanged, although the desktop's own budget is raised to 100.
  // The members come out sorted by name, not in the order written above.
  EXPECT_EQ(view.calls.back(),
            R"(eval if (!window.__kavriPreview || !/^https?:$/.test(location.protocol)) throw new Error("The tab shows no page to work in: its last load failed, or it is not a web page."); window.__kavriPreview.run("tok-1", "waitFor", {"text":"x","timeoutMs":50});)");
  ASSERT_EQ(h.timers.size(), 1u);
  // 50 is raised to 100, and the reply grace of 500 makes 600.
  EXPECT_EQ(h.timers[0].first, std::chrono::milliseconds(600));
  EXPECT_FALSE(*answer);  // waits for the page
  // Stands in for the delay running out; it removes the token, which the pending count of 0 below
  // confirms.
  h.timers[0].second();
  ASSERT_TRUE(*answer && !(*answer)->has_value());
  EXPECT_EQ((*answer)->error().dump(), R"({"_tag":"PreviewAutomationTimeoutError","message":"The page did not answer within 100ms."})");
  EXPECT_EQ(h.automation->pending_count(), 0u);
  // tok-1 is already gone, so this answer finds no slot and the stored error stays as it was.
  h.reply("tok-1", true, {{"late", true}});
  EXPECT_TRUE((*answer)->error().is_object());

  // An answer in time wins; its timer then finds nothing.
  auto second = h.start("t1", "evaluate", {{"expression", "1"}});
  h.reply("tok-2", true, nullptr);
  ASSERT_TRUE(*second && (*second)->has_value());
  // A page may succeed with null: the result then holds a value, and that value is JSON null.
  EXPECT_EQ(***second, nullptr);
  // Index 1 is the second call's timer. Its token went with the answer, so running it must not
  // turn the success into a time-out.
  h.timers[1].second();
  EXPECT_EQ(***second, nullptr);
}

TEST(PreviewAutomation, ClosingATabFailsTheCallsWaitingOnItsPageAtOnce) {
  AutomationHarness h;
  h.open_tab("t1");
  h.open_tab("t2");
  auto waiting = h.start("t1", "waitFor", {{"text", "x"}, {"timeoutMs", 60000}});
  auto elsewhere = h.start("t2", "evaluate", {{"expression", "2"}});
  // No timer is run in this test, so the error below can come only from the close.
  h.value("preview_close_tab", {{"tabId", "t1"}});
  ASSERT_TRUE(*waiting && !(*waiting)->has_value());
  EXPECT_EQ((*waiting)->error().dump(),
            R"({"_tag":"PreviewAutomationControlInterruptedError","message":"The tab was closed while the operation ran."})");
  // page_gone() compares the tab of each slot, so the call on t2 stays, and it is the one still
  // counted below.
  EXPECT_FALSE(*elsewhere);
  EXPECT_EQ(h.automation->pending_count(), 1u);
  // A later call for the closed tab finds no page.
  auto later = h.start("t1", "evaluate", {{"expression", "1"}});
  ASSERT_TRUE(*later && !(*later)->has_value());
  // The closed tab has no web view, so the call is refused before a slot is made.
  EXPECT_EQ((*later)->error().at("_tag"), "PreviewAutomationTabNotFoundError");
}

// Follows one load from start to finish with four calls sent before it and one sent in between, so
// that each branch of page_load() is taken.
TEST(PreviewAutomation, ANewDocumentTakesUpThePendingReadsAndFailsTheActionsOfTheOneItReplaced) {
  AutomationHarness h;
  FakeView& view = h.open_tab("t1");
  FakeView& other = h.open_tab("t2");
  // Brings the first load to its end before any call is made, so the next navigation is the one
  // that separates the calls below.
  view.events.navigation("http://page.test/");
  view.events.finished("http://page.test/");
  // Sent into the first document: a wait for the next page's text (after a click on a link), a snapshot and an
  // evaluation that never settles.
  auto waiting = h.start("t1", "waitFor", {{"text", "Arrived"}, {"timeoutMs", 8000}});
  // The calls take their tokens in order: the wait tok-1, this snapshot tok-2, the evaluation
  // tok-3 and the other tab's tok-4.
  auto reading = h.start("t1", "snapshot", Json::object());
  auto evaluating = h.start("t1", "evaluate", {{"expression", "new Promise(() => {})"}});
  auto elsewhere = h.start("t2", "evaluate", {{"expression", "2"}});
  // Remembers how many calls the view had recorded, to show that the start of a load alone sends
  // nothing.
  const auto sent = view.calls.size();
  view.events.navigation("http://page.test/next");
  // Until the next document has loaded, the first may still answer.
  EXPECT_FALSE(*waiting || *reading || *evaluating);
  EXPECT_EQ(view.calls.size(), sent);  // nothing sent again yet
  // An action sent once the load had begun may have reached the new document: it keeps waiting.
  auto late = h.start("t1", "click", {{"selector", "#go"}});
  // Taken after the click was sent, so the click's own script is not counted among those sent
  // again.
  const auto before_load = view.calls.size();
  // The end of the load is what sorts the pending calls: reads are sent again, earlier actions
  // fail, and the late click stays.
  view.events.finished("http://page.test/next");

  ASSERT_TRUE(*evaluating && !(*evaluating)->has_value());
  EXPECT_EQ((*evaluating)->error().dump(),
            R"({"_tag":"PreviewAutomationControlInterruptedError","message":"The page navigated away while the operation ran."})");
  // The click stored the load count after the second start, so it equals the tab's count and is
  // not interrupted.
  EXPECT_FALSE(*late);
  // The reads go into the new document under their own tokens, the wait with what is left of its time.
  std::vector<std::string> resent;
  for (auto at = view.calls.begin() + static_cast<std::ptrdiff_t>(before_load); at != view.calls.end(); ++at)
    if (at->find("__kavriPreview.run(") != std::string::npos) resent.push_back(*at);
  // Two, for the wait and the snapshot. They come in token order because the pending calls live in
  // a sorted map, so tok-1 is first.
  ASSERT_EQ(resent.size(), 2u);
  EXPECT_NE(resent[0].find(R"(window.__kavriPreview.run("tok-1", "waitFor", {"text":"Arrived","timeoutMs":)"), std::string::npos) << resent[0];
  // Some time has passed since the call, and the remainder is cut to whole milliseconds, so at
  // most 7999 is left. The exact number depends on the real clock and is not checked.
  EXPECT_EQ(resent[0].find(R"("timeoutMs":8000})"), std::string::npos) << resent[0];
  // A snapshot's input is sent again unchanged; only a waitFor has its time shortened.
  EXPECT_NE(resent[1].find(R"(window.__kavriPreview.run("tok-2", "snapshot", {});)"), std::string::npos) << resent[1];
  h.reply("tok-1", true, nullptr);
  ASSERT_TRUE(*waiting && (*waiting)->has_value());
  // The page answered null, but a finished waitFor gives its caller an empty object.
  EXPECT_EQ(***waiting, Json::object());
  h.reply("tok-2", true, {{"title", "Next"}});
  ASSERT_TRUE(*reading && (*reading)->has_value());
  EXPECT_EQ((***reading).at("title"), "Next");
  // Another tab's calls are not touched.
  EXPECT_FALSE(*elsewhere);
  // The last call the other view saw is still its own evaluation, so nothing was sent there again.
  EXPECT_NE(other.calls.back().find(R"(run("tok-4", "evaluate")"), std::string::npos);
  EXPECT_EQ(h.automation->pending_count(), 2u);  // the late click and the other tab's evaluation
}

TEST(PreviewAutomation, APageWhoseWebProcessEndedFailsItsCallsAndLoadsAgain) {
  AutomationHarness h;
  FakeView& gone = h.open_tab("t1");
  FakeView& other = h.open_tab("t2");
  auto waiting = h.start("t1", "waitFor", {{"text", "x"}});
  auto evaluating = h.start("t1", "evaluate", {{"expression", "1"}});
  auto elsewhere = h.start("t2", "evaluate", {{"expression", "2"}});
  // Plays the end of the web process. Unlike a finished load this keeps nothing for later: the
  // wait, which a new document would have taken up, fails together with the evaluation.
  gone.events.gone();
  for (const auto& answer : {waiting, evaluating}) {
    ASSERT_TRUE(*answer && !(*answer)->has_value());
    EXPECT_EQ((*answer)->error().dump(),
              R"({"_tag":"PreviewAutomationControlInterruptedError","message":"The page went away while the operation ran."})");
  }
  // The view is asked to load its page again, but the failed calls are not sent into it.
  EXPECT_EQ(gone.calls.back(), "reload");
  // The other tab's call still waits for its page, which answers it.
  EXPECT_FALSE(*elsewhere);
  EXPECT_EQ(h.automation->pending_count(), 1u);
  // The third call got tok-3, and its answer comes from the second view's label.
  h.reply("tok-3", true, 2, "preview-2");
  ASSERT_TRUE(*elsewhere && (*elsewhere)->has_value());
  EXPECT_EQ(***elsewhere, 2);
  EXPECT_NE(other.calls.back(), "reload");
  // The timers of the failed calls find nothing.
  for (auto& timer : h.timers) timer.second();
  EXPECT_EQ(***elsewhere, 2);
}

TEST(PreviewAutomation, SuccessValuesAreLimitedTo64KiBOfJson) {
  AutomationHarness h;
  h.open_tab("t1");
  auto fits = h.start("t1", "evaluate", Json::object());
  h.reply("tok-1", true, std::string(65534, 'x'));  // 65,536 bytes with its quotes
  ASSERT_TRUE(*fits && (*fits)->has_value());
  // The string itself is 65534 long; the limit counts its JSON form.
  EXPECT_EQ((***fits).get<std::string>().size(), 65534u);
  auto over = h.start("t1", "evaluate", Json::object());
  // One character more makes 65537 bytes with the quotes, the smallest size that is refused.
  h.reply("tok-2", true, std::string(65535, 'x'));
  ASSERT_TRUE(*over && !(*over)->has_value());
  EXPECT_EQ((*over)->error().dump(),
            R"({"_tag":"PreviewAutomationResultTooLargeError","detail":{"maximumBytes":65536},"message":"The result exceeds 64 KB."})");
  // A page's own error passes unchanged.
  auto failed = h.start("t1", "evaluate", Json::object());
  const Json error = {{"_tag", "PreviewAutomationEvaluationError"}, {"message", "boom."}, {"detail", {{"line", 1}}}};
  h.reply("tok-3", false, error);
  // Compared as a whole, because the page's error must keep its own tag and its nested detail
  // rather than be wrapped in a desktop error.
  EXPECT_EQ((*failed)->error(), error);
}

TEST(PreviewAutomation, RefusalsNameTheTabAndTheOperation) {
  AutomationHarness h;
  // Returns the error's text, or an empty string when the call was not refused, so the comparison
  // fails cleanly instead of reading an empty result.
  const auto rejection = [&h](const std::string& tab, const std::string& operation) {
    auto answer = h.start(tab, operation, Json::object());
    EXPECT_TRUE(*answer && !(*answer)->has_value());
    return *answer && !(*answer)->has_value() ? (*answer)->error().dump() : std::string();
  };
  // Status looks for the tab and other operations look for its page, hence the different wording
  // here and for t1 below.
  EXPECT_EQ(rejection("t9", "status"), R"({"_tag":"PreviewAutomationTabNotFoundError","message":"Unknown preview tab t9."})");
  h.value("preview_create_tab", {{"tabId", "t1"}});
  EXPECT_EQ(rejection("t1", "click"), R"({"_tag":"PreviewAutomationTabNotFoundError","message":"Preview tab t1 has no page yet."})");
  // The tab has no page at this point, yet the operation is what gets refused: the name is checked
  // before the page is looked up.
  EXPECT_EQ(rejection("t1", "open"), R"({"_tag":"PreviewAutomationUnsupportedClientError","message":"Unsupported preview operation open."})");
  EXPECT_EQ(rejection("t1", "pickElement"),
            R"({"_tag":"PreviewAutomationUnsupportedClientError","message":"The element picker is not available in the WebKitGTK preview yet."})");

  // A page-less tab's status comes from the desktop alone.
  auto status = h.start("t1", "status", {{"ignored", true}});
  ASSERT_TRUE(*status && (*status)->has_value());
  // Without a page there is nothing to merge: the title and address are null, and the tab counts
  // as neither available nor visible.
  EXPECT_EQ((***status).dump(), R"({"available":false,"loading":false,"tabId":"t1","title":null,"url":null,"visible":false})");
  // None of the calls so far reached a page, so none of them set a timer.
  EXPECT_TRUE(h.timers.empty());

  // A refused evaluation ends the call with the engine's text.
  FakeView& view = h.open_tab("t2");
  view.refuse_script = "the page is gone";
  // The fake view refuses while the script is being sent, so the error is there when start()
  // returns. This works because the slot is stored before the send.
  EXPECT_EQ(rejection("t2", "scroll"), R"({"_tag":"PreviewAutomationExecutionError","message":"the page is gone"})");
  // The refusal took the token with it, leaving only a timer that will find nothing.
  EXPECT_EQ(h.automation->pending_count(), 0u);
}

TEST(PreviewAutomation, StatusMergesThePageAndOutlivesASilentOne) {
  AutomationHarness h;
  FakeView& view = h.open_tab("t1");
  h.value("preview_set_bounds", {{"tabId", "t1"}, {"bounds", {{"width", 10}, {"height", 10}}}});
  auto silent = h.start("t1", "status", Json::object());
  // The caller gave an empty input; the 3000 is the fixed budget of a status call.
  EXPECT_NE(view.calls.back().find(R"("status", {"timeoutMs":3000})"), std::string::npos);
  ASSERT_EQ(h.timers.size(), 1u);
  // 3000 for the page plus the grace of 500.
  EXPECT_EQ(h.timers[0].first, std::chrono::milliseconds(3500));
  // A reply from the main window's view is ignored.
  h.reply("tok-1", true, {{"url", "http://other/"}}, "main");
  EXPECT_FALSE(*silent);
  // The page never gave an accepted answer. For a status the time-out is not an error: the result
  // below is built from the navigation state alone, which still says loading.
  h.timers[0].second();
  ASSERT_TRUE(*silent && (*silent)->has_value());
  EXPECT_EQ((***silent).dump(),
            R"({"available":true,"loading":true,"tabId":"t1","title":"","url":"http://page.test/","visible":true})");

  // While the navigation the desktop sent is under way, the page that answers is the one it leaves: loading.
  auto leaving = h.start("t1", "status", Json::object());
  // The page says it is not loading, but its address is not the one being navigated to, so loading
  // is reported as true beside the old page's own title and address.
  h.reply("tok-2", true, {{"url", "http://before.test/"}, {"title", "Before"}, {"loading", false}});
  EXPECT_EQ((***leaving).dump(),
            R"({"available":true,"loading":true,"tabId":"t1","title":"Before","url":"http://before.test/","visible":true})");
  // The new document at its address answers for itself, also before its load's end has been reported.
  auto arrived = h.start("t1", "status", Json::object());
  // The address lacks the final slash of the target, yet both serialise alike. The page is
  // therefore taken as the new one and its own `false` stands.
  h.reply("tok-3", true, {{"url", "http://page.test"}, {"title", "Page"}, {"loading", false}});
  EXPECT_EQ((***arrived).dump(),
            R"({"available":true,"loading":false,"tabId":"t1","title":"Page","url":"http://page.test","visible":true})");

  // Ends the navigation on the desktop's side. After this an address that differs from the target,
  // such as /x below, no longer makes the tab count as loading.
  view.events.finished("http://page.test/");
  auto answered = h.start("t1", "status", Json::object());
  h.reply("tok-4", true, {{"url", "http://page.test/x"}, {"title", "X"}, {"loading", false}});
  EXPECT_EQ((***answered).dump(),
            R"({"available":true,"loading":false,"tabId":"t1","title":"X","url":"http://page.test/x","visible":true})");
}

TEST(PreviewAutomation, SnapshotGetsTheDesktopsEmptyDiagnostics) {
  AutomationHarness h;
  h.open_tab("t1");
  auto snapshot = h.start("t1", "snapshot", Json::object());
  // The page sends values under two of the names the desktop fills in. Both are overwritten, the
  // two absent ones are added, and `elements` passes through untouched.
  h.reply("tok-1", true, {{"accessibilityTree", 5}, {"consoleEntries", {1}}, {"elements", {{{"ref", "e1"}}}}});
  ASSERT_TRUE(*snapshot && (*snapshot)->has_value());
  EXPECT_EQ((***snapshot).dump(),
            R"({"accessibilityTree":null,"actionTimeline":[],"consoleEntries":[],"elements":[{"ref":"e1"}],"networkEntries":[]})");
  EXPECT_EQ(h.tabs->tab("t1")->controller, "none");  // reading is not driving
}

TEST(PreviewAutomation, ClicksAreNumberedAcrossTabsAndMarkTheTabAsAgentDriven) {
  AutomationHarness h;
  h.open_tab("t1");
  h.open_tab("t2");
  auto first = h.start("t1", "click", {{"selector", "button"}});
  // Checked before the page replies, because the tab is marked when the operation is sent and not
  // when it succeeds.
  EXPECT_EQ(h.tabs->tab("t1")->controller, "agent");
  // The integer 10 shows up as 10.0 in the event, as both coordinates are converted to doubles.
  h.reply("tok-1", true, {{"x", 10}, {"y", 20.5}, {"clicked", true}});
  ASSERT_TRUE(*first && (*first)->has_value());
  // The point goes only into the event; the caller of a click gets an empty object.
  EXPECT_EQ(***first, Json::object());
  auto pointers = h.pointer_events();
  ASSERT_EQ(pointers.size(), 1u);
  EXPECT_EQ(pointers[0].dump(),
            R"({"createdAt":"2026-01-02T03:04:05.678Z","phase":"click","sequence":1,"tabId":"t1","x":10.0,"y":20.5})");
  h.value("preview_zoom", {{"tabId", "t1"}, {"delta", 0}});
  // The controller set by the click must also appear in the state the tabs send out, which the
  // zoom command above brings about.
  EXPECT_EQ(h.last_state()["controller"], "agent");

  // The first click had number 1, so these get 2 on t2 and 3 on t1: one sequence for all tabs. A
  // negative coordinate is still a number and is passed on.
  for (const auto& [tab, token] : {std::pair{"t2", "tok-2"}, std::pair{"t1", "tok-3"}}) {
    h.start(tab, "click", Json::object());
    h.reply(token, true, {{"x", -1}, {"y", 2}});
  }
  h.start("t1", "click", Json::object());
  h.reply("tok-4", true, {{"x", 1}, {"y", "2"}});  // no point: no event
  h.start("t1", "type", Json::object());
  h.reply("tok-5", true, {{"x", 1}, {"y", 2}});  // not a click
  pointers = h.pointer_events();
  // Five operations were answered and three events left: the click with a string for y and the
  // `type` operation added none.
  ASSERT_EQ(pointers.size(), 3u);
  EXPECT_EQ(pointers[1]["tabId"], "t2");
  EXPECT_EQ(pointers[1]["sequence"], 2);
  EXPECT_EQ(pointers[2]["sequence"], 3);
}

TEST(PreviewAutomation, ConcurrentClicksLeaveInTheirNumbersOrder) {
  AutomationHarness h;
  h.open_tab("t1");
  // Protects only the `order` vector. The order itself must come from the relay, which holds the
  // host's pointer mutex from the increment until the event has been handed over.
  std::mutex events_mutex;
  std::vector<std::uint64_t> order;
  // A second executor over the same tabs, used only for its pointer relay, so it needs no timer,
  // token source or command table.
  PreviewAutomation relay(AutomationSetup{.tabs = h.tabs.get(), .emit = [&](std::string_view, const Json& payload) {
                                            std::lock_guard lock(events_mutex);
                                            order.push_back(payload["sequence"].get<std::uint64_t>());
                                          }});
  std::vector<std::thread> clicks;
  // Eight threads with 50 clicks each give the 400 events expected below.
  for (int i = 0; i < 8; ++i)
    clicks.emplace_back([&relay, i] {
      for (int n = 0; n < 50; ++n) relay.emit_preview_pointer("t1", "click", Json{{"x", i}, {"y", n}});
    });
  // All threads have to end before `order` is read, as the checks below take no lock.
  for (auto& click : clicks) click.join();
  ASSERT_EQ(order.size(), 400u);
  // The host's counter starts fresh, so the numbers run from 1. A swapped pair, a gap or a
  // repeated number would each break the equality at some index.
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i + 1);
}

}  // namespace
}  // namespace kavri::desktop::preview
