// The thread tabs' store through the preview methods as the interface calls them: tab ids, snapshots,
// events with their revisions, refusals and the parameter rules.
#include <gtest/gtest.h>

#include <vector>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/preview/preview_methods.hpp"
#include "kavri/server/preview/preview_store.hpp"
#include "kavri/support/clock.hpp"

namespace kavri::server::preview {
namespace {

using support::Json;

// Runs the methods against a real AppState under a hand-set clock, with a receiver subscribed
// before the first call so that no event is missed.
class PreviewStoreTest : public ::testing::Test {
 protected:
  PreviewStoreTest() : scoped_(clock_), events_(state_.previews->subscribe()) {
    // This is 2025-12-06T05:46:40.000Z, the time expected in the snapshots and events below. It
    // stands still until a test moves it.
    clock_.set_unix_millis(1'765'000'000'000);
  }

  methods::MethodResult call(const std::string& method, std::string_view params) {
    // The null caller is not counted as a paired client: a test below opens 24 tabs this way, past
    // the 16 those clients may hold. Malformed JSON in a test throws at value().
    return run_preview_method(state_, nullptr, method, support::parse_json(params).value());
  }
  // A refusal is recorded as a test failure and yields a null Json, so the test runs on and later
  // checks on the result may fail as well.
  Json ok(const std::string& method, std::string_view params) {
    auto result = call(method, params);
    EXPECT_TRUE(result) << method << " " << params << ": " << (result ? "" : result.error().message);
    return result ? *result : Json();
  }
  // Empties the receiver and stops at the first answer that is not an event. Tests also call it
  // just to discard the events of their setup.
  std::vector<Json> events() {
    std::vector<Json> out;
    for (;;) {
      auto got = events_.try_recv();
      if (!std::holds_alternative<PreviewEvent>(got)) return out;
      out.push_back(*std::get<PreviewEvent>(got));
    }
  }

  // The order matters: members are built from top to bottom, so the clock is in place before the
  // state, and the state exists before events_ subscribes to its store. Destruction runs the other
  // way.
  support::ManualClock clock_;
  support::ScopedClock scoped_;
  AppState state_;
  PreviewEvents::Receiver events_;
};

TEST_F(PreviewStoreTest, OpensNumberedTabsAndAnnouncesThem) {
  Json first = ok("preview.open", R"({"threadId":"T"})");
  // Compares the whole snapshot, so an added or missing member fails here too.
  EXPECT_EQ(first, Json::parse(R"({"threadId":"T","tabId":"tab_1","navStatus":{"_tag":"Idle"},"canGoBack":false,
      "canGoForward":false,"viewport":{"_tag":"fill"},"updatedAt":"2025-12-06T05:46:40.000Z"})"));
  auto opened = events();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]["type"], "opened");
  EXPECT_EQ(opened[0]["revision"], 1);
  EXPECT_EQ(opened[0]["serverEpoch"], state_.previews->server_epoch());
  EXPECT_EQ(opened[0]["createdAt"], first["updatedAt"]);
  EXPECT_EQ(opened[0]["snapshot"], first);
  EXPECT_EQ(state_.previews->server_epoch().size(), 36u);

  // Numbers are never reused: a closed tab's number stays spent (each is closed again to stay under the bound).
  std::vector<std::string> ids;
  // Each round opens and closes one tab, so only tab_1 and the current one are open at a time. The
  // numeric url does not make the open fail.
  for (int i = 2; i <= 36; ++i) {
    ids.push_back(ok("preview.open", R"({"threadId":"T","url":42})")["tabId"].get<std::string>());
    ok("preview.close", R"({"threadId":"T","tabId":")" + ids.back() + "\"}");
  }
  // ids starts with tab number 2, so number n sits at index n - 2. Numbers 10, 35 and 36 cover the
  // first letter, the last letter and the step to two digits.
  EXPECT_EQ(ids[10 - 2], "tab_a");
  EXPECT_EQ(ids[35 - 2], "tab_z");
  EXPECT_EQ(ids[36 - 2], "tab_10");
  EXPECT_EQ(preview_tab_id(36 * 36), "tab_100");
}

