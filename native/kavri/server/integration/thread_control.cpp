// The methods that answer and steer a thread: interrupt, approvals, questions, settle, unsettle and close.
// Each checks its parameters, reads a copy of the thread under the engine lock, then sends its commands.
#include <boost/asio/awaitable.hpp>

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/server/integration/api_error.hpp"
#include "kavri/server/integration/api_helpers.hpp"
#include "kavri/server/integration/api_methods.hpp"
#include "kavri/server/integration/api_threads.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::integration {

namespace asio = boost::asio;
namespace c = contracts;
using support::Json;

namespace {

constexpr std::array<std::string_view, 4> kDecisions = {"accept", "acceptForSession", "decline", "cancel"};

Json thread_command(std::string_view type, std::string command_id, const std::string& thread_id) {
  Json command = Json::object();
  command["type"] = std::string(type);
  command["commandId"] = std::move(command_id);
  command["threadId"] = thread_id;
  return command;
}

Json interrupt_command(std::string_view word, const std::string& thread_id) {
  Json command = thread_command("thread.turn.interrupt", api_command_id(word), thread_id);
  command["createdAt"] = core::now_iso();
  return command;
}

RpcError thread_busy(std::string message) {
  return build_integration_error(RpcErrorCode::rejected, api_code::thread_busy, std::move(message));
}

// The trimmed request id, or the refusal of a blank one.
std::expected<std::string, RpcError> trimmed_request_id(std::string_view request_id) {
  const std::string_view trimmed = support::trim_unicode_white_space(request_id);
  if (trimmed.empty()) return std::unexpected(invalid_request_error("requestId must not be empty"));
  return std::string(trimmed);
}

// The order of the checks on answers, choices and text: the first that fails names the call's error.
std::optional<RpcError> check_answer_shape(const AnswerQuestionParams& params) {
  auto blank = [](const std::optional<std::string>& text) { return !text || support::is_blank(*text); };
  const char* refusal = nullptr;
  if (!params.choices) {
    if (params.answers) {
      if (params.text) refusal = "Give either answers, or choices and text, not both.";
      else if (params.answers->empty()) refusal = "answers must not be empty";
    } else if (!params.text) {
      refusal = "answers is required";
    } else if (blank(params.text)) {
      refusal = "choices or text must not be empty";
    }
  } else if (params.answers) {
    refusal = "Give either answers, or choices and text, not both.";
  } else if (params.choices->empty() && blank(params.text)) {
    refusal = "choices or text must not be empty";
  }
  if (!refusal) return std::nullopt;
  return invalid_request_error(refusal);
}

}  // namespace

asio::awaitable<CallResult> integration_interrupt(StatePtr state, ThreadParams params) {
  auto thread_id = parse_thread_id_param(params.thread_id);
  if (!thread_id) co_return std::unexpected(std::move(thread_id).error());
  auto thread = co_await load_integration_thread(state, *thread_id);
  if (!thread) co_return std::unexpected(std::move(thread).error());
  // Sent whether or not a turn runs: the decider knows best what an interrupt means now.
  if (auto sent = co_await run_dispatch_command(state, interrupt_command("interrupt", *thread_id)); !sent)
    co_return std::unexpected(std::move(sent).error());
  co_return Json::object();
}

asio::awaitable<CallResult> integration_respond_approval(StatePtr state, RespondApprovalParams params) {
  auto thread_id = parse_thread_id_param(params.thread_id);
  if (!thread_id) co_return std::unexpected(std::move(thread_id).error());
  auto request_id = trimmed_request_id(params.request_id);
  if (!request_id) co_return std::unexpected(std::move(request_id).error());
  const std::string decision(support::trim_unicode_white_space(params.decision));
  if (std::ranges::find(kDecisions, decision) == kDecisions.end()) {
    std::string listed;
    for (std::string_view name : kDecisions) listed.append(listed.empty() ? "" : ", ").append(name);
    co_return std::unexpected(invalid_request_error("decision must be one of " + listed + "."));
  }
  auto thread = co_await load_integration_thread(state, *thread_id);
  if (!thread) co_return std::unexpected(std::move(thread).error());
  const RequestLookup found = find_thread_request(*thread, RequestFamily::approval, *request_id);
  if (found.kind == RequestLookup::Kind::resolved) {
    // The same answer given again after it took effect is a retry, not a new answer.
    const Json& payload = c::json_of(found.resolving->payload);
    if (payload.is_object()) {
      auto given = payload.find("decision");
      if (given != payload.end() && given->is_string() && given->get_ref<const std::string&>() == decision)
        co_return Json::object();
    }
  }
  if (found.kind != RequestLookup::Kind::open) co_return std::unexpected(open_request_not_found_error("approval", *request_id));
  // The id names only what was answered, so a repeat is answered from the first command's receipt.
  Json command = thread_command("thread.approval.respond",
                                "api:approval:" + *thread_id + ":" + *request_id + ":" + decision, *thread_id);
  command["requestId"] = *request_id;
  command["decision"] = decision;
  command["createdAt"] = core::now_iso();
  if (auto sent = co_await run_dispatch_command(state, std::move(command)); !sent)
    co_return std::unexpected(std::move(sent).error());
  co_return Json::object();
}

