#include "kavri/provider/answers.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/decide/decide.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/provider/live_session.hpp"
#include "kavri/provider/mapping/activity_builders.hpp"
#include "kavri/provider/mapping/codex_requests.hpp"
#include "kavri/provider/outbox.hpp"
#include "kavri/provider/session_errors.hpp"
#include "kavri/provider/session_port.hpp"
#include "kavri/server/integration/requests.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {

namespace asio = boost::asio;
using contracts::ProviderApprovalDecision;
using support::Json;

namespace {

constexpr std::string_view kAnswerTarget = "kavri_provider::reactor";

enum class AnswerKind : std::uint8_t { Approval, UserInput };

// What the handling answers: the approval's decision or the questions' answers.
struct Answer {
  AnswerKind kind = AnswerKind::Approval;
  std::string request_id;
  ProviderApprovalDecision decision = ProviderApprovalDecision::Accept;
  Json answers;
};

std::string unknown_request_detail(const Answer& answer) {
  return (answer.kind == AnswerKind::Approval ? "unknown pending approval request " : "unknown pending user-input request ") +
         answer.request_id;
}

// The row that tells the thread an answer went nowhere; `detail` decides whether the thread still shows the
// request as open (only a request that is known to be gone is closed by it).
asio::awaitable<void> report_failed_answer(server::ServerRuntime port, std::string thread_id, const Answer& answer,
                                           std::string detail) {
  mapping::ProviderMapper scratch = mapping::new_claude_mapper(contracts::ThreadId::trusted(thread_id), std::nullopt,
                                                              contracts::kDefaultRuntimeMode, std::nullopt);
  Json payload = Json::object();
  payload["requestId"] = answer.request_id;
  payload["detail"] = std::move(detail);
  const bool approval = answer.kind == AnswerKind::Approval;
  contracts::InternalCommand command = mapping::append_activity(
      scratch, mapping::new_event_id(), contracts::OrchestrationThreadActivityTone::Error,
      approval ? "provider.approval.respond.failed" : "provider.user-input.respond.failed",
      approval ? "Approval response failed" : "User input response failed", std::move(payload));
  auto dispatching = server::async_dispatch_internal_via_port(std::move(port), std::move(command));
  std::optional<std::string> refused = co_await std::move(dispatching);
  if (refused)
    support::log::warn(kAnswerTarget, "could not record a failed answer", {{"thread_id", thread_id}, {"error", *refused}});
}

// An answer that found its request gone. The row goes to the thread only while the thread still shows the
// request open (the row is what closes it there); one that is closed already, answered from another device
// or closed at start-up, has nothing more to show, and the late answer is only logged.
asio::awaitable<void> report_unanswerable(server::ServerRuntime port, std::string thread_id, const Answer& answer) {
  auto asking = server::async_run_read_model_query(
      port, [thread_id, request_id = answer.request_id](const contracts::OrchestrationReadModel& model) {
        const contracts::OrchestrationThread* thread = core::find_thread(model, thread_id);
        return thread && request_open_in_log(*thread, request_id);
      });
  const bool open = co_await std::move(asking);
  if (!open) {
    support::log::info(kAnswerTarget, "an answer came for a request that is already closed",
                       {{"thread_id", thread_id}, {"request_id", answer.request_id}});
    co_return;
  }
  auto reporting = report_failed_answer(std::move(port), std::move(thread_id), answer, unknown_request_detail(answer));
  co_await std::move(reporting);
}

asio::awaitable<std::optional<std::string>> answer_claude(ProviderReactor& reactor, ClaudeSession& session,
                                                          const Answer& answer) {
  ClaudeResolving resolving;
  if (answer.kind == AnswerKind::Approval) {
    auto resolve = session.mapper->resolve_approval(answer.request_id, answer.decision, session.outbox);
    resolving = co_await std::move(resolve);
  } else {
    auto resolve = session.mapper->resolve_user_input(answer.request_id, answer.answers, session.outbox);
    resolving = co_await std::move(resolve);
  }
  if (!resolving.resolution) {
    resolving.flush.release();
    auto reporting = report_unanswerable(reactor.port, session.thread_id, answer);
    co_await std::move(reporting);
    co_return claude_session_error_display(NoSuchPendingApproval{answer.request_id});
  }
  ClaudeResolution& resolution = *resolving.resolution;
  claude::PermissionDecision reply =
      answer.kind == AnswerKind::Approval
          ? claude_approval_answer(answer.decision, resolution.request)
          : claude::PermissionDecision(claude::PermissionAllow{std::move(resolution.updated_input), std::nullopt, std::nullopt});

  // The log gets what the pump collected, then the resolution, before the CLI learns the decision.
  auto dispatching = flush_outbox_then_dispatch(std::move(resolving.flush), std::move(resolution.command),
                                                runtime_session_port(reactor.port), session.thread_id);
  std::optional<std::string> refused = co_await std::move(dispatching);
  if (refused) co_return claude_session_error_display(SessionDispatchError{std::move(*refused)});

  std::expected<void, std::string> sent;
  {
    auto locking = session.process->mutex.lock();
    auto held = co_await std::move(locking);
    if (!session.process->value) {
      sent = std::unexpected(std::string("stdin closed"));
    } else {
      auto answering = session.process->value->answer_permission(std::move(resolution.cli_request_id), std::move(reply));
      sent = co_await std::move(answering);
    }
  }
  if (sent) co_return std::nullopt;
  auto reporting = report_failed_answer(reactor.port, session.thread_id, answer, sent.error());
  co_await std::move(reporting);
  co_return std::move(sent.error());
}

asio::awaitable<std::optional<std::string>> answer_codex(ProviderReactor& reactor, CodexSession& session,
                                                         const Answer& answer) {
  std::optional<mapping::CodexRequestResolution> resolution;
  {
    auto locking = session.mapper->mutex.lock();
    auto held = co_await std::move(locking);
    resolution = answer.kind == AnswerKind::Approval
                     ? mapping::map_codex_approval_resolved(session.mapper->value, answer.request_id, answer.decision)
                     : mapping::map_codex_user_input_resolved(session.mapper->value, answer.request_id, answer.answers);
  }
  if (!resolution) {
    auto reporting = report_unanswerable(reactor.port, session.thread_id, answer);
    co_await std::move(reporting);
    co_return codex_session_error_display(UnknownRequest{answer.request_id});
  }
  auto dispatching = server::async_dispatch_internal_via_port(reactor.port, std::move(resolution->command));
  std::optional<std::string> refused = co_await std::move(dispatching);
  if (refused) co_return codex_session_error_display(SessionDispatchError{std::move(*refused)});

  codex::CodexResult<void> sent;
  {
    auto locking = session.client->mutex.lock();
    auto held = co_await std::move(locking);
    auto responding =
        codex::send_codex_response(session.client->value, std::move(resolution->request.id), std::move(resolution->result));
    sent = co_await std::move(responding);
  }
  if (sent) co_return std::nullopt;
  std::string failure = codex::codex_error_display(sent.error());
  auto reporting = report_failed_answer(reactor.port, session.thread_id, answer, failure);
  co_await std::move(reporting);
  co_return failure;
}

asio::awaitable<std::optional<std::string>> run_answer(std::shared_ptr<ProviderReactor> reactor, std::string thread_id,
                                                       Answer answer) {
  auto finding = find_live_session(reactor->sessions, thread_id);
  std::shared_ptr<LiveProviderSession> entry = co_await std::move(finding);
  if (!entry) {
    auto reporting = report_unanswerable(reactor->port, thread_id, answer);
    co_await std::move(reporting);
    co_return std::string("no live session");
  }
  if (auto* claude = std::get_if<ClaudeSession>(&entry->session)) {
    auto answering = answer_claude(*reactor, *claude, answer);
    co_return co_await std::move(answering);
  }
  auto answering = answer_codex(*reactor, std::get<CodexSession>(entry->session), answer);
  co_return co_await std::move(answering);
}

}  // namespace

