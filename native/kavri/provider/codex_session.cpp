#include "kavri/provider/codex_session.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <cctype>
#include <vector>

#include "kavri/codex/app_server.hpp"
#include "kavri/codex/timing.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/provider/codex_pump.hpp"
#include "kavri/provider/json_fields.hpp"
#include "kavri/provider/session_diagnostics.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/log.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::provider {
namespace asio = boost::asio;
using support::Json;

namespace {

constexpr std::string_view kCodexSessionTarget = "kavri_provider::codex";

CodexSessionError client_error(codex::CodexError error) { return CodexSessionError(std::move(error)); }

// How long a start that lost its app-server waits for the rest of the child's error output: a helper the
// child left behind could keep the pipe open.
constexpr std::chrono::seconds kExitReasonWait{2};
constexpr std::size_t kExitReasonMax = 500;

asio::awaitable<void> collect_error_lines(codex::CodexEventReceiver& events, std::vector<std::string>& lines) {
  for (;;) {
    auto receiving = events.recv();
    std::optional<codex::CodexMessage> message = co_await std::move(receiving);
    if (!message) co_return;
    if (auto* line = std::get_if<codex::StderrLine>(&*message)) lines.push_back(line->line);
  }
}

// An app-server that exits before it answers has usually said why on its error output (a launch argument
// it does not know, a provider it cannot find): the first line that reads like an error, else its last
// line with text, goes into the error the user sees. The client is discarded first, which ends the child,
// so its output comes to an end.
asio::awaitable<codex::CodexError> with_exit_reason(codex::CodexError error, codex::CodexClient client,
                                                     codex::CodexEventReceiver& events) {
  if (error.kind != codex::CodexError::Kind::ExitedBeforeAnswer) co_return error;
  { codex::CodexClient ended = std::move(client); }
  using namespace asio::experimental::awaitable_operators;
  std::vector<std::string> lines;
  auto draining = collect_error_lines(events, lines) || codex::sleep_for(kExitReasonWait);
  co_await std::move(draining);
  std::string reason;
  for (std::string& line : lines) {
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())) != 0) line.pop_back();
    if (line.empty()) continue;
    if (looks_like_crash(line)) {
      reason = std::move(line);
      break;
    }
    reason = std::move(line);
  }
  if (reason.size() > kExitReasonMax) reason.resize(kExitReasonMax);
  error.message = std::move(reason);
  co_return error;
}

}  // namespace

CodexSpawner default_codex_spawner() { return codex::spawn_codex_app_server; }

CodexPolicy codex_policy(contracts::RuntimeMode mode) {
  switch (mode) {
    case contracts::RuntimeMode::ApprovalRequired:
      return {"untrusted", "read-only", "user"};
    case contracts::RuntimeMode::AutoAcceptEdits:
      return {"on-request", "workspace-write", "user"};
    case contracts::RuntimeMode::Auto:
      return {"on-request", "workspace-write", "auto_review"};
    case contracts::RuntimeMode::FullAccess:
      return {"never", "danger-full-access", "user"};
  }
  return {"never", "danger-full-access", "user"};
}

Json codex_initialize_params() {
  Json params = Json::object();
  params["capabilities"] = Json::object({{"experimentalApi", true}});
  params["clientInfo"] =
      Json::object({{"name", "kavricode_desktop"}, {"title", "KavriCode Desktop"}, {"version", KAVRI_VERSION}});
  return params;
}

Json codex_thread_params(const std::filesystem::path& cwd, contracts::RuntimeMode mode,
                         const std::optional<std::string>& model) {
  const CodexPolicy policy = codex_policy(mode);
  Json params = Json::object();
  params["approvalPolicy"] = std::string(policy.approval_policy);
  params["approvalsReviewer"] = std::string(policy.approvals_reviewer);
  params["cwd"] = cwd.string();
  if (model) params["model"] = *model;
  params["sandbox"] = std::string(policy.sandbox);
  return params;
}