asio::awaitable<CallResult> integration_answer_question(StatePtr state, AnswerQuestionParams params) {
  auto thread_id = parse_thread_id_param(params.thread_id);
  if (!thread_id) co_return std::unexpected(std::move(thread_id).error());
  auto request_id = trimmed_request_id(params.request_id);
  if (!request_id) co_return std::unexpected(std::move(request_id).error());
  if (auto refused = check_answer_shape(params)) co_return std::unexpected(std::move(*refused));
  auto thread = co_await load_integration_thread(state, *thread_id);
  if (!thread) co_return std::unexpected(std::move(thread).error());
  const RequestLookup found = find_thread_request(*thread, RequestFamily::user_input, *request_id);
  if (found.kind == RequestLookup::Kind::not_found || !found.asked)
    co_return std::unexpected(open_request_not_found_error("question", *request_id));
  const std::vector<Json> questions = parse_questions(c::json_of(found.asked->payload));
  auto answers = build_simple_answers(params, questions);
  if (!answers) co_return std::unexpected(std::move(answers).error());
  *answers = answers_by_question_id(*answers, questions);
  auto response = apply_user_input_answers(questions, &*answers);
  if (found.kind == RequestLookup::Kind::resolved) {
    const Json& payload = c::json_of(found.resolving->payload);
    if (response && payload.is_object()) {
      auto given = payload.find("answers");
      if (given != payload.end() && given->is_object() && *given == *response) co_return Json::object();
    }
    co_return std::unexpected(open_request_not_found_error("question", *request_id));
  }
  if (!response) co_return std::unexpected(invalid_request_error(std::move(response).error()));
  const std::string digest = sha256_hex(support::to_json_text(*response));
  Json command = thread_command("thread.user-input.respond",
                                "api:input:" + *thread_id + ":" + *request_id + ":" + digest, *thread_id);
  command["requestId"] = *request_id;
  command["answers"] = std::move(*response);
  command["createdAt"] = core::now_iso();
  if (auto sent = co_await run_dispatch_command(state, std::move(command)); !sent)
    co_return std::unexpected(std::move(sent).error());
  co_return Json::object();
}

asio::awaitable<CallResult> integration_settle_thread(StatePtr state, ThreadParams params) {
  auto thread_id = parse_thread_id_param(params.thread_id);
  if (!thread_id) co_return std::unexpected(std::move(thread_id).error());
  auto thread = co_await load_integration_thread(state, *thread_id);
  if (!thread) co_return std::unexpected(std::move(thread).error());
  const Json settled = {{"settled", true}};
  if (integration_thread_settled(*thread)) co_return settled;
  if (!open_pending_requests(*thread).empty())
    co_return std::unexpected(
        thread_busy("The thread is waiting on an approval or a question. Answer it first, then settle it."));
  if (integration_thread_working(*thread))
    co_return std::unexpected(
        thread_busy("The thread is working. Interrupt it or wait for the turn to finish, then settle it."));
  if (auto sent = co_await run_dispatch_command(state, thread_command("thread.settle", api_command_id("settle"),
                                                                      *thread_id));
      !sent)
    co_return std::unexpected(std::move(sent).error());
  co_return settled;
}

asio::awaitable<CallResult> integration_unsettle_thread(StatePtr state, ThreadParams params) {
  auto thread_id = parse_thread_id_param(params.thread_id);
  if (!thread_id) co_return std::unexpected(std::move(thread_id).error());
  auto thread = co_await load_integration_thread(state, *thread_id);
  if (!thread) co_return std::unexpected(std::move(thread).error());
  const Json active = {{"settled", false}};
  if (thread->settled_override == c::SettledOverride::Active && !thread->archived_at) co_return active;
  Json command = thread_command("thread.unsettle", api_command_id("unsettle"), *thread_id);
  command["reason"] = "user";
  if (auto sent = co_await run_dispatch_command(state, std::move(command)); !sent)
    co_return std::unexpected(std::move(sent).error());
  co_return active;
}

asio::awaitable<CallResult> integration_close_thread(StatePtr state, ThreadParams params) {
  auto thread_id = parse_thread_id_param(params.thread_id);
  if (!thread_id) co_return std::unexpected(std::move(thread_id).error());
  auto thread = co_await load_integration_thread(state, *thread_id);
  if (!thread) co_return std::unexpected(std::move(thread).error());
  if (integration_thread_working(*thread)) {
    if (auto sent = co_await run_dispatch_command(state, interrupt_command("close-interrupt", *thread_id)); !sent)
      co_return std::unexpected(std::move(sent).error());
  }
  if (thread->archived_at) co_return Json::object();
  if (auto sent = co_await run_dispatch_command(state, thread_command("thread.archive", api_command_id("close"),
                                                                      *thread_id));
      !sent)
    co_return std::unexpected(std::move(sent).error());
  co_return Json::object();
}

}  // namespace kavri::server::integration