claude::PermissionDecision claude_approval_answer(ProviderApprovalDecision decision,
                                                  const claude::PermissionRequest& request) {
  switch (decision) {
    case ProviderApprovalDecision::Accept:
      return claude::PermissionAllow{};
    case ProviderApprovalDecision::AcceptForSession: {
      claude::PermissionAllow allow;
      allow.tool_use_id = request.tool_use_id;
      if (request.permission_suggestions && !request.permission_suggestions->empty()) {
        // The CLI suggests rules for its settings files (the project's .claude/settings.local.json); the user
        // allowed this session only, so they are kept for the session and never written to disk.
        std::vector<Json> updates = *request.permission_suggestions;
        for (Json& update : updates)
          if (update.is_object()) update["destination"] = "session";
        allow.updated_permissions = std::move(updates);
      } else {
        Json rule = Json::object();
        rule["toolName"] = request.tool_name;
        Json update = Json::object();
        update["behavior"] = "allow";
        update["destination"] = "session";
        update["rules"] = Json::array({std::move(rule)});
        update["type"] = "addRules";
        allow.updated_permissions = std::vector<Json>{std::move(update)};
      }
      return allow;
    }
    case ProviderApprovalDecision::Decline:
      return claude::PermissionDeny{std::string(kDeclinedMessage), std::nullopt};
    case ProviderApprovalDecision::Cancel:
      return claude::PermissionDeny{std::string(kCancelledMessage), true};
  }
  return claude::PermissionDeny{std::string(kDeclinedMessage), std::nullopt};
}