TEST_F(PreviewStoreTest, RefusesBadAddressesWithoutSpendingATab) {
  struct Refusal {
    std::string_view params;
    std::string message;
    Json details;
  };
  // The lengths count the raw text: three blanks give 3, and " [::1" gives 5 with its leading
  // blank. That last address names no protocol, yet the refusal reports https:.
  const Refusal refusals[] = {
      {R"({"threadId":"T","url":"   "})", "Invalid preview URL (empty; input length 3).",
       Json::parse(R"({"_tag":"PreviewInvalidUrlError","inputLength":3,"reason":"empty"})")},
      {R"({"threadId":"T","url":"ftp://192.0.2.1/"})", "Invalid preview URL (unsupported-protocol: ftp:; input length 16).",
       Json::parse(R"({"_tag":"PreviewInvalidUrlError","inputLength":16,"reason":"unsupported-protocol","protocol":"ftp:"})")},
      {R"({"threadId":"T","url":" [::1"})", "Invalid preview URL (parse: https:; input length 5).",
       Json::parse(R"({"_tag":"PreviewInvalidUrlError","inputLength":5,"reason":"parse","protocol":"https:"})")},
  };
  for (const auto& r : refusals) {
    auto result = call("preview.open", r.params);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (RpcError{RpcErrorCode::invalid_params, r.message, r.details}));
  }
  EXPECT_TRUE(events().empty());
  Json opened = ok("preview.open", R"({"threadId":"T","url":"localhost:5173"})");
  // Still the first number after three refusals, since the address is checked before a number is
  // taken.
  EXPECT_EQ(opened["tabId"], "tab_1");
  // A bare localhost address gains http and a closing slash. The title stays empty until a page
  // reports one.
  EXPECT_EQ(opened["navStatus"], Json::parse(R"({"_tag":"Loading","url":"http://localhost:5173/","title":""})"));
}

TEST_F(PreviewStoreTest, OpeningPastTheBoundOfAThreadOrOfTheServerIsRefusedUntilATabCloses) {
  const auto open = [&](std::string_view thread) { return call("preview.open", R"({"threadId":")" + std::string(thread) + "\"}"); };
  // Fills the thread with tab_1 to tab_8; the next call throws away their events so that the
  // emptiness check below sees only the refused open.
  for (std::size_t i = 0; i < kMaxPreviewTabsPerThread; ++i) ASSERT_TRUE(open("T"));
  events();
  auto refused = open("T");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (RpcError{RpcErrorCode::invalid_params,
                                       "This thread already has 8 browser tabs open, the most it allows; close one to open another.",
                                       Json::parse(R"({"_tag":"PreviewTabLimitError","threadId":"T","limit":8,"scope":"thread"})")}));
  // Nothing was announced nor numbered; another thread still opens tabs, and the thread again once one closed.
  EXPECT_TRUE(events().empty());
  // The refused tab is not in the list, and the next open gets number 9, so the refusal spent no
  // number either.
  EXPECT_EQ(ok("preview.list", R"({"threadId":"T"})")["sessions"].size(), kMaxPreviewTabsPerThread);
  EXPECT_EQ(ok("preview.open", R"({"threadId":"U"})")["tabId"], "tab_9");
  ok("preview.close", R"({"threadId":"T","tabId":"tab_3"})");
  // Closing tab_3 frees a place but not its number: the new tab is the tenth, and 10 is written
  // "a".
  EXPECT_EQ(ok("preview.open", R"({"threadId":"T"})")["tabId"], "tab_a");

  // The server's bound counts every thread's tabs.
  for (std::size_t open_now = kMaxPreviewTabsPerThread + 1, thread = 0; open_now < kMaxPreviewTabs; ++open_now)
    ASSERT_TRUE(open("V" + std::to_string(thread++ / 4)));
  // T holds 8 tabs, U one, and the loop added 15 across V0 to V3 with at most four each, which
  // makes 24. W has none of its own, so only the server's limit can refuse it.
  refused = open("W");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "The server already has 24 browser tabs open, the most it allows; close one to open another.");
  EXPECT_EQ(refused.error().details, Json::parse(R"({"_tag":"PreviewTabLimitError","threadId":"W","limit":24,"scope":"server"})"));
  // Closes U's single tab by thread alone, which leaves 23 open and room for W.
  ok("preview.close", R"({"threadId":"U"})");
  EXPECT_TRUE(open("W"));
}

