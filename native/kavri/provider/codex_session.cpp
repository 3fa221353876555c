#include "kavri/provider/codex_session.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/this_coro.hpp>

#include "kavri/codex/app_server.hpp"
#include "kavri/provider/codex_pump.hpp"
#include "kavri/provider/json_fields.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace asio = boost::asio;
using support::Json;

namespace {

constexpr std::string_view kCodexSessionTarget = "kavri_provider::codex";

CodexSessionError client_error(codex::CodexError error) { return CodexSessionError(std::move(error)); }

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
  if (!initialized) co_return std::unexpected(client_error(std::move(initialized.error())));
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
    if (!started) co_return std::unexpected(client_error(std::move(started.error())));
    answer = std::move(*started);
  }

  std::optional<std::string> app_thread;
  if (answer->is_object()) {
    auto it = answer->find("thread");
    if (it != answer->end()) app_thread = get_trimmed_str(*it, "id");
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
  session.interaction_mode = options.interaction_mode;
  session.pump = support::async::TaskHandle::spawn(
      executor, [thread_id, events = std::make_shared<codex::CodexEventReceiver>(std::move(events)), mapper,
                 port, shared_client, mapping = parts.mapping]() mutable {
        return run_codex_session_pump(thread_id, std::move(*events), mapper, port, shared_client, mapping);
      });
  co_return session;
}

}  // namespace kavri::provider
