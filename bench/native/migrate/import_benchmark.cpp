// The import of an earlier install's event log: 100,000 events (a project and its threads, each thread's
// creation carrying a title of 200-2000 bytes) from a generated state database into a fresh store, at the
// start-up's batch size of 5000. Reports events per second and the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kavri/migrate/run.hpp"
#include "kavri/migrate/state_db.hpp"
#include "kavri/store/sqlite/database.hpp"

namespace {

namespace fs = std::filesystem;
using kavri::store::sqlite::Database;

// Answers without looking at the machine: the empty result is the success value of std::expected,
// and each process id is reported as not running.
class NoHost final : public kavri::migrate::LegacyHost {
 public:
  std::expected<void, std::string> decommission_unit(const fs::path&) override { return {}; }
  bool is_process_alive(std::uint32_t) override { return false; }
};

// Stops the whole process on a failed step, in release builds too, where an assert would vanish. A
// broken setup therefore never yields a figure.
void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "import benchmark: %s failed\n", what);
    std::abort();
  }
}

// Builds the earlier install under a new temporary directory and returns its root; the caller has
// to remove it. The events go into userdata/state.sqlite, the same directory from which the
// benchmark later clears the import's results.
fs::path make_install(int events) {
  std::string pattern = (fs::temp_directory_path() / "kavri-migrate-bench-XXXXXX").string();
  // mkdtemp replaces the X characters inside the string itself, so it needs writable storage, and
  // root may be taken from pattern only after this call.
  must(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  const fs::path root = pattern;
  fs::create_directories(root / "userdata");
  auto db = Database::open((root / "userdata" / "state.sqlite").string());
  must(db.has_value(), "open");
  must(db->execute("CREATE TABLE effect_sql_migrations (migration_id INTEGER); INSERT INTO effect_sql_migrations "
                   "VALUES (38)")
           .has_value(),
       "migrations");
  must(db->execute("CREATE TABLE orchestration_events (sequence INTEGER PRIMARY KEY, event_id TEXT, aggregate_kind "
                   "TEXT, stream_id TEXT, stream_version INTEGER, event_type TEXT, occurred_at TEXT, command_id TEXT, "
                   "causation_event_id TEXT, correlation_id TEXT, actor_kind TEXT, payload_json TEXT, metadata_json TEXT)")
           .has_value(),
       "events table");
  must(db->execute("CREATE TABLE auth_sessions (session_id TEXT, subject TEXT, scopes TEXT, method TEXT, client_label "
                   "TEXT, client_ip_address TEXT, client_user_agent TEXT, client_device_type TEXT, client_os TEXT, "
                   "client_browser TEXT, issued_at TEXT, expires_at TEXT, last_connected_at TEXT, revoked_at TEXT)")
           .has_value(),
       "sessions table");
  must(db->execute("CREATE TABLE provider_session_runtime (thread_id TEXT, provider_name TEXT, adapter_key TEXT, "
                   "runtime_mode TEXT, status TEXT, last_seen_at TEXT, resume_cursor_json TEXT, runtime_payload_json "
                   "TEXT, provider_instance_id TEXT)")
           .has_value(),
       "cursors table");
  // Gives each remaining legacy table a single placeholder column. The three skipped names were
  // created above with real columns, and a second CREATE TABLE for them would fail. The name is
  // joined into the text because SQL cannot bind an identifier.
  for (auto table : kavri::migrate::kLegacyTables)
    if (table != "orchestration_events" && table != "auth_sessions" && table != "provider_session_runtime") must(db->execute("CREATE TABLE " + std::string(table) + " (id TEXT)").has_value(), "table");
  // One transaction spans all the inserts; otherwise SQLite would commit each of the 100,000 rows
  // separately.
  must(db->execute("BEGIN").has_value(), "begin");
  // Event 1 creates project p1 and must come first, as each later event creates a thread that
  // names it. i is also the sequence and part of the stream name, so no stream has a second event
  // and the literal version 1 fits them all.
  for (int i = 1; i <= events; ++i) {
    // A cached statement is reset when handed back at the end of each pass.
    auto insert = db->prepare_cached("INSERT INTO orchestration_events VALUES (?1, ?2, ?3, ?4, 1, ?5, "
                                     "'2024-01-01T00:00:00.000Z', ?6, NULL, NULL, 'client', ?7, '{\"adapterKey\":\"a\"}')");
    must(insert.has_value(), "prepare");
    const bool project = i == 1;
    const std::string stream = project ? "p1" : "t" + std::to_string(i);
    // Lengths run from 200 to 1999: i = 2 gives 200 + 74 = 274, and i = 49 wraps to 200 + 1813 %
    // 1800 = 213.
    const std::string title(200 + (i * 37) % 1800, 'x');
    const std::string payload =
        project ? R"({"projectId":"p1","title":"P","workspaceRoot":"/w","scripts":[],"createdAt":"c","updatedAt":"u"})"
                : R"({"threadId":")" + stream + R"(","projectId":"p1","title":")" + title +
                      R"(","modelSelection":{"instanceId":"codex","model":"gpt"},"branch":null,"worktreePath":null,)"
                      R"("createdAt":"2024-01-01T00:00:00.000Z","updatedAt":"2024-01-01T00:00:00.000Z"})";
    (void)insert->bind(1, std::int64_t{i});
    (void)insert->bind(2, "e" + std::to_string(i));
    (void)insert->bind(3, project ? "project" : "thread");
    (void)insert->bind(4, stream);
    (void)insert->bind(5, project ? "project.created" : "thread.created");
    (void)insert->bind(6, "c" + std::to_string(i));
    (void)insert->bind(7, payload);
    must(insert->run().has_value(), "insert");
  }
  must(db->execute("COMMIT").has_value(), "commit");
  return root;
}

// The install is generated once, before the loop, and its state.sqlite stays in place for each
// iteration to read.
void BM_ImportLegacyEvents(benchmark::State& state) {
  const int events = static_cast<int>(state.range(0));
  const fs::path root = make_install(events);
  const fs::path userdata = root / "userdata";
  NoHost host;
  for (auto _ : state) {
    state.PauseTiming();
    // Clears what an earlier iteration left, so that each import starts with no store. The -wal
    // and -shm files belong to the SQLite database beside them and have to go with it. On the
    // first pass the files are absent, which fs::remove does not treat as an error.
    for (const char* name : {"kavri.sqlite", "kavri.sqlite-wal", "kavri.sqlite-shm", "legacy-migration.json"})
      fs::remove(userdata / name);
    state.ResumeTiming();
    auto receipt = kavri::migrate::run_legacy_import(root, {.batch_size = 5000}, host, {});
    // Printed before the check below, because must reports only a fixed label and then aborts.
    if (!receipt) std::fprintf(stderr, "import benchmark: %s\n", receipt.error().to_string().c_str());
    // The count is compared as well, since an import that stopped short would otherwise pass for a
    // fast one.
    must(receipt.has_value() && receipt->events_imported == static_cast<std::uint64_t>(events), "import");
  }
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  state.SetItemsProcessed(state.iterations() * events);
  // Linux gives ru_maxrss in KiB, so 204800 becomes 200 MiB. It is the peak of the whole process
  // so far, generating the install included.
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // With an error code, a failed cleanup does not throw away the finished measurement.
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_ImportLegacyEvents)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
