// A deterministic generator of event logs shaped like months of real use, for the start-up benchmark
// and the maintenance tests: projects, threads, turns with streamed assistant deltas, tool calls
// stored one row per update under their own activity ids (the form older logs hold), approvals,
// session changes, checkpoints and settles, with the receipts of the commands that wrote them.
//
// Rows are written as stored text straight into an opened store, in one transaction:
//
//   auto store = open_store(path);
//   generate_log(*store, {.events = 5000});
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/store/store/event_store.hpp"

namespace kavri::store::testing {

// The same options give the same log, as ids, texts and times derive from the seed and the
// counters. projects must be at least 1, because threads are dealt out modulo that number.
struct GeneratedLogOptions {
  std::int64_t events = 1'000'000;  // rows written, give or take the end of the last turn
  int projects = 4;
  int threads = 0;                   // 0: one per 5,000 events, at least 2
  std::uint64_t seed = 1;
  int payload_scale = 100;           // percent of the usual size of long texts (tool output, answers)
};

// Each event writes one receipt, so the first two figures end up equal. tool_rows leaves out the
// approval activities, and streamed_rows counts the pieces of an answer but not the completed
// message.
struct GeneratedLogFigures {
  std::int64_t events = 0;
  std::int64_t receipts = 0;
  std::int64_t tool_rows = 0;
  std::int64_t streamed_rows = 0;
};

namespace generated_log_detail {

// A xorshift generator kept here so that a seed gives the same numbers with any standard library.
// A zero state would stay zero for good; the + 1 gives seed 0 the state 1. Adding or removing a
// draw anywhere shifts everything generated after it.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Gives 0 to n - 1; n must be positive.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

// The texts are pasted into JSON without escaping, so a word must not contain a quote, a backslash
// or a control character. The accented words make byte counts differ from character counts.
inline constexpr std::string_view kWords[] = {
    "the",  "build", "fails", "because", "of",    "a",      "missing", "header", "in",     "module", "we",
    "can",  "fix",   "it",    "by",      "adding", "tests", "café",    "parser", "returns", "error",  "value",
    "line", "file",  "path",  "run",     "check", "config", "naïve",   "thread", "store",  "event"};

// Appends whole words until at least the given number of bytes has been added, so it can overshoot
// by part of a word. For 8 bytes, "the" (3) is too short and "the build" (9) ends the loop. The
// line break is the two characters of a JSON escape, not a raw newline, which a JSON string may
// not hold.
inline void append_words(std::string& out, Rng& rng, std::size_t bytes) {
  std::size_t start = out.size();
  while (out.size() - start < bytes) {
    if (out.size() != start) out += rng.below(12) == 0 ? "\\n" : " ";
    out += kWords[rng.below(static_cast<int>(std::size(kWords)))];
  }
}

// Second 90061 is day 1 with a rest of 3661, and 90061 * 37 ends in 257, which gives
// 2026-01-02T01:01:01.257Z. Day 28 becomes 1 February. The month returns to January after 336
// days; a million events at about two seconds each cover some 23 days.
inline std::string timestamp(std::int64_t second) {
  // Whole seconds from 2026-01-01T00:00:00Z, spread over 28-day months.
  std::int64_t day = second / 86400, rest = second % 86400;
  char buf[40];
  std::snprintf(buf, sizeof buf, "2026-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(1 + (day / 28) % 12), static_cast<long long>(1 + day % 28),
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60), static_cast<long long>((second * 37) % 1000));
  return buf;
}

// Two draws fill the digits, while the fixed 4 and a put the version and variant where a random
// UUID has them. The last two groups take the top 12 and the low 48 bits of b, which do not
// overlap.
inline std::string uuid(Rng& rng) {
  std::uint64_t a = rng.next(), b = rng.next();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08llx-%04llx-4%03llx-a%03llx-%012llx", static_cast<unsigned long long>(a >> 32),
                static_cast<unsigned long long>((a >> 16) & 0xffff), static_cast<unsigned long long>(a & 0xfff),
                static_cast<unsigned long long>(b >> 52), static_cast<unsigned long long>(b & 0xffffffffffffull));
  return buf;
}

