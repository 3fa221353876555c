// The integration methods behind handle_integration_call, each with its decoded params record.
#pragma once

#include <memory>

#include "kavri/server/integration/api_call.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/server/integration/api_params.hpp"

namespace kavri::server::integration {

using StatePtr = std::shared_ptr<AppState>;

// Thread control.
support::async::Awaitable<CallResult> integration_interrupt(StatePtr state, ThreadParams params);
support::async::Awaitable<CallResult> integration_respond_approval(StatePtr state, RespondApprovalParams params);
support::async::Awaitable<CallResult> integration_answer_question(StatePtr state, AnswerQuestionParams params);
support::async::Awaitable<CallResult> integration_settle_thread(StatePtr state, ThreadParams params);
support::async::Awaitable<CallResult> integration_unsettle_thread(StatePtr state, ThreadParams params);
support::async::Awaitable<CallResult> integration_close_thread(StatePtr state, ThreadParams params);
support::async::Awaitable<CallResult> integration_update_settings(StatePtr state, UpdateSettingsParams params);

// Starting work: a new thread with its first message, a further message.
support::async::Awaitable<CallResult> integration_create_thread(StatePtr state, CreateThreadParams params);
support::async::Awaitable<CallResult> integration_send_message(StatePtr state, SendMessageParams params);

// Reading threads.
support::async::Awaitable<CallResult> integration_list_threads(StatePtr state, ListThreadsParams params);
support::async::Awaitable<CallResult> integration_get_thread(StatePtr state, ThreadParams params);
support::async::Awaitable<CallResult> integration_thread_history(StatePtr state, HistoryParams params);
// The listing order: updatedAt, then createdAt, later first (a time that parses before one that does not),
// then the id.
bool thread_listed_before(const contracts::OrchestrationThread& a, const contracts::OrchestrationThread& b);

// Projects.
support::async::Awaitable<CallResult> integration_list_projects(StatePtr state);
// The folder is judged for `caller` (workspace_root.hpp), and the project made is the caller's command.
support::async::Awaitable<CallResult> integration_ensure_project(StatePtr state, methods::CallerPrincipal caller,
                                                                 EnsureProjectParams params);
support::async::Awaitable<CallResult> integration_delete_project(StatePtr state, ProjectParams params);

}  // namespace kavri::server::integration
