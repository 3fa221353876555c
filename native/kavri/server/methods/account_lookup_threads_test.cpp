#include "kavri/server/methods/account_lookup_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "kavri/core/time/time.hpp"
#include "kavri/server/methods/account_pool_fake_test_support.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/methods/qlix_methods.hpp"
#include "kavri/store/store/reads.hpp"

namespace kavri::server::methods {
namespace {

using namespace contracts;
using support::Json;
using Status = OrchestrationSessionStatus;

constexpr const char* kLookupNow = "2026-03-01T12:00:00.000Z";
constexpr std::int64_t kLookupHour = 3'600'000;

std::string lookup_ago(std::int64_t ms) { return core::format_ms(*core::parse_timestamp_ms(kLookupNow) - ms); }

struct LookupThreadRow {
  std::string id;
  std::string updated_at;
  std::optional<Status> status = std::nullopt;
  bool stored_session = true;
  bool deleted = false;
  std::optional<QlixThreadAccount> pin = std::nullopt;
};

class AccountLookupThreadsTest : public ::testing::Test {
 protected:
  // Adds the threads to the read model in this order and stores a Claude session ("s-<id>") for each that has one.
  void add(const std::vector<LookupThreadRow>& rows) {
    env_.state()->runtime.engine->with([&](CommandEngine& engine) {
      for (const LookupThreadRow& row : rows) {
        OrchestrationThread thread;
        thread.id = ThreadId::trusted(row.id);
        thread.updated_at = row.updated_at;
        if (row.status) {
          thread.session = OrchestrationSession{};
          thread.session->status = *row.status;
        }
        if (row.deleted) thread.deleted_at = kLookupNow;
        thread.qlix_account = row.pin;
        engine.read_model.threads.push_back(std::move(thread));
        if (row.stored_session)
          ASSERT_TRUE(store::upsert_provider_session(
              engine.store, {row.id, "claudeAgent", "s-" + row.id, std::nullopt, std::string(kLookupNow)}));
      }
    });
  }
  std::vector<AccountLookupThread> collect() {
    return testing::run_call(collect_account_lookup_threads(env_.state(), [this] {
      ++clock_reads_;
      return std::string(kLookupNow);
    }));
  }
  static std::vector<std::string> ids(const std::vector<AccountLookupThread>& threads) {
    std::vector<std::string> out;
    for (const auto& t : threads) out.push_back(t.thread_id);
    return out;
  }

  testing::MethodsTestState env_;
  std::atomic<int> clock_reads_ = 0;
};

TEST_F(AccountLookupThreadsTest, WithoutStoredClaudeSessionsNothingElseIsLookedAt) {
  add({{"running", lookup_ago(0), Status::Running, false}, {"recent", lookup_ago(kLookupHour), Status::Idle, false}});
  env_.state()->runtime.engine->with([](CommandEngine& engine) {
    ASSERT_TRUE(store::upsert_provider_session(engine.store, {"running", "codex", "c-1", std::nullopt, kLookupNow}));
  });
  EXPECT_TRUE(collect().empty());
  EXPECT_EQ(clock_reads_, 0);
}

TEST_F(AccountLookupThreadsTest, KeepsLiveOrRecentThreadsWithTheirSessionAndPin) {
  add({
      {"deleted", lookup_ago(0), Status::Running, true, true},
      {"no-session", lookup_ago(0), Status::Running, false},
      {"idle-25h", lookup_ago(25 * kLookupHour), Status::Idle},
      {"stopped-25h", lookup_ago(25 * kLookupHour), Status::Stopped},
      {"interrupted-25h", lookup_ago(25 * kLookupHour), Status::Interrupted},
      {"error-25h", lookup_ago(25 * kLookupHour), Status::Error},
      {"running-25h", lookup_ago(25 * kLookupHour), Status::Running, true, false, QlixThreadAccount{"acc-1", std::nullopt}},
      {"idle-1h", lookup_ago(kLookupHour), Status::Idle, true, false, QlixThreadAccount{"acc-2", "Work"}},
      {"unparsable-idle", "soon", Status::Idle},
  });
  const auto threads = collect();
  EXPECT_EQ(clock_reads_, 1);
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0], (AccountLookupThread{"idle-1h", "s-idle-1h", QlixThreadAccount{"acc-2", "Work"}, false}));
  EXPECT_EQ(threads[1],
            (AccountLookupThread{"running-25h", "s-running-25h", QlixThreadAccount{"acc-1", std::nullopt}, true}));
}

TEST_F(AccountLookupThreadsTest, KeepsTheNewestTwoHundredAndReadModelOrderForEqualTimes) {
  std::vector<LookupThreadRow> rows;
  // 250 qualifying threads, minutes apart, the oldest first; then two that share the newest time.
  for (int i = 0; i < 250; ++i) rows.push_back({"t" + std::to_string(i), lookup_ago((250 - i) * 60'000LL), Status::Idle});
  rows.push_back({"same-b", lookup_ago(0), Status::Ready});
  rows.push_back({"same-a", lookup_ago(0), Status::Idle});
  add(rows);
  const auto got = ids(collect());
  ASSERT_EQ(got.size(), kAccountLookupLimit);
  EXPECT_EQ(got[0], "same-b");
  EXPECT_EQ(got[1], "same-a");
  EXPECT_EQ(got[2], "t249");
  EXPECT_EQ(got.back(), "t52");  // 198 of t52..t249 after the two
}

TEST_F(AccountLookupThreadsTest, TheLookupMethodHandsTheCandidatesToTheAccountPool) {
  add({{"idle-1h", lookup_ago(kLookupHour), Status::Idle, true, false, QlixThreadAccount{"acc-2", std::nullopt}},
       {"live", lookup_ago(2 * kLookupHour), Status::Starting}});
  auto pool = std::make_shared<testing::RecordingAccountPool>();
  MethodHooks hooks = *built_in_method_hooks();
  hooks.account_pool = pool;
  env_.use_hooks(std::move(hooks));
  const MethodResult answer = testing::run_call(
      handle_qlix_method(env_.state(), "qlix.getThreadAccounts", Json::object(), [] { return std::string(kLookupNow); }));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, (Json{{"op", "read_thread_accounts"}}));
  ASSERT_EQ(pool->calls().size(), 1u);
  EXPECT_TRUE(pool->calls()[0].pooled);
  EXPECT_EQ(pool->calls()[0].call, *support::parse_json(R"(["read_thread_accounts",[
      ["idle-1h","s-idle-1h",{"accountId":"acc-2"},false],["live","s-live",null,true]]])"));
}

}  // namespace
}  // namespace kavri::server::methods