// Holds the state that every row shares: the clock, the counter, the generator and the figures.
// run drives it and is meant to be called once per Writer; the database is borrowed and must
// outlive it.
class Writer {
 public:
  Writer(sqlite::Database& db, const GeneratedLogOptions& options)
      : db_(db), options_(options), rng_(options.seed) {}

  StoreResult<GeneratedLogFigures> run();

 private:
  // version is the last stream version written, so the next event of the thread takes version + 1
  // and a stream starts at 1.
  struct Thread {
    std::string id;
    std::string project;
    std::int64_t version = 0;
    int turns = 0;
  };

  StoreResult<void> event(std::string_view kind, const std::string& aggregate, std::int64_t& version,
                          std::string_view type, const std::string& payload, bool provider,
                          std::string_view metadata = "{}");
  StoreResult<void> turn(Thread& thread);
  std::string now() { return timestamp(clock_); }
  // At scale 100, 200 bytes stay 200; at scale 1 they would be 2 and are raised to 8, so a text is
  // never empty.
  std::size_t scaled(std::size_t bytes) const {
    return std::max<std::size_t>(8, bytes * static_cast<std::size_t>(options_.payload_scale) / 100);
  }

  sqlite::Database& db_;
  GeneratedLogOptions options_;
  Rng rng_;
  std::int64_t clock_ = 0;
  std::int64_t counter_ = 0;
  GeneratedLogFigures figures_;
};

// Writes one event and the receipt of its command. The clock moves 1 to 3 seconds on entry, after
// the caller has built the payload, so a time taken from now() in the arguments lies slightly
// before the row's occurred_at. payload and metadata are stored as given and must already be
// complete JSON.
inline StoreResult<void> Writer::event(std::string_view kind, const std::string& aggregate, std::int64_t& version,
                                       std::string_view type, const std::string& payload, bool provider,
                                       std::string_view metadata) {
  ++counter_;
  clock_ += 1 + rng_.below(3);
  std::string event_id = uuid(rng_);
  // Command ids are the primary key of the receipts and must not repeat. The counter advances for
  // provider events too, so the client numbers have gaps.
  std::string command_id = provider ? "provider:" + uuid(rng_) : "client:" + std::to_string(counter_);
  std::string at = now();
  // synced_at is left out and stays NULL, so each generated row counts as unsynced. The command id
  // is also bound as the correlation id.
  auto insert = db_.prepare_cached(
      "INSERT INTO events (event_id, aggregate_kind, aggregate_id, stream_version, event_type, occurred_at, command_id, "
      "causation_event_id, correlation_id, actor_kind, payload_json, metadata_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
      "?7, NULL, ?8, ?9, ?10, ?11)");
  if (!insert) return std::unexpected(StoreError(insert.error()));
  // Each step runs only if the one before succeeded, so status ends up holding the first error.
  sqlite::SqlResult<void> status = insert->bind(1, event_id);
  if (status) status = insert->bind(2, kind);
  if (status) status = insert->bind(3, aggregate);
  if (status) status = insert->bind(4, ++version);
  if (status) status = insert->bind(5, type);
  if (status) status = insert->bind(6, at);
  if (status) status = insert->bind(7, command_id);
  if (status) status = insert->bind(8, command_id);
  if (status) status = insert->bind(9, provider ? "provider" : "client");
  if (status) status = insert->bind(10, payload);
  if (status) status = insert->bind(11, metadata);
  if (status) status = insert->run();
  if (!status) return std::unexpected(StoreError(status.error()));
  // Must be read before the receipt is inserted, because that insert changes the last rowid.
  // sequence is the table's INTEGER PRIMARY KEY and therefore equal to the rowid.
  std::int64_t sequence = db_.last_insert_rowid();
  ++figures_.events;
  auto receipt = db_.prepare_cached(
      "INSERT INTO command_receipts (command_id, aggregate_kind, aggregate_id, accepted_at, result_sequence, status, "
      "error) VALUES (?1, ?2, ?3, ?4, ?5, 'accepted', NULL)");
  if (!receipt) return std::unexpected(StoreError(receipt.error()));
  status = receipt->bind(1, command_id);
  if (status) status = receipt->bind(2, kind);
  if (status) status = receipt->bind(3, aggregate);
  if (status) status = receipt->bind(4, at);
  if (status) status = receipt->bind(5, sequence);
  if (status) status = receipt->run();
  if (!status) return std::unexpected(StoreError(status.error()));
  ++figures_.receipts;
  return {};
}