asio::awaitable<std::expected<CodexSession, CodexSessionError>> start_codex_session(
    std::string thread_id, CodexStartOptions options, server::ServerRuntime port, CodexSessionParts parts) {
  auto executor = co_await asio::this_coro::executor;
  codex::CodexLaunchConfig config = build_codex_launch_config(options.launch);
  auto spawned = parts.spawn(executor, config);
  if (!spawned) co_return std::unexpected(client_error(std::move(spawned.error())));
  // Until the pump starts the client belongs to this start alone: any failure below discards it, which
  // ends the child.
  codex::CodexClient client = std::move(*spawned);
  codex::CodexEventReceiver events = codex::take_codex_events(client);

  auto mapper = codex::make_shared_locked<ProviderMapper>(new_codex_mapper(
      contracts::ThreadId::trusted(thread_id), options.provider_instance_id, options.runtime_mode));
  {
    auto locking = mapper->mutex.lock();
    auto held = co_await std::move(locking);
    contracts::InternalCommand starting =
        build_session_set_command(mapper->value, contracts::OrchestrationSessionStatus::Starting, std::nullopt);
    auto dispatching = server::async_dispatch_internal_via_port(port, std::move(starting));
    std::optional<std::string> rejected = co_await std::move(dispatching);
    if (rejected)
      co_return std::unexpected(CodexSessionError(SessionDispatchError{std::move(*rejected)}));
  }

  auto initializing = codex::send_codex_request(client, "initialize", codex_initialize_params());
  auto initialized = co_await std::move(initializing);
  if (!initialized) {
    auto explaining = with_exit_reason(std::move(initialized.error()), std::move(client), events);
    co_return std::unexpected(client_error(co_await std::move(explaining)));
  }
  auto notifying = codex::send_codex_notification(client, "initialized", Json(nullptr));
  auto notified = co_await std::move(notifying);
  if (!notified) co_return std::unexpected(client_error(std::move(notified.error())));

  const std::filesystem::path cwd = options.launch.working_directory;
  Json thread_params = codex_thread_params(cwd, options.runtime_mode, options.model);
  std::optional<Json> answer;
  if (options.resume_thread_id) {
    Json resume_params = thread_params;
    resume_params["threadId"] = *options.resume_thread_id;
    auto resuming = codex::send_codex_request(client, "thread/resume", std::move(resume_params));
    auto resumed = co_await std::move(resuming);
    if (resumed) {
      answer = std::move(*resumed);
    } else {
      support::log::warn(kCodexSessionTarget, "codex thread resume failed; starting fresh",
                         {{"error", codex::codex_error_display(resumed.error())}});
    }
  }
  if (!answer) {
    auto starting = codex::send_codex_request(client, "thread/start", std::move(thread_params));
    auto started = co_await std::move(starting);
    if (!started) {
      auto explaining = with_exit_reason(std::move(started.error()), std::move(client), events);
      co_return std::unexpected(client_error(co_await std::move(explaining)));
    }
    answer = std::move(*started);
  }

  std::optional<std::string> app_thread;
  std::optional<std::string> app_thread_model;
  contracts::ProviderInteractionMode app_thread_mode = contracts::ProviderInteractionMode::Default;
  if (answer->is_object()) {
    auto it = answer->find("thread");
    if (it != answer->end()) app_thread = get_trimmed_str(*it, "id");
    app_thread_model = get_trimmed_str(*answer, "model");
    // A resumed thread comes back in the collaboration mode it was left in.
    if (auto mode = answer->find("collaborationMode"); mode != answer->end() && get_trimmed_str(*mode, "mode") == "plan")
      app_thread_mode = contracts::ProviderInteractionMode::Plan;
  }
  if (app_thread) {
    std::optional<server::ProviderCursor> cursor;
    {
      auto locking = mapper->mutex.lock();
      auto held = co_await std::move(locking);
      mapper->value.provider_session_id = *app_thread;
      mapper->value.codex_thread_id = *app_thread;
      cursor = build_codex_session_record(mapper->value);
    }
    if (cursor) {
      auto saving = server::async_save_provider_cursor(port, thread_id, cursor->provider_name,
                                                       cursor->provider_session_id, cursor->resume_at);
      co_await std::move(saving);
    }
  }

  auto shared_client = codex::make_shared_locked<codex::CodexClient>(std::move(client));
  CodexSession session;
  session.thread_id = thread_id;
  session.cwd = cwd;
  session.model = options.model;
  session.client = shared_client;
  session.mapper = mapper;
  session.interaction_mode = app_thread_mode;
  session.app_thread_model = std::move(app_thread_model);
  session.pump = support::async::TaskHandle::spawn(
      executor, [thread_id, events = std::make_shared<codex::CodexEventReceiver>(std::move(events)), mapper,
                 port, shared_client, mapping = parts.mapping]() mutable {
        return run_codex_session_pump(thread_id, std::move(*events), mapper, port, shared_client, mapping);
      });
  co_return session;
}

}  // namespace kavri::provider
