// The account pool's side of the runtime hooks: the time heartbeat and the turn-finished notice that the
// dispatch hands over under its engine lock, and the Claude proxy address the provider side asks for. Session
// pins keep the pool in line with each thread's pinned account; new Codex sessions ask how to reach a model.
//
// The dispatch must never wait on the network: a hook decides (throttle, minimum duration, a link), builds
// the body and queues it for the one sender thread of the hooks, whose queue is bounded (a full queue drops
// the report with a warning). The reports' answers are not used; failures are debug events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

#include "kavri/server/qlix/context.hpp"
#include "kavri/server/qlix/link.hpp"
#include "kavri/server/runtime/runtime_hooks.hpp"

namespace kavri::server::qlix {

inline constexpr std::size_t kReportQueueLimit = 64;
inline constexpr std::chrono::seconds kHeartbeatInterval{60};
inline constexpr std::uint64_t kNoticeMinimumSeconds = 30;
inline constexpr std::size_t kSummaryChars = 2000;
// How long a Claude session start waits for the settings sync before its pin is asserted.
inline constexpr std::chrono::seconds kSyncBeforeSessionLimit{3};

// One pass of the Claude settings sync, blocking.
using SessionSync = std::function<void()>;

// "input|output|api calls|tool calls", the text the throttle compares.
std::string heartbeat_counter_text(const UsageHeartbeat& heartbeat);
// The heartbeat's body for a link with `machine_id`.
support::Json heartbeat_body(const UsageHeartbeat& heartbeat, const std::optional<std::string>& machine_id);
support::Json turn_finished_body(const TurnFinishedNotice& notice);

// One background thread that posts the reports one after the other. Ending the sender drops what still
// waits and does not wait for a request under way (bounded by its time limit), so a stopping server is not
// held up by the pool server.
class ReportSender {
 public:
  struct Report {
    std::string url;
    std::string token;
    support::Json body;
    std::string_view failure;  // the debug event when the request fails
  };
  // Work of its own (a session pin), run in queue order with the reports.
  using Job = std::function<void()>;

  explicit ReportSender(std::chrono::milliseconds request_limit = kQlixRequestLimit);
  ~ReportSender();
  ReportSender(const ReportSender&) = delete;
  ReportSender& operator=(const ReportSender&) = delete;

  // False (and a warning) when the queue is full.
  bool post(Report report);
  bool post(Job job);
  // Returns once every report queued so far has been sent (for tests).
  void wait_idle();

  struct Shared;  // the queue, shared with the thread

 private:
  bool post_work(std::variant<Report, Job> work);
  std::shared_ptr<Shared> shared_;
};

class QlixRuntimeHooks : public RuntimeHooks {
 public:
  // `sync_before_session`: the settings sync pass a Claude session start gives its time first; empty: none.
  explicit QlixRuntimeHooks(QlixContext context = {}, SessionSync sync_before_session = {},
                            std::chrono::milliseconds sync_limit = kSyncBeforeSessionLimit);

  // Throttled per thread: all-zero counters send nothing; after the first, a thread's next heartbeat needs
  // 60 s and changed counters. The throttle is updated before the link is looked at.
  void send_time_heartbeat(UsageMemory& usage, const UsageHeartbeat& heartbeat) override;
  // Turns shorter than 30 s send nothing.
  void send_turn_finished_notice(const TurnFinishedNotice& notice) override;
  // Queued for the sender thread: the dispatch holds its engine lock while it calls this.
  void update_session_pin(SessionPinUpdate update) override;
  // Blocking (the provider side runs it on the blocking pool before a Claude session starts): starts the
  // settings sync pass on the blocking pool, waits for it at most the sync limit (a slower pass goes on
  // alone), then sets or clears the pin.
  void assert_session_pin(const SessionPinRequest& request) override;
  // "{server}/anthropic/{proxy_token}" of the link, loaded afresh for every Claude launch.
  std::optional<std::string> qlix_anthropic_proxy_url() override;
  // Blocking: the link, Codex's own files and at most one pool read (the verdict is kept 15 s).
  std::optional<CodexRoute> resolve_codex_pool_route() override;

  ReportSender& sender() { return *sender_; }

 private:
  QlixContext context_;
  SessionSync sync_before_session_;
  std::chrono::milliseconds sync_limit_;
  std::unique_ptr<ReportSender> sender_;
};

inline constexpr std::size_t kPinSessionChars = 200;

// PUT /sessions/{session}/pin {"account_id"} with the account resolved to the pool's id (else sent as given);
// the session id cut to 200 characters. The unwrapped answer or the error text.
QlixOutcome pin_qlix_session(const QlixContext& context, const std::string& session_id, const std::string& account);
// DELETE /sessions/{session}/pin
QlixOutcome unpin_qlix_session(const QlixContext& context, const std::string& session_id);
// Sets the pin (with an account) or clears it; without a link nothing is sent and it succeeds.
std::expected<void, std::string> apply_session_pin(const QlixContext& context, const std::string& session_id,
                                                   const std::optional<std::string>& account_id);

std::shared_ptr<RuntimeHooks> make_qlix_runtime_hooks();

}  // namespace kavri::server::qlix