TEST_F(PreviewStoreTest, UnknownTabsAreRefusedAndChangeNothing) {
  ok("preview.open", R"({"threadId":"T"})");
  events();
  // One set of parameters serves all four methods. The url is valid so that navigate gets past its
  // address check and reaches the tab lookup.
  for (const char* method : {"preview.reportStatus", "preview.resize", "preview.refresh", "preview.navigate"}) {
    auto result = call(method, R"({"threadId":"T","tabId":"X","url":"a.com"})");
    ASSERT_FALSE(result) << method;
    EXPECT_EQ(result.error(),
              (RpcError{RpcErrorCode::invalid_params, "Unknown preview session: thread=T, tab=X",
                        Json::parse(R"({"_tag":"PreviewSessionLookupError","threadId":"T","tabId":"X"})")}));
  }
  // the address is checked before the tab
  auto bad = call("preview.navigate", R"({"threadId":"T","tabId":"X","url":"ftp://a"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().details->at("_tag"), "PreviewInvalidUrlError");
  EXPECT_EQ(ok("preview.refresh", R"({"threadId":"T","tabId":"tab_1"})"), Json(nullptr));
  EXPECT_TRUE(events().empty());
  // The revision still stands at the one from the open: neither the refusals nor the successful
  // refresh raised it.
  EXPECT_EQ(ok("preview.list", R"({"threadId":"T"})")["revision"], 1);
}

TEST_F(PreviewStoreTest, StatusReportsNavigationAndResizeKeepWhatTheyShould) {
  ok("preview.open", R"({"threadId":"T"})");
  ok("preview.resize", R"({"threadId":"T","tabId":"tab_1","viewport":{"_tag":"fixed","width":390}})");
  // canGoForward is sent as the string "true" on purpose; the navigation below expects false, so
  // only a real boolean counts.
  ok("preview.reportStatus", R"({"threadId":"T","tabId":"tab_1","canGoBack":true,"canGoForward":"true",
      "navStatus":{"_tag":"Success","url":"http://a/","title":"Home"}})");
  // Sends no title, so "Home" from the report before it must survive, along with the history flag
  // and the fixed viewport.
  Json navigated = ok("preview.navigate", R"({"threadId":"T","tabId":"tab_1","url":"localhost:3000/x"})");
  EXPECT_EQ(navigated["navStatus"], Json::parse(R"({"_tag":"Success","url":"http://localhost:3000/x","title":"Home"})"));
  EXPECT_EQ(navigated["canGoBack"], true);
  EXPECT_EQ(navigated["canGoForward"], false);
  EXPECT_EQ(navigated["viewport"], Json::parse(R"({"_tag":"fixed","width":390})"));
  ok("preview.reportStatus", R"({"threadId":"T","tabId":"tab_1","canGoBack":true,
      "navStatus":{"_tag":"LoadFailed","url":"http://x/","title":"","code":-105,"description":"gone"}})");
  // Without a viewport the tab returns to fill, which the listing below confirms. The failed
  // status must survive this resize.
  ok("preview.resize", R"({"threadId":"T","tabId":"tab_1"})");

  auto seen = events();
  ASSERT_EQ(seen.size(), 6u);
  std::vector<std::string> types;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    types.push_back(seen[i]["type"].get<std::string>());
    // Six changes give revisions 1 to 6 with no gap, so no change was announced twice or left out.
    EXPECT_EQ(seen[i]["revision"], i + 1);
  }
  EXPECT_EQ(types, (std::vector<std::string>{"opened", "resized", "navigated", "navigated", "failed", "resized"}));
  // An exact comparison, which also proves that a "failed" event has no snapshot member.
  EXPECT_EQ(seen[4], Json::parse(R"({"type":"failed","threadId":"T","tabId":"tab_1","createdAt":"2025-12-06T05:46:40.000Z",
      "url":"http://x/","title":"","code":-105,"description":"gone","revision":5,"serverEpoch":")" +
                                 state_.previews->server_epoch() + "\"}"));
  Json listed = ok("preview.list", R"({"threadId":"T"})")["sessions"][0];
  EXPECT_EQ(listed["navStatus"]["_tag"], "LoadFailed");
  EXPECT_EQ(listed["viewport"], Json::parse(R"({"_tag":"fill"})"));
  // A report with neither status nor flags is accepted and resets the tab to Idle with canGoBack
  // false.
  ok("preview.reportStatus", R"({"threadId":"T","tabId":"tab_1"})");
  listed = ok("preview.list", R"({"threadId":"T"})")["sessions"][0];
  EXPECT_EQ(listed["navStatus"], Json::parse(R"({"_tag":"Idle"})"));
  EXPECT_EQ(listed["canGoBack"], false);
}

