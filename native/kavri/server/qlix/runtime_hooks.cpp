#include "kavri/server/qlix/runtime_hooks.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include <boost/asio/post.hpp>

#include "kavri/server/claude_config/sync_pass.hpp"
#include "kavri/server/qlix/answer_fields.hpp"
#include "kavri/server/qlix/codex_pool.hpp"
#include "kavri/server/qlix/pool_calls.hpp"
#include "kavri/server/qlix/request.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/clock.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::qlix {

using support::Json;

namespace {

constexpr std::string_view kHooksLogTarget = "kavri_server::qlix";

// The first `count` Unicode scalar values of UTF-8 text (a stray byte counts as one).
std::string first_scalars(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

std::chrono::system_clock::time_point clock_now() {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::nanoseconds(support::default_clock().now_unix_nanos())));
}

}  // namespace

std::string heartbeat_counter_text(const UsageHeartbeat& heartbeat) {
  return std::to_string(heartbeat.input_tokens) + "|" + std::to_string(heartbeat.output_tokens) + "|" +
         std::to_string(heartbeat.api_calls) + "|" + std::to_string(heartbeat.tool_calls);
}

Json heartbeat_body(const UsageHeartbeat& heartbeat, const std::optional<std::string>& machine_id) {
  return Json{{"api_ms", 0},
              {"branch", text_or_null(heartbeat.branch)},
              {"lines_added", 0},
              {"lines_removed", 0},
              {"machine", text_or_null(machine_id)},
              {"model", heartbeat.model},
              {"project", heartbeat.project},
              {"session", heartbeat.thread_id},
              {"tokens", heartbeat.input_tokens + heartbeat.output_tokens}};
}

Json turn_finished_body(const TurnFinishedNotice& notice) {
  return Json{{"branch", text_or_null(notice.branch)},
              {"project", notice.project},
              {"seconds", notice.duration_seconds},
              {"summary", first_scalars(notice.summary, kSummaryChars)}};
}

struct ReportSender::Shared {
  std::chrono::milliseconds limit;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::variant<Report, Job>> queue;
  bool busy = false;
  bool stopping = false;
};

namespace {

void run_reports(const std::shared_ptr<ReportSender::Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->changed.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
    if (shared->stopping) return;
    auto work = std::move(shared->queue.front());
    shared->queue.pop_front();
    shared->busy = true;
    lock.unlock();
    if (auto* report = std::get_if<ReportSender::Report>(&work)) {
      const QlixAnswer answer = qlix_json_request("POST", report->url, report->token, report->body, shared->limit);
      if (!answer) support::log::debug(kHooksLogTarget, report->failure, {{"e", answer.error()}});
    } else {
      try {
        std::get<ReportSender::Job>(work)();
      } catch (const std::exception& e) {
        support::log::debug(kHooksLogTarget, "an account pool job failed", {{"error", e.what()}});
      }
    }
    lock.lock();
    shared->busy = false;
    shared->changed.notify_all();
  }
}

}  // namespace

ReportSender::ReportSender(std::chrono::milliseconds request_limit) : shared_(std::make_shared<Shared>()) {
  shared_->limit = request_limit;
  std::thread([shared = shared_] { run_reports(shared); }).detach();
}

ReportSender::~ReportSender() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->queue.clear();
  }
  shared_->changed.notify_all();
}

bool ReportSender::post(Report report) { return post_work(std::move(report)); }

bool ReportSender::post(Job job) { return post_work(std::move(job)); }

bool ReportSender::post_work(std::variant<Report, Job> work) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->queue.size() >= kReportQueueLimit) {
      support::log::warn(kHooksLogTarget, "dropped an account pool report: too many waiting",
                         {{"waiting", shared_->queue.size()}});
      return false;
    }
    shared_->queue.push_back(std::move(work));
  }
  shared_->changed.notify_all();
  return true;
}

void ReportSender::wait_idle() {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [this] { return shared_->queue.empty() && !shared_->busy; });
}

QlixRuntimeHooks::QlixRuntimeHooks(QlixContext context, SessionSync sync_before_session,
                                   std::chrono::milliseconds sync_limit)
    : context_(std::move(context)),
      sync_before_session_(std::move(sync_before_session)),
      sync_limit_(sync_limit),
      sender_(std::make_unique<ReportSender>(context_.request_limit)) {}

void QlixRuntimeHooks::send_time_heartbeat(UsageMemory& usage, const UsageHeartbeat& heartbeat) {
  if (heartbeat.input_tokens == 0 && heartbeat.output_tokens == 0 && heartbeat.api_calls == 0 && heartbeat.tool_calls == 0)
    return;
  std::string counters = heartbeat_counter_text(heartbeat);
  const auto now = clock_now();
  {
    std::lock_guard lock(usage.mutex);
    const auto last = usage.last.find(heartbeat.thread_id);
    if (last != usage.last.end()) {
      const bool waited = now >= last->second.at && now - last->second.at >= kHeartbeatInterval;
      if (!waited || last->second.counters == counters) return;
    }
    usage.last[heartbeat.thread_id] = UsageMemory::Last{now, std::move(counters)};
  }
  const auto link = context_.load();
  if (!link) return;
  sender_->post({link->server + "/time/heartbeat", link->token, heartbeat_body(heartbeat, link->machine_id),
                 "time heartbeat failed"});
}

