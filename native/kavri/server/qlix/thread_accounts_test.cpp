/*
 * Runs the thread account lookup against a scripted pool under a fixed clock, and checks both the
 * returned snapshot and the requests the pool received. The fixture links its pool before each
 * test, so a test scripts the answers, calls the function with hand-made candidates and compares
 * the JSON. The cases cover the choice of source at its time limits, the limits on what is sent,
 * and the effect of failed answers.
 */
#include "kavri/server/qlix/thread_accounts.hpp"

#include <gtest/gtest.h>

#include "kavri/server/qlix/testing/pool_fixture.hpp"
#include "kavri/support/clock.hpp"

namespace kavri::server::qlix {
namespace {

using methods::AccountLookupThread;
using support::Json;
using testing::PoolFixture;

// Malformed expected JSON aborts the run, so a typing error in a test can't pass as a result.
Json threads_json(std::string_view text) {
  auto value = support::parse_json(text);
  if (!value) std::abort();
  return std::move(*value);
}

// 2026-03-01T10:00:00.000Z
constexpr std::int64_t kThreadsNowMs = 1772359200000;

// Takes `live` before `pin` so that the pin can be left out; the struct has them the other way
// round.
AccountLookupThread candidate(std::string thread, std::string session, bool live,
                              std::optional<contracts::QlixThreadAccount> pin = std::nullopt) {
  return AccountLookupThread{std::move(thread), std::move(session), std::move(pin), live};
}

contracts::QlixThreadAccount pin_of(std::string account, std::optional<std::string> label) {
  contracts::QlixThreadAccount pin;
  pin.account_id = std::move(account);
  pin.label = std::move(label);
  return pin;
}

class QlixThreadAccountsTest : public ::testing::Test {
 protected:
  QlixThreadAccountsTest() {
    // Fixes the time, which makes `fetchedAt` and the age of serving records exact.
    clock_.set_unix_millis(kThreadsNowMs);
    f_.link();
  }
  support::ManualClock clock_;
  // Declared after `clock_`, which it refers to, so it is built later and destroyed earlier.
  support::ScopedClock scoped_{clock_};
  PoolFixture f_;
};

TEST_F(QlixThreadAccountsTest, UnlinkedOrWithoutCandidatesNoRequestIsSent) {
  // The fixture's own pool is already linked, so the unlinked case needs a second one.
  PoolFixture unlinked;
  EXPECT_EQ(get_qlix_thread_accounts(unlinked.context, {candidate("t1", "s1", true)}),
            qlix_unavailable_snapshot("state-missing"));
  EXPECT_EQ(get_qlix_thread_accounts(f_.context, {}),
            threads_json(R"({"version":1,"status":"ready","fetchedAt":"2026-03-01T10:00:00.000Z","threads":{}})"));
  EXPECT_TRUE(f_.pool.requests().empty());
  EXPECT_TRUE(unlinked.pool.requests().empty());
}

TEST_F(QlixThreadAccountsTest, EachThreadGetsItsPinItsServingAccountOrTheActiveOne) {
  // The oldest time that is still fresh: "s-edge" uses it, and "s-stale" is one millisecond older.
  const std::int64_t at = kThreadsNowMs - 600000;
  // The times are spliced into the raw text. "s-future" gets a fraction (.7), which is truncated,
  // and lies five seconds ahead, which still counts as fresh.
  f_.pool.on("POST /sessions/lookup", R"({"ok":true,"data":{"sessions":{
      "s-pin-info":{"pin":{"label":" Work ","tier":" max "}},
      "s-edge":{"serving":{"id":" p1 ","at":)" + std::to_string(at) + R"(,"tier":"pro"}},
      "s-stale":{"serving":{"id":"p1","at":)" + std::to_string(at - 1) + R"(}},
      "s-future":{"serving":{"id":"p9","at":)" + std::to_string(kThreadsNowMs + 5000) + R"(.7,"label":"Later"}},
      "s-no-id":{"serving":{"at":)" + std::to_string(kThreadsNowMs) + R"(}},
      "s-text-at":{"serving":{"id":"p1","at":"now"}}}}})");
  // Two records share the id p1; the later one wins, so "t-edge" is expected under "b" and not
  // "a:o".
  f_.pool.on("GET /accounts", R"({"accounts":[{"id":"p1","accountUuid":"a","orgUuid":"o"},{"id":"p1","accountUuid":"b"}]})");
  f_.pool.on("GET /accounts/active", R"({"active":{"id":"p2","label":"Spare","accountUuid":"c"}})");
  // Two of the nine threads are missing from the expected map: "t-stale" is neither fresh nor
  // live, and "t-no-id" has a fresh record that names no account. "t-text-at" has a time that is
  // not a number, so its record is not fresh and the live thread takes the active account.
  const std::vector<AccountLookupThread> candidates = {
      candidate("t-pin", "s-none", false, pin_of("acct-1", "Mine")),
      candidate("t-pin-bare", "s-none", false, pin_of("acct-2", std::nullopt)),
      candidate("t-pin-info", "s-pin-info", false, pin_of("acct-3", "Old")),
      candidate("t-edge", "s-edge", false),
      candidate("t-stale-live", "s-stale", true),
      candidate("t-stale", "s-stale", false),
      candidate("t-future", "s-future", false),
      candidate("t-no-id", "s-no-id", true),
      candidate("t-text-at", "s-text-at", true),
  };
  EXPECT_EQ(get_qlix_thread_accounts(f_.context, candidates), threads_json(R"({"version":1,"status":"ready",
    "fetchedAt":"2026-03-01T10:00:00.000Z","threads":{
      "t-pin":{"accountId":"acct-1","label":"Mine","plan":null,"source":"pinned"},
      "t-pin-bare":{"accountId":"acct-2","label":"acct-2","plan":null,"source":"pinned"},
      "t-pin-info":{"accountId":"acct-3","label":"Work","plan":"max","source":"pinned"},
      "t-edge":{"accountId":"b","label":"p1","plan":"pro","source":"serving"},
      "t-stale-live":{"accountId":"c","label":"Spare","plan":null,"source":"active"},
      "t-future":{"accountId":"p9","label":"Later","plan":null,"source":"serving"},
      "t-text-at":{"accountId":"c","label":"Spare","plan":null,"source":"active"}}})"));
  const auto seen = f_.pool.requests();
  ASSERT_EQ(f_.pool.lines(), (std::vector<std::string>{"POST /sessions/lookup", "GET /accounts", "GET /accounts/active"}));
  // Ids go out in candidate order with repeats kept, and pinned threads are looked up too.
  EXPECT_EQ(seen[0].body,
            R"({"sessions":["s-none","s-none","s-pin-info","s-edge","s-stale","s-stale","s-future","s-no-id","s-text-at"]})");
  EXPECT_EQ(seen[0].bearer, "master-tok");
}