TEST_F(PreviewStoreTest, ListsOldestFirstAndClosesEveryTabOfAThread) {
  // The clock is moved back for the second tab, so order of opening and order of time differ:
  // tab_2 at +500 ms, tab_1 at +1000, tab_3 at +2000.
  for (std::int64_t at : {1000, 500, 2000}) {
    clock_.set_unix_millis(1'765'000'000'000 + at);
    ok("preview.open", R"({"threadId":"T"})");
  }
  ok("preview.open", R"({"threadId":"other"})");
  Json list = ok("preview.list", R"({"threadId":"T"})");
  std::vector<std::string> order;
  for (const Json& s : list["sessions"]) order.push_back(s["tabId"].get<std::string>());
  EXPECT_EQ(order, (std::vector<std::string>{"tab_2", "tab_1", "tab_3"}));
  // The revision belongs to the whole store, so the other thread's open is counted in this
  // thread's list.
  EXPECT_EQ(list["revision"], 4);
  events();

  // Closing an unknown tab succeeds quietly. The three closings after it start at revision 5,
  // which shows that it used none.
  EXPECT_EQ(ok("preview.close", R"({"threadId":"T","tabId":"nope"})"), Json(nullptr));
  EXPECT_EQ(ok("preview.close", R"({"threadId":"T"})"), Json(nullptr));
  auto closed = events();
  ASSERT_EQ(closed.size(), 3u);
  for (std::size_t i = 0; i < closed.size(); ++i) {
    EXPECT_EQ(closed[i]["type"], "closed");
    EXPECT_EQ(closed[i]["revision"], 5 + i);
    // The three tabs share one time because the store reads the clock once per close call.
    EXPECT_EQ(closed[i]["createdAt"], closed[0]["createdAt"]);
  }
  EXPECT_EQ(ok("preview.list", R"({"threadId":"T"})")["sessions"], Json::array());
  EXPECT_EQ(ok("preview.list", R"({"threadId":"other"})")["sessions"].size(), 1u);
}

TEST_F(PreviewStoreTest, ChecksParametersInOrderBeforeTouchingTheState) {
  struct ParamCase {
    std::string method;
    std::string_view params;
    std::string message;
  };
  // Most rows supply the earlier fields and leave out the one named in the message, which pins the
  // order of the checks. Null parameters, a blank tabId and a numeric threadId count as missing.
  const ParamCase cases[] = {
      {"preview.open", "null", "threadId is required"},
      {"preview.navigate", R"({"threadId":"T"})", "tabId is required"},
      {"preview.navigate", R"({"threadId":"T","tabId":"  "})", "tabId is required"},
      {"preview.navigate", R"({"threadId":"T","tabId":"t"})", "url is required"},
      {"preview.list", R"({"threadId":7})", "threadId is required"},
      {"previewAutomation.respond", R"({"clientId":"c","requestId":"r"})", "connectionId is required"},
      {"previewAutomation.focusHost", R"({"clientId":"c","connectionId":"x"})", "environmentId is required"},
  };
  for (const auto& c : cases) {
    auto result = call(c.method, c.params);
    ASSERT_FALSE(result) << c.method;
    // These refusals carry no details, unlike those that come from the store.
    EXPECT_EQ(result.error(), (RpcError{RpcErrorCode::invalid_params, c.message, std::nullopt}));
  }
  auto unknown = call("preview.bogus", "{}");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), RpcError::unknown_method("preview.bogus"));
  EXPECT_TRUE(events().empty());
  // a thread id keeps its blanks
  EXPECT_EQ(ok("preview.open", R"({"threadId":" T "})")["threadId"], " T ");
}

}  // namespace
}  // namespace kavri::server::preview
