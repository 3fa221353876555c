// Model-written thread titles: a new thread is named from its first user message, and a client can ask for
// a better title written from the whole conversation. Each title is one one-shot Claude run in a detached
// task; its result reaches the thread as an ordinary command through the central dispatch. A failed run
// only leaves the title as it was.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/contracts/commands/commands.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/provider/reactor.hpp"
#include "kavri/provider/turn_context.hpp"
#include "kavri/support/process/timers.hpp"

namespace kavri::provider {

inline constexpr std::string_view kTitleSchema =
    R"({"type":"object","properties":{"title":{"type":"string"}},"required":["title"]})";
inline constexpr std::size_t kFirstMessageChars = 8000;
inline constexpr std::size_t kTranscriptChars = 12000;
inline constexpr std::size_t kTitleChars = 120;

// Whether the thread still carries the title it was given before anything was written for it: blank, the
// seed title, or a prefix of the prompt once trailing "…" and then "..." are removed (trimmed throughout).
bool is_default_thread_title(std::string_view title, const std::optional<std::string>& seed, std::string_view prompt);

// Trimmed, without leading and trailing double quotes, without trailing full stops (and the blanks among
// them), trimmed again; none when nothing is left, else its first 120 characters.
std::optional<std::string> clean_generated_title(std::string_view title);

// The prompts: the first 8000 characters of the first message; the last 12000 of the transcript.
std::string first_title_prompt(std::string_view first_message);
std::string regeneration_title_prompt(std::string_view previous_title, std::string_view transcript);

// Where a title task sends its command; the outcome is not looked at.
using TitleDispatch = std::function<support::async::Awaitable<void>(contracts::OrchestrationCommand)>;
TitleDispatch runtime_title_dispatch(server::ServerRuntime port);

// What a title task runs with (all owned by the task).
struct TitleRun {
  std::filesystem::path program;
  std::filesystem::path cwd;
  std::map<std::string, std::string> env;
  std::optional<std::string> model;
  std::string thread_id;
  TitleDispatch dispatch;
  const support::process::TimerSource* timers = nullptr;  // none: default_timers()
};

// The cleaned `title` of the run's answer; a failed run logs WARN "thread title generation failed; keeping
// the current title" (target kavri_provider::titles) and gives none.
support::async::Awaitable<std::optional<std::string>> generate_thread_title(std::string prompt, const TitleRun& run);

// `thread.meta.update` with the title ("title:{thread}:{uuid}") when one came back.
support::async::Awaitable<void> run_first_title_task(TitleRun run, std::string first_message);
// With a request id: `thread.title.regeneration.complete` ("title-regen:{thread}:{uuid}"), with the title when
// one came back, so that the pending request always ends; without: as the first-title task.
support::async::Awaitable<void> run_title_regeneration_task(TitleRun run, std::string previous_title,
                                                         std::string transcript,
                                                         std::optional<std::string> request_id);

// Whether a turn start that went through names the thread: while its title is still the default one drawn
// from its first user message (so also on a later turn when the first never reached the agent).
bool wants_first_title(const TurnContext& context, const std::optional<std::string>& title_seed);

// The reactor's steps. Both spawn their task detached and return at once.
// After a turn start that went through, when wants_first_title holds.
support::async::Awaitable<void> start_first_title_task(std::shared_ptr<ProviderReactor> reactor, std::string thread_id,
                                                    TurnContext context, std::optional<std::string> title_seed);
// `thread.meta-updated` with `regenerateTitle`: nothing for an unknown thread or one without a transcript.
support::async::Awaitable<void> start_title_regeneration_task(std::shared_ptr<ProviderReactor> reactor,
                                                           contracts::ThreadMetaUpdated update);

}  // namespace kavri::provider
