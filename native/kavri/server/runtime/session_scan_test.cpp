#include "kavri/server/runtime/session_scan.hpp"

#include <gtest/gtest.h>

#include "kavri/core/time/time.hpp"

namespace kavri::server {
namespace {

using namespace contracts;

constexpr const char* kNow = "2026-03-01T12:00:00.000Z";

std::string ago_ms(std::int64_t ms) { return core::format_ms(*core::parse_timestamp_ms(kNow) - ms); }

struct Row {
  std::string id;
  std::string updated_at;
  std::optional<OrchestrationSessionStatus> status;
  bool deleted = false;
  std::optional<QlixThreadAccount> account = std::nullopt;
};

std::vector<std::string> scan_ids(const std::vector<Row>& rows, const SessionsByThread& sessions,
                                  std::vector<StoredSessionEntry>* entries = nullptr) {
  std::vector<OrchestrationThread> threads;
  for (const Row& row : rows) {
    OrchestrationThread t;
    t.id = ThreadId::trusted(row.id);
    t.updated_at = row.updated_at;
    if (row.status) {
      t.session = OrchestrationSession{};
      t.session->status = *row.status;
    }
    if (row.deleted) t.deleted_at = kNow;
    t.qlix_account = row.account;
    threads.push_back(std::move(t));
  }
  std::vector<std::string> ids;
  auto scan = collect_stored_sessions(threads, sessions, *core::parse_timestamp_ms(kNow));
  while (auto entry = scan.next()) {
    ids.push_back(entry->thread_id);
    if (entries) entries->push_back(std::move(*entry));
  }
  return ids;
}

TEST(StoredSessionScan, KeepsLiveOrRecentThreadsWithAStoredSession) {
  using S = OrchestrationSessionStatus;
  const std::vector<Row> rows = {
      {"deleted-running", ago_ms(0), S::Running, true},
      {"no-stored-session", ago_ms(0), S::Running},
      {"edge-kept", ago_ms(86'400'000), std::nullopt},
      {"edge-dropped", ago_ms(86'400'001), S::Idle},
      {"old-running", ago_ms(7 * 86'400'000LL), S::Running},
      {"old-ready", ago_ms(7 * 86'400'000LL), S::Ready},
      {"old-error", ago_ms(7 * 86'400'000LL), S::Error},
      {"future", ago_ms(-5'000), S::Stopped},
      {"unparsable-live", "yesterday", S::Starting},
      {"unparsable-idle", "yesterday", S::Interrupted},
  };
  SessionsByThread sessions;
  for (const Row& row : rows)
    if (row.id != "no-stored-session") sessions[row.id] = "sess-" + row.id;

  std::vector<StoredSessionEntry> entries;
  EXPECT_EQ(scan_ids(rows, sessions, &entries),
            (std::vector<std::string>{"edge-kept", "old-running", "old-ready", "future", "unparsable-live"}));
  EXPECT_EQ(entries[0].provider_session_id, "sess-edge-kept");
  EXPECT_FALSE(entries[0].live);
  EXPECT_TRUE(entries[1].live);
  EXPECT_EQ(entries[4].updated_ms, 0);
  EXPECT_TRUE(scan_ids(rows, {}).empty());
  EXPECT_TRUE(scan_ids({}, sessions).empty());
}

TEST(StoredSessionScan, CopiesTheAccountPin) {
  const std::vector<Row> rows = {{"pinned", ago_ms(0), std::nullopt, false, QlixThreadAccount{"acc-1", std::nullopt}},
                                 {"pool", ago_ms(0), std::nullopt}};
  std::vector<StoredSessionEntry> entries;
  scan_ids(rows, {{"pinned", "s1"}, {"pool", "s2"}}, &entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].account, (QlixThreadAccount{"acc-1", std::nullopt}));
  EXPECT_EQ(entries[1].account, std::nullopt);
}

}  // namespace
}  // namespace kavri::server
