// Helpers for the store's tests: a private temporary directory and small raw SQL helpers.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/envelope/pending_event.hpp"
#include "kavri/store/store/event_store.hpp"

namespace kavri::store::testing {

// Creates a fresh directory on construction and deletes it with its contents on destruction.
// Declare it before a store opened inside it, as the tests do: locals and members are destroyed in
// reverse order, so the store goes before its files.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, which is why it gets a writable string and
    // why the path is taken from that string afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "kavri-store-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    // The overload with an error code reports a failed removal there and does not throw for it,
    // since an exception leaving a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// There is no store to return after a failed open, so the error is recorded and the whole test
// process aborts.
inline EventStore open_or_die(const std::string& path) {
  auto store = open_store(path);
  if (!store) {
    ADD_FAILURE() << store_error_display(store.error());
    std::abort();
  }
  return std::move(*store);
}

// Runs SQL and fails the test on error.
inline void exec(EventStore& store, const std::string& sql) {
  auto r = store.db().execute(sql);
  ASSERT_TRUE(r) << r.error().message << "\n" << sql;
}

// Returns the first column of the first row. A statement that fails to prepare or a value that
// cannot be read gives -1, and a missing row fails the test, so expect -1 from a query only with
// care.
inline std::int64_t query_int(EventStore& store, const std::string& sql) {
  auto stmt = store.db().prepare(sql);
  EXPECT_TRUE(stmt) << sql;
  if (!stmt) return -1;
  auto row = stmt->step();
  EXPECT_TRUE(row && *row) << sql;
  auto v = stmt->column_int64(0);
  return v ? *v : -1;
}

// A missing row, a NULL and an unreadable value come back as distinct marker texts, so a failed
// comparison shows which one occurred and NULL is not mistaken for an empty string.
inline std::string query_text(EventStore& store, const std::string& sql) {
  auto stmt = store.db().prepare(sql);
  EXPECT_TRUE(stmt) << sql;
  if (!stmt) return {};
  auto row = stmt->step();
  if (!row || !*row) return "<no row>";
  if (stmt->column_is_null(0)) return "<null>";
  auto v = stmt->column_string(0);
  return v ? *v : "<error>";
}

namespace c = kavri::contracts;

inline c::EventBody thread_deleted(const std::string& thread, const std::string& at = "2026-01-01T00:00:00.000Z") {
  return c::ThreadDeleted{c::ThreadId::trusted(thread), at};
}

// Role and both times are fixed, so two messages built here differ only in what the caller passes.
inline c::EventBody message_sent(const std::string& thread, const std::string& message, const std::string& text,
                                 bool streaming) {
  c::ThreadMessageSent m;
  m.thread_id = c::ThreadId::trusted(thread);
  m.message_id = c::MessageId::trusted(message);
  m.role = c::OrchestrationMessageRole::Assistant;
  m.text = text;
  m.streaming = streaming;
  m.created_at = "2026-01-01T00:00:00.000Z";
  m.updated_at = "2026-01-01T00:00:00.000Z";
  return m;
}

// An activity whose payload is the given JSON text.
inline c::EventBody activity(const std::string& thread, const std::string& id, const std::string& kind,
                             const std::string& payload_json, const std::string& created_at) {
  c::ThreadActivityAppended a;
  a.thread_id = c::ThreadId::trusted(thread);
  a.activity.id = c::EventId::trusted(id);
  a.activity.tone = c::OrchestrationThreadActivityTone::Tool;
  a.activity.kind = kind;
  a.activity.summary = "s";
  // The text has to be valid JSON, because the parse result is dereferenced at once.
  a.activity.payload = c::make_json_value(*support::parse_json(payload_json));
  a.activity.created_at = created_at;
  return a;
}

// The time and the client actor are fixed. The aggregate kind is not derived from the body: an
// event of a project needs its kind passed explicitly, or it is filed under the thread kind.
inline core::PendingEvent pending(const std::string& aggregate_id, c::EventBody body, const std::string& command_id,
                                  c::OrchestrationAggregateKind kind = c::OrchestrationAggregateKind::Thread) {
  return core::build_pending_event(kind, aggregate_id, "2026-01-01T00:00:00.000Z", c::CommandId::trusted(command_id),
                                   c::OrchestrationActorKind::Client, std::move(body));
}

}  // namespace kavri::store::testing