asio::awaitable<std::optional<std::string>> answer_approval(std::shared_ptr<ProviderReactor> reactor,
                                                            std::string thread_id, std::string request_id,
                                                            ProviderApprovalDecision decision) {
  Answer answer{.kind = AnswerKind::Approval, .request_id = std::move(request_id), .decision = decision, .answers = {}};
  auto answering = run_answer(std::move(reactor), std::move(thread_id), std::move(answer));
  co_return co_await std::move(answering);
}

asio::awaitable<std::optional<std::string>> answer_user_input(std::shared_ptr<ProviderReactor> reactor,
                                                              std::string thread_id, std::string request_id,
                                                              Json answers) {
  Answer answer{.kind = AnswerKind::UserInput,
                .request_id = std::move(request_id),
                .decision = ProviderApprovalDecision::Accept,
                .answers = std::move(answers)};
  auto answering = run_answer(std::move(reactor), std::move(thread_id), std::move(answer));
  co_return co_await std::move(answering);
}

namespace {

using server::integration::OpenRequest;
using server::integration::RequestFamily;

std::optional<std::string> request_id_of(const contracts::OrchestrationThreadActivity& activity) {
  return contracts::top_level_string_member(activity.payload, "requestId");
}

// The family a row closes: a resolution, or a failed answer that found its request gone.
std::optional<RequestFamily> closed_family(const contracts::OrchestrationThreadActivity& activity) {
  const std::string_view kind = activity.kind;
  if (kind == "approval.resolved") return RequestFamily::approval;
  if (kind == "user-input.resolved") return RequestFamily::user_input;
  if (!core::is_stale_request_failure(activity.payload)) return std::nullopt;
  if (kind == "provider.approval.respond.failed") return RequestFamily::approval;
  if (kind == "provider.user-input.respond.failed") return RequestFamily::user_input;
  return std::nullopt;
}

// The requests the log shows open, in the order they were asked, each with the row that asked it. Rows written
// within the same millisecond may stand in either order, so a closing row closes its request wherever it stands.
std::vector<OpenRequest> open_in_log(const contracts::OrchestrationThread& thread) {
  std::set<server::integration::RequestKey> closed;
  for (const auto& activity : thread.activities)
    if (auto family = closed_family(activity))
      if (auto id = request_id_of(activity)) closed.emplace(*family, std::move(*id));
  server::integration::OpenRequestScan scan(thread.activities, closed, std::nullopt);
  std::vector<OpenRequest> open;
  while (auto request = scan.next_open_request()) open.push_back(*request);
  return open;
}

contracts::InternalCommand closing_command(const contracts::OrchestrationThread& thread, const OpenRequest& request) {
  const contracts::OrchestrationThreadActivity& asked = *request.activity;
  mapping::ProviderMapper scratch =
      mapping::new_claude_mapper(thread.id, std::nullopt, contracts::kDefaultRuntimeMode, std::nullopt);
  Json payload = Json::object();
  payload["requestId"] = request_id_of(asked).value_or("");
  contracts::ThreadActivityAppendCommand command;
  if (request.family == RequestFamily::approval) {
    const Json& was = contracts::json_of(asked.payload);
    for (std::string_view key : {"requestType", "requestKind"})
      if (const Json* value = was.is_object() ? support::find_member(was, key) : nullptr) payload[std::string(key)] = *value;
    payload["decision"] = "cancel";
    command = mapping::append_activity(scratch, mapping::new_event_id(), contracts::OrchestrationThreadActivityTone::Approval,
                                       "approval.resolved", "Approval resolved", std::move(payload));
  } else {
    payload["answers"] = Json::object();
    command = mapping::append_activity(scratch, mapping::new_event_id(), contracts::OrchestrationThreadActivityTone::Info,
                                       "user-input.resolved", "User input cancelled", std::move(payload));
  }
  command.activity.turn_id = asked.turn_id;
  return command;
}

}  // namespace