// Writes one whole turn in the order a reader replays it: user message, start request, running
// session, streamed answer, tool call, perhaps an approval, completed answer, diff, ready session,
// settled. That makes 23 to 30 events. The first failing event ends the turn, and its error is
// returned.
inline StoreResult<void> Writer::turn(Thread& t) {
  const int n = ++t.turns;
  const std::string turn_id = "turn-" + std::to_string(n);
  // An opened JSON object ending in a comma; each payload below appends its own fields and the
  // closing brace.
  const std::string head = R"({"threadId":")" + t.id + R"(",)";
  // The quotes around the turn id belong to the active branch, because an inactive session needs a
  // bare JSON null. now() is read at each call, so the two sessions of a turn carry different
  // times.
  auto session = [&](std::string_view status, bool active) {
    return head + R"("session":{"threadId":")" + t.id + R"(","status":")" + std::string(status) +
           R"(","providerName":"codex","providerInstanceId":"codex","runtimeMode":"full-access","activeTurnId":)" +
           (active ? "\"" + turn_id + "\"" : std::string("null")) + R"(,"lastError":null,"updatedAt":")" + now() +
           R"("}})";
  };

  std::string prompt;
  append_words(prompt, rng_, scaled(200));
  const std::string user_message = "msg-" + std::to_string(n) + "-user";
  // Taken once so that createdAt and updatedAt of the message agree.
  const std::string text_at = now();
  if (auto r = event("thread", t.id, t.version, "thread.message-sent",
                     head + R"("messageId":")" + user_message + R"(","role":"user","text":")" + prompt +
                         R"(","attachments":[],"turnId":null,"streaming":false,"createdAt":")" + text_at +
                         R"(","updatedAt":")" + text_at + R"("})",
                     false);
      !r)
    return r;
  if (auto r = event("thread", t.id, t.version, "thread.turn-start-requested",
                     head + R"("messageId":")" + user_message +
                         R"(","runtimeMode":"full-access","interactionMode":"default","createdAt":")" + now() + R"("})",
                     false);
      !r)
    return r;
  if (auto r = event("thread", t.id, t.version, "thread.session-set", session("running", true), true); !r) return r;

  // The answer is streamed in pieces, then completed with its whole text.
  const std::string answer_id = "msg-" + std::to_string(n) + "-assistant";
  // Shared by the pieces and the completed message, so the answer keeps one createdAt while
  // updatedAt moves on.
  const std::string answer_at = now();
  std::string whole;
  // 14 to 18 pieces of about 40 bytes each; payload_scale does not affect them.
  const int deltas = 14 + rng_.below(5);
  for (int i = 0; i < deltas; ++i) {
    std::string piece;
    append_words(piece, rng_, 40);
    // The trailing space separates this piece from the next one, so whole is exactly the pieces
    // joined together.
    piece += ' ';
    whole += piece;
    if (auto r = event("thread", t.id, t.version, "thread.message-sent",
                       head + R"("messageId":")" + answer_id + R"(","role":"assistant","text":")" + piece +
                           R"(","turnId":")" + turn_id + R"(","streaming":true,"createdAt":")" + answer_at +
                           R"(","updatedAt":")" + now() + R"("})",
                       true, R"({"providerTurnId":"pt-)" + std::to_string(n) + R"("})");
        !r)
      return r;
    ++figures_.streamed_rows;
  }

  // One tool call, one row per update, each under its own activity id.
  const std::string call = "call_" + uuid(rng_).substr(0, 12);
  const std::string command = "npm test -- --shard " + std::to_string(n);
  std::string output;
  append_words(output, rng_, scaled(6000));
  // Odd turns write three tool rows and even turns two, without the tool.updated row.
  const int updates = n % 2;
  const char* kinds[] = {"tool.started", "tool.updated", "tool.completed"};
  for (int step = 0; step < 3; ++step) {
    if (step == 1 && updates == 0) continue;
    std::string payload = R"({"toolCallId":")" + call + R"(","command":")" + command + "\"";
    // The partial output ends at the first space at or after the middle, so neither a UTF-8
    // character nor an escape is cut in two. "the build fails" has 15 bytes; the search from 7
    // finds the space at 9 and keeps "the build". With no space left, find gives npos and the
    // whole text is kept.
    if (step == 1) payload += R"(,"output":")" + output.substr(0, output.find(' ', output.size() / 2)) + "\"";
    if (step == 2) payload += R"(,"exitCode":0,"output":")" + output + "\"";
    payload += "}";
    // Every row gets a fresh activity id; toolCallId and providerItemId are what tie the rows of
    // one call together.
    if (auto r = event("thread", t.id, t.version, "thread.activity-appended",
                       head + R"("activity":{"id":")" + uuid(rng_) + R"(","tone":"tool","kind":")" + kinds[step] +
                           R"(","summary":"Ran )" + command + R"(","payload":)" + payload + R"(,"turnId":")" + turn_id +
                           R"(","createdAt":")" + now() + R"("}})",
                       true, R"({"providerTurnId":"pt-)" + std::to_string(n) + R"(","providerItemId":")" + call + R"("})");
        !r)
      return r;
    ++figures_.tool_rows;
  }

  // Turns 4, 8 and so on add three events: the request, the client's answer and the resolution.
  // The answer is written at the start of the second pass, so it falls between the two activities.
  if (n % 4 == 0) {  // an approval, asked and answered
    const std::string request = "req-" + t.id + "-" + std::to_string(n);
    for (const char* kind : {"approval.requested", "approval.resolved"}) {
      if (std::string_view(kind) == "approval.resolved")
        if (auto r = event("thread", t.id, t.version, "thread.approval-response-requested",
                           head + R"("requestId":")" + request + R"(","decision":"accept","createdAt":")" + now() +
                               R"("})",
                           false);
            !r)
          return r;
      if (auto r = event("thread", t.id, t.version, "thread.activity-appended",
                         head + R"("activity":{"id":")" + std::string(kind) + ":" + request +
                             R"(","tone":"approval","kind":")" + kind + R"(","summary":"Command approval","payload":{"requestId":")" +
                             request + R"(","requestKind":"command"},"turnId":")" + turn_id + R"(","createdAt":")" + now() +
                             R"("}})",
                         true, R"({"requestId":")" + request + R"("})");
          !r)
        return r;
    }
  }

  // Repeats the message id of the pieces with streaming false and the whole text, so a reader has
  // to replace the pieces rather than append to them.
  if (auto r = event("thread", t.id, t.version, "thread.message-sent",
                     head + R"("messageId":")" + answer_id + R"(","role":"assistant","text":")" + whole +
                         R"(","turnId":")" + turn_id + R"(","streaming":false,"createdAt":")" + answer_at +
                         R"(","updatedAt":")" + now() + R"("})",
                     true);
      !r)
    return r;
  // The source path cycles through 17 names, so later turns modify the same files again, while the
  // test path is new for each turn of a thread. The array is spliced in below without quotes.
  std::string files = R"([{"path":"src/module_)" + std::to_string(n % 17) +
                      R"(.cpp","kind":"modified","additions":12,"deletions":4},{"path":"tests/t_)" + std::to_string(n) +
                      R"(.cpp","kind":"added","additions":30,"deletions":0}])";
  if (auto r = event("thread", t.id, t.version, "thread.turn-diff-completed",
                     head + R"("turnId":")" + turn_id + R"(","checkpointTurnCount":)" + std::to_string(n) +
                         R"(,"checkpointRef":"refs/kavri/checkpoints/)" + t.id + "/" + std::to_string(n) +
                         R"(","status":"ready","files":)" + files + R"(,"assistantMessageId":")" + answer_id +
                         R"(","completedAt":")" + now() + R"("})",
                     true);
      !r)
    return r;
  // Clears the active turn before the thread is settled.
  if (auto r = event("thread", t.id, t.version, "thread.session-set", session("ready", false), true); !r) return r;
  const std::string at = now();
  return event("thread", t.id, t.version, "thread.settled",
               head + R"("settledAt":")" + at + R"(","updatedAt":")" + at + R"("})", false);
}