void QlixRuntimeHooks::send_turn_finished_notice(const TurnFinishedNotice& notice) {
  if (notice.duration_seconds < kNoticeMinimumSeconds) return;
  const auto link = context_.load();
  if (!link) return;
  sender_->post({link->server + "/notify/turn-finished", link->token, turn_finished_body(notice),
                 "turn-finished notification failed"});
}

QlixOutcome pin_qlix_session(const QlixContext& context, const std::string& session_id, const std::string& account) {
  const auto link = context.load();
  if (!link) return std::unexpected(std::string("state-missing"));
  const auto resolved = resolve_qlix_account_id(context, *link, account);
  const std::string account_id = resolved ? *resolved : account;
  const QlixAnswer answer =
      context.request("PUT", *link, "/sessions/" + encode_path_segment(first_scalars(session_id, kPinSessionChars)) + "/pin",
                      Json{{"account_id", account_id}});
  if (!answer) return std::unexpected(answer.error());
  return unwrap_qlix_envelope(*answer);
}

QlixOutcome unpin_qlix_session(const QlixContext& context, const std::string& session_id) {
  const auto link = context.load();
  if (!link) return std::unexpected(std::string("state-missing"));
  const QlixAnswer answer =
      context.request("DELETE", *link, "/sessions/" + encode_path_segment(first_scalars(session_id, kPinSessionChars)) + "/pin");
  if (!answer) return std::unexpected(answer.error());
  return unwrap_qlix_envelope(*answer);
}

std::expected<void, std::string> apply_session_pin(const QlixContext& context, const std::string& session_id,
                                                   const std::optional<std::string>& account_id) {
  if (!context.load()) return {};
  const QlixOutcome applied = account_id ? pin_qlix_session(context, session_id, *account_id)
                                         : unpin_qlix_session(context, session_id);
  if (!applied) return std::unexpected(applied.error());
  return {};
}

void QlixRuntimeHooks::update_session_pin(SessionPinUpdate update) {
  sender_->post([context = context_, update = std::move(update)] {
    std::optional<std::string> account;
    if (update.account) account = update.account->account_id;
    if (auto applied = apply_session_pin(context, update.provider_session_id, account); !applied)
      support::log::debug("kavri_server::runtime", "could not update the QLIX session pin",
                          {{"session", update.provider_session_id}, {"error", applied.error()}});
  });
}

namespace {

// Runs `job` on the blocking pool and waits for it at most `limit`; a job still running then is left to end
// on its own. A job that crashed within the limit gives the description of the crash.
std::optional<std::string> run_with_limit(const SessionSync& job, std::chrono::milliseconds limit) {
  struct Finished {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::optional<std::string> crash;
  };
  auto finished = std::make_shared<Finished>();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  boost::asio::post(support::async::blocking_pool(), [job, finished] {
    std::optional<std::string> crash;
    try {
      job();
    } catch (const std::exception& e) {
      crash = e.what();
    } catch (...) {
      crash = "unknown failure";
    }
    {
      std::lock_guard lock(finished->mutex);
      finished->done = true;
      finished->crash = std::move(crash);
    }
    finished->changed.notify_all();
  });
  std::unique_lock lock(finished->mutex);
  finished->changed.wait_until(lock, deadline, [&] { return finished->done; });
  return finished->crash;
}

void log_pin_task_failed(const SessionPinRequest& request, std::string_view error) {
  support::log::debug("kavri_server", "the QLIX session pin task failed",
                      {{"thread", request.thread_id}, {"error", std::string(error)}});
}

}  // namespace

void QlixRuntimeHooks::assert_session_pin(const SessionPinRequest& request) {
  // The sync may change the account the pool serves from; its outcome is its own to report, and the pin goes
  // out whatever it was. A crash of either step is this task's failure; the session starts all the same.
  if (sync_before_session_)
    if (auto crash = run_with_limit(sync_before_session_, sync_limit_)) log_pin_task_failed(request, *crash);
  try {
    if (auto applied = apply_session_pin(context_, request.conversation_id, request.pinned_account_id); !applied)
      support::log::debug("kavri_server", "could not assert the QLIX session pin",
                          {{"thread", request.thread_id}, {"session", request.conversation_id}, {"error", applied.error()}});
  } catch (const std::exception& e) {
    log_pin_task_failed(request, e.what());
  }
}

std::optional<std::string> QlixRuntimeHooks::qlix_anthropic_proxy_url() {
  return qlix::qlix_anthropic_proxy_url(context_.current_places());
}

std::optional<CodexRoute> QlixRuntimeHooks::resolve_codex_pool_route() {
  return resolve_codex_session_route(context_);
}

std::shared_ptr<RuntimeHooks> make_qlix_runtime_hooks() {
  return std::make_shared<QlixRuntimeHooks>(QlixContext{},
                                            [] { (void)claude_config::run_claude_sync_pass("before a Claude session"); });
}

}  // namespace kavri::server::qlix