TEST_F(QlixThreadAccountsTest, TheLookupSendsAtMost200IdsOf200Characters) {
  f_.pool.on("POST /sessions/lookup", R"({"sessions":{}})");
  std::vector<AccountLookupThread> candidates;
  std::string long_id;
  // "é" takes two bytes in UTF-8, so this id has 250 characters in 500 bytes, and the 200
  // characters sent are its first 400 bytes.
  for (int i = 0; i < 250; ++i) long_id += "é";
  candidates.push_back(candidate("t0", long_id, false));
  // Together with t0 this makes 230 candidates; t0 has index 0, so the last id sent, at index 199,
  // is "s199".
  for (int i = 1; i < 230; ++i) candidates.push_back(candidate("t" + std::to_string(i), "s" + std::to_string(i), false));
  get_qlix_thread_accounts(f_.context, candidates);
  const Json body = *support::parse_json(f_.pool.requests().at(0).body);
  ASSERT_EQ(body["sessions"].size(), 200u);
  EXPECT_EQ(body["sessions"][0].get<std::string>(), long_id.substr(0, 400));
  EXPECT_EQ(body["sessions"][199], "s199");
}

TEST_F(QlixThreadAccountsTest, AFailedLookupIsUnavailableAndFailedListsOnlyDropTheirPart) {
  // The error text of the answer becomes the reason in the snapshot.
  f_.pool.on("POST /sessions/lookup", R"({"error":"lookup down"})", 503);
  EXPECT_EQ(get_qlix_thread_accounts(f_.context, {candidate("t1", "s1", true)}), qlix_unavailable_snapshot("lookup down"));

  // no sessions table, no active account: a pin stays, a live thread is left out
  f_.pool.on("POST /sessions/lookup", R"({"ok":true,"data":[]})");
  // Neither account list is scripted in this test. The live thread t1 has no active account to
  // take, while t2 needs only its pin.
  const Json answer = get_qlix_thread_accounts(f_.context, {candidate("t1", "s1", true), candidate("t2", "s2", false, pin_of("p", "P"))});
  EXPECT_EQ(answer["threads"], threads_json(R"({"t2":{"accountId":"p","label":"P","plan":null,"source":"pinned"}})"));
}

}  // namespace
}  // namespace kavri::server::qlix