// Creates projects, then threads, then turns, so that an event refers to projects and threads
// already in the log. The creation rows count towards options.events, and a very small target may
// leave no room for a turn.
inline StoreResult<GeneratedLogFigures> Writer::run() {
  // 1,000,000 events give 200 threads; 5,000 would give one and are raised to 2.
  const int thread_count =
      options_.threads > 0 ? options_.threads : static_cast<int>(std::max<std::int64_t>(2, options_.events / 5000));
  std::vector<Thread> threads;
  for (int p = 0; p < options_.projects; ++p) {
    std::string project = "project-" + std::to_string(p + 1);
    std::int64_t version = 0;
    const std::string at = now();
    if (auto r = event("project", project, version, "project.created",
                       R"({"projectId":")" + project + R"(","title":"Project )" + std::to_string(p + 1) +
                           R"(","workspaceRoot":"/home/user/src/)" + project + R"(","scripts":[],"createdAt":")" + at +
                           R"(","updatedAt":")" + at + R"("})",
                       false);
        !r)
      return std::unexpected(r.error());
  }
  for (int i = 0; i < thread_count; ++i) {
    // Threads are dealt to the projects in turn: with 4 projects, i = 5 is thread-6 in project-2.
    Thread t{"thread-" + std::to_string(i + 1), "project-" + std::to_string(i % options_.projects + 1)};
    const std::string at = now();
    if (auto r = event("thread", t.id, t.version, "thread.created",
                       R"({"threadId":")" + t.id + R"(","projectId":")" + t.project + R"(","title":"Thread )" +
                           std::to_string(i + 1) +
                           R"(","modelSelection":{"instanceId":"codex","model":"gpt-5-codex"},"runtimeMode":"full-access","interactionMode":"default","branch":null,"worktreePath":null,"createdAt":")" +
                           at + R"(","updatedAt":")" + at + R"("})",
                       false);
        !r)
      return std::unexpected(r.error());
    // Moved in after its creation event, so the stored version is already 1 and the first turn
    // continues from 2.
    threads.push_back(std::move(t));
  }
  // Turns interleave across threads as real use does; every 50th thread ends with a running turn.
  while (figures_.events < options_.events) {
    // The target is checked between turns, so the last one can exceed it by up to 29 events. The
    // reference stays valid during the turn because the vector no longer grows.
    Thread& t = threads[static_cast<std::size_t>(rng_.below(thread_count))];
    if (auto r = turn(t); !r) return std::unexpected(r.error());
  }
  // With 200 threads this picks indexes 0, 50, 100 and 150. The row comes after all turns, so it
  // is the last one of its thread, and it names a turn id that no generated turn uses.
  for (std::size_t i = 0; i < threads.size(); i += 50) {
    Thread& t = threads[i];
    const std::string head = R"({"threadId":")" + t.id + R"(",)";
    if (auto r = event("thread", t.id, t.version, "thread.session-set",
                       head + R"("session":{"threadId":")" + t.id +
                           R"(","status":"running","providerName":"codex","runtimeMode":"full-access","activeTurnId":"turn-x","lastError":null,"updatedAt":")" +
                           now() + R"("}})",
                       true);
        !r)
      return std::unexpected(r.error());
  }
  return figures_;
}

}  // namespace generated_log_detail

// The store must not already hold a generated log: streams start at version 1 again, so the first
// project event would break the unique stream index. One transaction around the run spares a
// commit per row, and an immediate one takes the write lock at the start.
inline StoreResult<GeneratedLogFigures> generate_log(EventStore& store, const GeneratedLogOptions& options) {
  generated_log_detail::Writer writer(store.db(), options);
  return sqlite::with_immediate_transaction(store.db(), [&] { return writer.run(); });
}

}  // namespace kavri::store::testing
