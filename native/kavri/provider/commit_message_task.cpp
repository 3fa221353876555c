/*
 * Has Claude write a commit message for the staged changes: it reads the writer settings, collects
 * git's staged summary and diff off the executor, makes one structured run with the commit schema,
 * and joins the cleaned subject and body. Each step needs the one before it, and the first that
 * yields nothing ends the work with a text for the caller. Failures of the run or its answer are
 * also logged, unlike a missing model or an empty index. The server reaches all this through a
 * method hook.
 */
#include "kavri/provider/commit_message_task.hpp"

#include <utility>

#include "kavri/claude/one_shot.hpp"
#include "kavri/provider/commit_writer.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/gitactions/action_runner.hpp"
#include "kavri/server/gitactions/commit_writer_hook.hpp"
#include "kavri/support/log.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::provider {

namespace asio = boost::asio;
namespace gitactions = server::gitactions;
using support::Json;

namespace {

struct StagedChanges {
  std::string summary;  // empty: nothing staged, or the summary run failed
  std::string diff;
  std::vector<std::string> recent_subjects;
};

// Without paths the command covers the whole index. Otherwise the paths follow "--", which keeps
// git from reading a path that begins with a dash as an option.
std::vector<std::string> staged_args(std::vector<std::string> args, const std::vector<std::string>& paths) {
  if (paths.empty()) return args;
  args.emplace_back("--");
  auto literal = gitactions::literal_pathspecs(paths);
  args.insert(args.end(), literal.begin(), literal.end());
  return args;
}

// A failed command just leaves its field empty. Only the summary decides whether there is anything
// to commit: a failed diff still goes on to the prompt, and a failed log only means no example
// subjects.
StagedChanges read_staged_changes(const std::string& cwd, const std::vector<std::string>& paths, bool with_subjects) {
  StagedChanges staged;
  if (auto stat = gitactions::run_action_command("git", cwd, "git", staged_args({"diff", "--cached", "--stat"}, paths)))
    staged.summary = std::move(*stat);
  if (auto diff =
          gitactions::run_action_command("git", cwd, "git", staged_args({"diff", "--cached", "--no-color"}, paths)))
    staged.diff = std::move(*diff);
  if (staged.summary.empty() || !with_subjects) return staged;
  if (auto log = gitactions::run_action_command("git", cwd, "git", {"log", "-n", "12", "--format=%s"})) {
    // A view into the log's text, which lives until the end of this if; each subject is copied out
    // of it.
    std::string_view rest(*log);
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      staged.recent_subjects.emplace_back(line);
      // The last line may lack a newline. Going on would remove npos + 1, which wraps to 0
      // characters, and the loop would never end. With "a\nb\n" the text runs out after "b", so no
      // empty subject is added.
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  return staged;
}

// Why the answer gives no message, or the message.
std::expected<std::string, std::string> message_from_answer(const Json& answer) {
  const Json* subject = answer.is_object() ? support::find_member(answer, "subject") : nullptr;
  if (!subject || !subject->is_string()) return std::unexpected(std::string("the model answered without a subject"));
  // The subject check has already shown that the answer is an object. A body that is missing or
  // not a string counts as empty and is no error.
  const Json* body = support::find_member(answer, "body");
  const std::string body_text = body && body->is_string() ? body->get<std::string>() : std::string();
  auto cleaned = build_commit_message(subject->get_ref<const std::string&>(), body_text);
  if (!cleaned) return std::unexpected(std::string("the model answered with an empty subject"));
  if (cleaned->body.empty()) return std::move(cleaned->subject);
  // The blank line is what git takes as the end of the subject: "Fix login" and "Check it." give
  // "Fix login\n\nCheck it.".
  return cleaned->subject + "\n\n" + cleaned->body;
}

}  // namespace

// Takes its arguments by value, because the coroutine frame must own them across the suspensions.
asio::awaitable<std::expected<std::string, std::string>> generate_commit_message(CommitWriterLaunch launch,
                                                                                 std::filesystem::path settings_path,
                                                                                 std::string cwd,
                                                                                 std::vector<std::string> paths) {
  const CommitWriterSettings settings = read_text_generation_settings(settings_path);
  if (!settings.claude_model) {
    co_return std::unexpected(std::string(
        "no Claude model is selected for writing commit messages; pick one under Settings, General, Source control "
        "writer"));
  }
  // Recent subjects are collected only for the default style; with another one the prompt gets an
  // empty list and git log isn't run.
  const bool with_subjects = settings.writing_style_mode == kDefaultWritingStyle;
  // The worker gets its own copies of cwd and paths, and cwd is needed again below for the request
  // and the warning.
  auto reading = support::async::run_child_process(
      [cwd, paths, with_subjects] { return read_staged_changes(cwd, paths, with_subjects); });
  const StagedChanges staged = co_await std::move(reading);
  if (staged.summary.empty()) co_return std::unexpected(std::string(gitactions::kNothingStaged));

  claude::OneShotRequest request;
  request.prompt = build_commit_prompt(settings.writing_style_mode, settings.custom_instructions,
                                       staged.recent_subjects, staged.summary, staged.diff);
  request.program = launch.program;
  request.cwd = cwd;
  request.env = launch.env;
  request.schema = std::string(kCommitSchema);
  request.model = settings.claude_model;
  auto running = claude::run_structured_claude(std::move(request), launch.timers);
  auto answer = co_await std::move(running);
  std::expected<std::string, std::string> message =
      answer ? message_from_answer(*answer) : std::unexpected(std::move(answer.error()));
  // Both a failed run and an unusable answer arrive here, so one warning covers the two.
  if (!message) {
    support::log::warn(kCommitWriterLogTarget, "commit message generation failed",
                       {{"error", message.error()}, {"cwd", cwd}});
  }
  co_return message;
}

void add_commit_message_writer(server::methods::MethodHooks& hooks, CommitWriterLaunch launch) {
  // The launch is copied for each call, since the hook may be called again. The settings path is
  // built before the coroutine is created, so the coroutine itself doesn't hold the app state.
  hooks.write_commit_message = [launch = std::move(launch)](std::shared_ptr<server::AppState> state, std::string cwd,
                                                            std::vector<std::string> paths) {
    return generate_commit_message(launch, state->config.state_dir / "settings.json", std::move(cwd),
                                   std::move(paths));
  };
}

}  // namespace kavri::provider
