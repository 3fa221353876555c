/*
 * Routes a unary integration call from its method name to the function that answers it. A constant
 * table maps exact names to function pointers of one common shape, and template adapters turn the
 * JSON params into a typed record before the real method runs. A decoding error therefore ends the
 * call before any method code is reached. The last two functions serve methods that change state:
 * one builds a command id, the other sends a command through the server's dispatcher and reshapes
 * its errors.
 */
#include "kavri/server/integration/api_call.hpp"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <string_view>
#include <utility>

#include "kavri/server/integration/api_error.hpp"
#include "kavri/server/integration/api_methods.hpp"
#include "kavri/server/integration/models_cache.hpp"
#include "kavri/server/methods/dispatch.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::server::integration {

namespace asio = boost::asio;
using support::Json;

namespace {

using Caller = methods::CallerPrincipal;
using Method = asio::awaitable<CallResult> (*)(StatePtr, Caller, std::string, Json);

// Run is a template argument, so each instantiation is a plain function whose address fits Method.
// The caller and the method name are dropped here; use decoded_for_caller when the caller matters.
template <class Record, asio::awaitable<CallResult> (*Run)(StatePtr, Record)>
asio::awaitable<CallResult> decoded(StatePtr state, Caller, std::string, Json params) {
  auto record = decode_integration_params<Record>(std::move(params));
  if (!record) co_return std::unexpected(std::move(record).error());
  co_return co_await Run(std::move(state), std::move(*record));
}

// A method whose effect depends on who calls.
template <class Record, asio::awaitable<CallResult> (*Run)(StatePtr, Caller, Record)>
asio::awaitable<CallResult> decoded_for_caller(StatePtr state, Caller caller, std::string, Json params) {
  auto record = decode_integration_params<Record>(std::move(params));
  if (!record) co_return std::unexpected(std::move(record).error());
  co_return co_await Run(std::move(state), std::move(caller), std::move(*record));
}

// The params are not read, so a call with malformed params still succeeds.
asio::awaitable<CallResult> models(StatePtr state, Caller, std::string, Json) {
  const ModelList list = co_await load_integration_models(std::move(state));
  co_return build_models_result(list);
}

asio::awaitable<CallResult> list_projects(StatePtr state, Caller, std::string, Json) {
  co_return co_await integration_list_projects(std::move(state));
}

struct Entry {
  std::string_view name;
  Method run;
};

// A new method needs an entry here and a larger array size. Names are matched exactly, including
// case.
constexpr std::array<Entry, 16> kMethods{{
    {"integration.models", &models},
    {"integration.listProjects", &list_projects},
    {"integration.ensureProject", &decoded_for_caller<EnsureProjectParams, &integration_ensure_project>},
    {"integration.deleteProject", &decoded<ProjectParams, &integration_delete_project>},
    {"integration.listThreads", &decoded<ListThreadsParams, &integration_list_threads>},
    {"integration.createThread", &decoded<CreateThreadParams, &integration_create_thread>},
    {"integration.getThread", &decoded<ThreadParams, &integration_get_thread>},
    {"integration.threadHistory", &decoded<HistoryParams, &integration_thread_history>},
    {"integration.sendMessage", &decoded<SendMessageParams, &integration_send_message>},
    {"integration.interrupt", &decoded<ThreadParams, &integration_interrupt>},
    {"integration.respondApproval", &decoded<RespondApprovalParams, &integration_respond_approval>},
    {"integration.answerQuestion", &decoded<AnswerQuestionParams, &integration_answer_question>},
    {"integration.settleThread", &decoded<ThreadParams, &integration_settle_thread>},
    {"integration.unsettleThread", &decoded<ThreadParams, &integration_unsettle_thread>},
    {"integration.closeThread", &decoded<ThreadParams, &integration_close_thread>},
    {"integration.updateSettings", &decoded<UpdateSettingsParams, &integration_update_settings>},
}};

}  // namespace

asio::awaitable<CallResult> handle_integration_call(StatePtr state, Caller caller, std::string method, Json params) {
  // The name is moved away only once an entry has matched, so it is still intact for the error
  // below.
  for (const Entry& entry : kMethods)
    if (entry.name == method)
      co_return co_await entry.run(std::move(state), std::move(caller), std::move(method), std::move(params));
  co_return std::unexpected(RpcError::unknown_method(method));
}

// The dispatcher's result value is discarded; callers learn just whether the command was accepted.
asio::awaitable<std::expected<void, RpcError>> run_dispatch_command(StatePtr state, Json command, Caller caller) {
  auto result = co_await methods::dispatch_rpc_method(std::move(state), "orchestration.dispatchCommand",
                                                      std::move(command), std::move(caller));
  if (!result) co_return std::unexpected(as_server_error(std::move(result).error()));
  co_return std::expected<void, RpcError>{};
}

// The word "close" gives "api:close:" and a UUID. Two calls give different ids, so their commands
// are not taken for repeats of one another.
std::string api_command_id(std::string_view word) {
  std::string id = "api:";
  id.append(word).append(":").append(support::new_uuid_v4());
  return id;
}

}  // namespace kavri::server::integration
