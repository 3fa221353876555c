#include "kavri/provider/thread_titles.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <utility>

#include "kavri/claude/one_shot.hpp"
#include "kavri/provider/mapping/text.hpp"
#include "kavri/provider/session_queries.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/unicode.hpp"
#include "kavri/support/uuid.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::provider {

namespace asio = boost::asio;
namespace log = support::log;
using support::Json;

namespace {

constexpr std::string_view kTitlesTarget = "kavri_provider::titles";
constexpr std::string_view kTitleEllipsis = "\xE2\x80\xA6";  // U+2026

std::string_view strip_title_all(std::string_view text, char c, bool front, bool back) {
  while (front && !text.empty() && text.front() == c) text.remove_prefix(1);
  while (back && !text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

contracts::ThreadMetaUpdateCommand title_update(const std::string& thread_id, std::string title) {
  contracts::ThreadMetaUpdateCommand command;
  command.command_id = contracts::CommandId::trusted("title:" + thread_id + ":" + support::new_uuid_v4());
  command.thread_id = contracts::ThreadId::trusted(thread_id);
  command.title = std::move(title);
  return command;
}

// The thread's model for the one-shot run. A thread run by Codex has a Codex model name, which the Claude
// CLI would refuse: its title is written by the CLI's default model.
std::optional<std::string> title_model(const TurnContext& context) {
  if (context.model.empty() || context.instance_id == kCodexInstanceId) return std::nullopt;
  return context.model;
}

TitleRun title_run(const ProviderReactor& reactor, const std::string& thread_id, const TurnContext& context) {
  TitleRun run;
  run.program = reactor.claude_program;
  run.cwd = context.cwd;
  run.env = reactor.claude_environment;
  run.model = title_model(context);
  run.thread_id = thread_id;
  run.dispatch = runtime_title_dispatch(reactor.port);
  return run;
}

}  // namespace

bool is_default_thread_title(std::string_view title, const std::optional<std::string>& seed, std::string_view prompt) {
  title = support::trim_unicode_white_space(title);
  prompt = support::trim_unicode_white_space(prompt);
  if (title.empty()) return true;
  if (seed && support::trim_unicode_white_space(*seed) == title) return true;
  while (title.ends_with(kTitleEllipsis)) title.remove_suffix(kTitleEllipsis.size());
  while (title.ends_with("...")) title.remove_suffix(3);
  return prompt.starts_with(title);
}

std::optional<std::string> clean_generated_title(std::string_view title) {
  title = support::trim_unicode_white_space(title);
  title = strip_title_all(title, '"', true, true);
  // One pass: the full stops at the very end, then the blanks before them ("Fix bug . ." keeps "Fix bug .").
  title = support::trim_unicode_white_space(strip_title_all(title, '.', false, true));
  if (title.empty()) return std::nullopt;
  return std::string(mapping::truncate_chars(title, kTitleChars));
}

std::string first_title_prompt(std::string_view first_message) {
  std::string prompt =
      "Write a short title (at most 60 characters, no quotes, no trailing period) for a coding conversation that "
      "starts with the user message below. Return JSON with a single \"title\" field.\n\nUser message:\n";
  prompt += mapping::truncate_chars(first_message, kFirstMessageChars);
  return prompt;
}

std::string regeneration_title_prompt(std::string_view previous_title, std::string_view transcript) {
  std::string prompt = "The conversation below currently has the title \"";
  prompt += previous_title;
  prompt +=
      "\". Write a better short title (at most 60 characters, no quotes, no trailing period). Return JSON with a "
      "single \"title\" field.\n\nThread contents:\n";
  prompt += mapping::tail_chars(transcript, kTranscriptChars);
  return prompt;
}

TitleDispatch runtime_title_dispatch(server::ServerRuntime port) {
  return [port = std::move(port)](contracts::OrchestrationCommand command) -> asio::awaitable<void> {
    auto dispatching = server::async_dispatch_via_port(port, std::move(command));
    co_await std::move(dispatching);  // a rejected title changes nothing and is not retried
  };
}

asio::awaitable<std::optional<std::string>> generate_thread_title(std::string prompt, const TitleRun& run) {
  claude::OneShotRequest request;
  request.prompt = std::move(prompt);
  request.program = run.program;
  request.cwd = run.cwd;
  request.env = run.env;
  request.schema = std::string(kTitleSchema);
  request.model = run.model;
  auto running = claude::run_structured_claude(std::move(request), run.timers);
  auto answer = co_await std::move(running);
  if (!answer) {
    log::warn(kTitlesTarget, "thread title generation failed; keeping the current title",
              {{"thread", run.thread_id}, {"error", answer.error()}});
    co_return std::nullopt;
  }
  const Json* title = answer->is_object() ? support::find_member(*answer, "title") : nullptr;
  if (!title || !title->is_string()) co_return std::nullopt;
  co_return clean_generated_title(title->get_ref<const std::string&>());
}

asio::awaitable<void> run_first_title_task(TitleRun run, std::string first_message) {
  auto generating = generate_thread_title(first_title_prompt(first_message), run);
  std::optional<std::string> title = co_await std::move(generating);
  if (!title) co_return;
  auto dispatching = run.dispatch(title_update(run.thread_id, std::move(*title)));
  co_await std::move(dispatching);
}

asio::awaitable<void> run_title_regeneration_task(TitleRun run, std::string previous_title, std::string transcript,
                                                  std::optional<std::string> request_id) {
  auto generating = generate_thread_title(regeneration_title_prompt(previous_title, transcript), run);
  std::optional<std::string> title = co_await std::move(generating);
  if (request_id) {
    contracts::ThreadTitleRegenerationCompleteCommand command;
    command.command_id = contracts::CommandId::trusted("title-regen:" + run.thread_id + ":" + support::new_uuid_v4());
    command.thread_id = contracts::ThreadId::trusted(run.thread_id);
    command.request_id = contracts::CommandId::trusted(std::move(*request_id));
    command.title = std::move(title);
    auto dispatching = run.dispatch(std::move(command));
    co_await std::move(dispatching);
    co_return;
  }
  if (!title) co_return;
  auto dispatching = run.dispatch(title_update(run.thread_id, std::move(*title)));
  co_await std::move(dispatching);
}

namespace {

// The message the thread's title is drawn from: its first user message.
const std::optional<std::string>& title_source(const TurnContext& context) {
  return context.first_user_message_text ? context.first_user_message_text : context.message_text;
}

}  // namespace

bool wants_first_title(const TurnContext& context, const std::optional<std::string>& title_seed) {
  // Not only the first turn: a thread whose first turn never reached its agent still carries the title drawn
  // from its first prompt, and gets a generated one once a later turn goes through.
  // Only while no agent has answered yet: a thread whose conversation already had a reply (an imported session
  // whose title came from its first prompt, say) keeps the title it has.
  if (context.replied_before) return false;
  // A seed is the title the interface drew from the message it came with: it speaks for the first one only.
  const std::optional<std::string> seed = context.user_message_count < 2 ? title_seed : std::nullopt;
  const std::optional<std::string>& source = title_source(context);
  return context.message_text && source && is_default_thread_title(context.title, seed, *source);
}

asio::awaitable<void> start_first_title_task(std::shared_ptr<ProviderReactor> reactor, std::string thread_id,
                                             TurnContext context, std::optional<std::string> title_seed) {
  if (!wants_first_title(context, title_seed)) co_return;
  auto executor = co_await asio::this_coro::executor;
  TitleRun run = title_run(*reactor, thread_id, context);
  std::string first_message = *title_source(context);
  asio::co_spawn(executor, run_first_title_task(std::move(run), std::move(first_message)), asio::detached);
}

asio::awaitable<void> start_title_regeneration_task(std::shared_ptr<ProviderReactor> reactor,
                                                    contracts::ThreadMetaUpdated update) {
  if (!update.regenerate_title.value_or(false)) co_return;
  const std::string thread_id = update.thread_id.str();
  auto fetching = fetch_turn_context(reactor, thread_id, std::nullopt);
  std::optional<TurnContext> context = co_await std::move(fetching);
  if (!context) co_return;
  auto reading =
      server::async_run_read_model_query(reactor->port, [thread_id](const contracts::OrchestrationReadModel& model) {
        return server::query_title_transcript(model, thread_id);
      });
  std::optional<std::string> transcript = co_await std::move(reading);
  if (!transcript) co_return;
  std::string previous = update.previous_title ? std::move(*update.previous_title) : context->title;
  std::optional<std::string> request_id;
  if (update.title_regeneration.is_set()) request_id = update.title_regeneration.value().request_id.str();
  auto executor = co_await asio::this_coro::executor;
  TitleRun run = title_run(*reactor, thread_id, *context);
  asio::co_spawn(
      executor,
      run_title_regeneration_task(std::move(run), std::move(previous), std::move(*transcript), std::move(request_id)),
      asio::detached);
}

}  // namespace kavri::provider
