#include "kavri/server/terminal/registry.hpp"

#include <boost/asio/post.hpp>
#include <utility>

#include "kavri/core/time/time.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::server::terminal {

const streams::EncodedItem& TerminalItem::encoded() const {
  std::call_once(encode_once_, [this] { encoded_ = streams::encode_item(value_); });
  return encoded_;
}

TerminalManager::TerminalManager()
    : terminals(std::make_shared<TerminalTable>()),
      events(std::make_shared<TerminalChannel>(kTerminalEventCapacity)),
      metadata(std::make_shared<TerminalChannel>(kTerminalMetadataCapacity)) {}

std::size_t TerminalKeyHash::operator()(const TerminalKey& key) const noexcept {
  const std::size_t a = std::hash<std::string>{}(key.thread_id);
  const std::size_t b = std::hash<std::string>{}(key.terminal_id);
  return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

void publish_terminal_event(TerminalChannel& events, TerminalSession& session, support::Json event) {
  ++session.sequence;
  session.updated_at = core::now_iso();
  event["threadId"] = session.thread_id;
  event["terminalId"] = session.terminal_id;
  event["sequence"] = session.sequence;
  events.send(std::make_shared<const TerminalItem>(std::move(event), session.client));
}

void publish_terminal_upsert(TerminalChannel& metadata, const TerminalSession& session) {
  support::Json item = support::Json::object();
  item["type"] = "upsert";
  item["terminal"] = terminal_record_value(build_terminal_metadata(session));
  metadata.send(std::make_shared<const TerminalItem>(std::move(item), session.client));
}

namespace {

void fill_fields(TerminalFields& out, const TerminalSession& session) {
  out.thread_id = session.thread_id;
  out.terminal_id = session.terminal_id;
  out.cwd = session.cwd;
  out.worktree_path = session.worktree_path;
  out.status = session.exited ? "exited" : "running";
  out.pid = session.pid;
  out.exit_code = session.exit_code;
  out.updated_at = session.updated_at;
}

}  // namespace

TerminalSessionSnapshot build_terminal_snapshot(const TerminalSession& session) {
  TerminalSessionSnapshot snapshot;
  fill_fields(snapshot, session);
  snapshot.history = support::process::to_valid_utf8(session.history.view());
  snapshot.sequence = session.sequence;
  return snapshot;
}

TerminalSummary build_terminal_metadata(const TerminalSession& session) {
  TerminalSummary summary;
  fill_fields(summary, session);
  summary.has_running_subprocess = !session.exited && session.has_running_subprocess;
  return summary;
}

std::optional<TerminalSessionSnapshot> get_terminal_snapshot(const TerminalManager& manager, std::string_view thread_id,
                                                             std::string_view terminal_id, const TerminalClient& caller) {
  const TerminalKey key{std::string(thread_id), std::string(terminal_id)};
  std::lock_guard lock(manager.terminals->mutex);
  auto found = manager.terminals->sessions.find(key);
  if (found == manager.terminals->sessions.end() || !terminal_reachable(found->second.client, caller)) return std::nullopt;
  return build_terminal_snapshot(found->second);
}

std::vector<TerminalSummary> list_terminal_metadata(const TerminalManager& manager, const TerminalClient& caller) {
  std::lock_guard lock(manager.terminals->mutex);
  std::vector<TerminalSummary> out;
  out.reserve(manager.terminals->sessions.size());
  for (const auto& [key, session] : manager.terminals->sessions)
    if (terminal_reachable(session.client, caller)) out.push_back(build_terminal_metadata(session));
  return out;
}

std::vector<RunningTerminal> list_running_terminal_pids(const TerminalManager& manager) {
  std::lock_guard lock(manager.terminals->mutex);
  std::vector<RunningTerminal> out;
  for (const auto& [key, session] : manager.terminals->sessions)
    if (!session.exited && session.pid) out.push_back({session.thread_id, session.terminal_id, *session.pid});
  return out;
}

void release_terminal_session(TerminalSession& session) {
  std::shared_ptr<PtyChild> child = std::move(session.child);
  if (child) child->end_session();
  session.input.reset();
  if (session.pty) session.pty->stop();
  session.pty.reset();
  if (child) boost::asio::post(support::async::blocking_pool(), [child = std::move(child)] { child->wait(); });
}

}  // namespace kavri::server::terminal