bool request_open_in_log(const contracts::OrchestrationThread& thread, std::string_view request_id) {
  return std::ranges::any_of(open_in_log(thread), [request_id](const OpenRequest& request) {
    return request_id_of(*request.activity) == request_id;
  });
}

std::vector<contracts::InternalCommand> close_open_requests(const contracts::OrchestrationThread& thread) {
  std::vector<contracts::InternalCommand> commands;
  for (const OpenRequest& request : open_in_log(thread)) commands.push_back(closing_command(thread, request));
  return commands;
}

asio::awaitable<void> close_unanswerable_requests(std::shared_ptr<ProviderReactor> reactor,
                                                  std::function<bool(std::string_view)> agentless) {
  auto querying = server::async_run_read_model_query(
      reactor->port, [agentless = std::move(agentless)](const contracts::OrchestrationReadModel& model) {
        std::vector<contracts::InternalCommand> commands;
        for (const contracts::OrchestrationThread& thread : model.threads) {
          if (thread.deleted_at || !agentless(thread.id.str())) continue;
          for (auto& command : close_open_requests(thread)) commands.push_back(std::move(command));
        }
        return commands;
      });
  std::vector<contracts::InternalCommand> commands = co_await std::move(querying);
  for (auto& command : commands) {
    const auto& append = std::get<contracts::ThreadActivityAppendCommand>(command);
    const std::string thread_id = append.thread_id.str();
    const std::string request_id = request_id_of(append.activity).value_or("");
    auto dispatching = server::async_dispatch_internal_via_port(reactor->port, std::move(command));
    std::optional<std::string> refused = co_await std::move(dispatching);
    if (refused)
      support::log::warn(kAnswerTarget, "could not close a request no agent can answer",
                         {{"thread_id", thread_id}, {"request_id", request_id}, {"error", *refused}});
    else
      support::log::info(kAnswerTarget, "closed a request no agent can answer",
                         {{"thread_id", thread_id}, {"request_id", request_id}});
  }
}

}  // namespace kavri::provider
