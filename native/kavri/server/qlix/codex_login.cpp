#include "kavri/server/qlix/codex_login.hpp"

#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <algorithm>
#include <cstdio>
#include <future>
#include <system_error>
#include <thread>
#include <variant>

#include "kavri/server/qlix/codex_pool.hpp"
#include "kavri/server/runtime/search_path.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::server::qlix {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace process = support::process;
using support::Json;
using Clock = std::chrono::steady_clock;

namespace {

// Address and code lines are short; anything longer is read through and skipped.
constexpr std::size_t kMaxOutputLine = 64 * 1024;

bool is_code_char(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '-'; }

struct Waiting {};
struct Prompted {
  std::string url;
  std::string code;
};
struct Done {
  double slot = 0;
};
struct Failed {
  std::string message;
};
using LoginState = std::variant<Waiting, Prompted, Done, Failed>;

}  // namespace

std::string strip_terminal_escapes(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\x1b') {
      out.push_back(line[i]);
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < line.size() && !((line[end] >= 'A' && line[end] <= 'Z') || (line[end] >= 'a' && line[end] <= 'z')))
        ++end;
      i = end;  // the letter (or the end of the line) goes with the sequence
    }
  }
  return out;
}

void take_prompt_line(CodexLoginPrompt& prompt, std::string_view line) {
  const std::string bare = strip_terminal_escapes(line);
  const std::string_view text = support::trim_unicode_white_space(bare);
  if (!prompt.url && text.starts_with("https://") && text.find(' ') == std::string_view::npos)
    prompt.url = std::string(text);
  if (!prompt.code && text.size() >= 8 && text.size() <= 12 && text.find('-') != std::string_view::npos &&
      std::all_of(text.begin(), text.end(), is_code_char))
    prompt.code = std::string(text);
}

std::string codex_login_exit_message(const process::ExitStatus& status) {
  if (status.code) {
    const auto code = static_cast<std::uint32_t>(*status.code);
    if (code & 0x8000'0000u) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%x", code);
      return "codex login ended with exit code: " + std::string(hex);
    }
    return "codex login ended with exit code: " + std::to_string(code);
  }
  return "codex login ended with signal: " + std::to_string(status.signal.value_or(0));
}

struct CodexLogins::Login {
  Login(QlixContext context_in, std::optional<std::string> label_in, fs::path dir_in)
      : context(without_logins(std::move(context_in))), label(std::move(label_in)), dir(std::move(dir_in)),
        started(Clock::now()) {}

  // A sign-in never reaches the other sign-ins; a context naming the registry that keeps this sign-in would keep
  // both for good.
  static QlixContext without_logins(QlixContext context) {
    context.codex_logins.reset();
    return context;
  }

  const QlixContext context;
  const std::optional<std::string> label;
  const fs::path dir;
  const Clock::time_point started;

  std::mutex mutex;  // everything below
  std::condition_variable changed;
  LoginState state;
  CodexLoginPrompt prompt;
  std::optional<process::Child> child;  // set while it runs; only the finisher clears it
  bool child_taken = false;             // a cancel or the expiry ended it

  bool running() {
    std::lock_guard lock(mutex);
    return std::holds_alternative<Waiting>(state) || std::holds_alternative<Prompted>(state);
  }

  // Kills the child (its whole group) once; the exit is left to the finisher.
  void take_child() {
    std::lock_guard lock(mutex);
    if (child_taken) return;
    child_taken = true;
    if (child) child->kill();
  }

  void record(LoginState outcome) {
    {
      std::lock_guard lock(mutex);
      state = std::move(outcome);
    }
    changed.notify_all();
  }
};

namespace {

using Login = CodexLogins::Login;

asio::awaitable<void> read_codex_login_prompt(std::shared_ptr<Login> login, process::PipeReader stream) {
  process::LineReader lines(std::move(stream), kMaxOutputLine);
  // Reads to the end, after the prompt too, so that the child never stalls on a full pipe.
  for (;;) {
    const auto read = co_await lines.next();
    if (read.kind == process::LineReader::Kind::end || read.kind == process::LineReader::Kind::failed) co_return;
    if (read.kind != process::LineReader::Kind::line) continue;
    bool prompted = false;
    {
      std::lock_guard lock(login->mutex);
      take_prompt_line(login->prompt, read.text);
      if (login->prompt.complete() && std::holds_alternative<Waiting>(login->state)) {
        login->state = Prompted{*login->prompt.url, *login->prompt.code};
        prompted = true;
      }
    }
    if (prompted) login->changed.notify_all();
  }
}

LoginState add_signed_in_account(const Login& login) {
  auto auth = read_codex_auth(login.dir);
  if (!auth) return Failed{"Codex signed in but wrote no credentials"};
  const QlixAnswer added = post_codex_account(login.context, *auth, login.label, true);
  if (!added) return Failed{added.error()};
  (login.context.codex_cache ? *login.context.codex_cache : process_codex_usable_cache()).clear();
  double slot = 0;
  if (added->is_object()) {
    if (auto data = added->find("data"); data != added->end() && data->is_object())
      if (auto found = data->find("slot"); found != data->end() && found->is_number()) slot = found->get<double>();
  }
  return Done{slot};
}

asio::awaitable<void> finish_codex_login(std::shared_ptr<Login> login, process::Child child, asio::io_context& loop) {
  const process::ExitStatus status = co_await child.wait();
  LoginState outcome;
  bool taken = false;
  {
    std::lock_guard lock(login->mutex);
    taken = login->child_taken;
  }
  if (taken)
    outcome = Failed{std::string(kCodexLoginCancelled)};
  else if (!status.success())
    outcome = Failed{codex_login_exit_message(status)};
  else
    outcome = add_signed_in_account(*login);  // blocking: this loop is the sign-in's own
  login->record(std::move(outcome));
  {
    std::lock_guard lock(login->mutex);
    login->child.reset();
  }
  std::error_code ignored;
  fs::remove_all(login->dir, ignored);
  loop.stop();  // the readers go with the loop (a grandchild may still hold the pipes open)
}

// The sign-in's thread: spawns the child, reports whether it started, then runs the readers, the finisher and
// the expiry timer until the finisher ends.
void run_codex_login(std::shared_ptr<Login> login, process::Command command, std::chrono::milliseconds life,
                     std::promise<std::optional<std::string>> started) {
  asio::io_context loop;
  auto spawned = process::spawn(loop.get_executor(), command);
  if (!spawned) {
    started.set_value("could not start codex login: " + spawned.error().error.message());
    return;
  }
  process::Child child = std::move(*spawned);
  {
    std::lock_guard lock(login->mutex);
    login->child = child;
    if (login->child_taken) child.kill();  // cancelled while it was starting
  }
  if (auto out = child.take_stdout()) asio::co_spawn(loop, read_codex_login_prompt(login, std::move(*out)), asio::detached);
  if (auto err = child.take_stderr()) asio::co_spawn(loop, read_codex_login_prompt(login, std::move(*err)), asio::detached);
  asio::co_spawn(loop, finish_codex_login(login, child, loop), asio::detached);
  asio::steady_timer expiry(loop, life);
  expiry.async_wait([raw = login.get()](const boost::system::error_code& error) {
    if (!error) raw->take_child();
  });
  child = {};
  started.set_value(std::nullopt);
  loop.run();
}

support::Result<void> make_login_dir(const fs::path& state_dir, const fs::path& dir) {
  std::error_code error;
  fs::create_directories(state_dir, error);
  if (error) return std::unexpected(support::Error(error.message()));
  if (::mkdir(dir.c_str(), 0700) != 0) return std::unexpected(support::Error(std::generic_category().message(errno)));
  return {};
}

}  // namespace

void CodexLogins::sweep_locked(Clock::time_point now) {
  for (auto it = logins_.begin(); it != logins_.end();) {
    if (now - it->second->started >= setup_.life) {
      it->second->take_child();
      it = logins_.erase(it);
    } else {
      ++it;
    }
  }
}

QlixOutcome CodexLogins::begin(const QlixContext& context, const std::optional<std::string>& label) {
  if (!context.load()) return std::unexpected(std::string(kNotLinked));
  const auto program = setup_.find_codex ? setup_.find_codex() : find_executable("codex");
  if (!program) return std::unexpected(std::string(kCodexNotInstalled));
  const auto state_dir = context.current_places().state_dir;
  if (!state_dir) return std::unexpected(std::string(kNoStateDirectory));

  const std::string id = support::new_uuid_v4();
  const fs::path dir = *state_dir / (std::string(kCodexLoginDirPrefix) + id);
  auto login = std::make_shared<Login>(context, label, dir);
  {
    // Counted and entered in one step, so that two begins at once cannot both pass the count.
    std::lock_guard lock(mutex_);
    sweep_locked(Clock::now());
    std::size_t running = 0;
    for (const auto& [other_id, other] : logins_) running += other->running();
    if (running >= kCodexLoginsAtOnce) return std::unexpected(std::string(kCodexTooManyLogins));
    logins_.emplace(id, login);
  }
  auto forget = [&] {
    std::lock_guard lock(mutex_);
    logins_.erase(id);
  };
  if (auto made = make_login_dir(*state_dir, dir); !made) {
    forget();
    return std::unexpected(made.error().message());
  }

  process::Command command;
  command.program = *program;
  command.args = {"login", "--device-auth"};
  command.env = {{"CODEX_HOME", dir.string()}, {"NO_COLOR", "1"}};
  command.stdin_mode = process::Stdio::null;
  command.file_mode_mask = 077;
  std::promise<std::optional<std::string>> started;
  auto start_result = started.get_future();
  std::thread(run_codex_login, login, std::move(command), setup_.life, std::move(started)).detach();
  if (auto failure = start_result.get()) {
    forget();
    std::error_code ignored;
    fs::remove(dir, ignored);  // still empty: nothing ran in it
    return std::unexpected(*failure);
  }

  const auto deadline = Clock::now() + setup_.prompt_wait;
  std::unique_lock lock(login->mutex);
  for (;;) {
    if (const auto* prompted = std::get_if<Prompted>(&login->state))
      return Json{{"loginId", id}, {"url", prompted->url}, {"code", prompted->code}};
    if (const auto* failed = std::get_if<Failed>(&login->state)) return std::unexpected(failed->message);
    if (std::holds_alternative<Done>(login->state)) {
      // Finished before its prompt was read (a child already signed in, or one that printed and exited at
      // once): the account is added, and the poll answers it.
      return Json{{"loginId", id},
                  {"url", login->prompt.url.value_or("")},
                  {"code", login->prompt.code.value_or("")}};
    }
    if (login->changed.wait_until(lock, deadline) == std::cv_status::timeout &&
        std::holds_alternative<Waiting>(login->state))
      break;
  }
  lock.unlock();
  cancel(id);
  return std::unexpected(std::string(kCodexNoPrompt));
}

Json CodexLogins::poll(const std::string& login_id) {
  std::shared_ptr<Login> login;
  {
    std::lock_guard lock(mutex_);
    sweep_locked(Clock::now());
    auto found = logins_.find(login_id);
    if (found != logins_.end()) login = found->second;
  }
  if (!login) return Json{{"status", "failed"}, {"error", kCodexLoginGone}};
  LoginState state;
  {
    std::lock_guard lock(login->mutex);
    state = login->state;
  }
  if (std::holds_alternative<Waiting>(state) || std::holds_alternative<Prompted>(state))
    return Json{{"status", "pending"}};
  {
    std::lock_guard lock(mutex_);
    logins_.erase(login_id);
  }
  if (const auto* done = std::get_if<Done>(&state)) return Json{{"status", "ready"}, {"slot", done->slot}};
  return Json{{"status", "failed"}, {"error", std::get<Failed>(state).message}};
}

void CodexLogins::cancel(const std::string& login_id) {
  std::shared_ptr<Login> login;
  {
    std::lock_guard lock(mutex_);
    auto found = logins_.find(login_id);
    if (found == logins_.end()) return;
    login = found->second;
    logins_.erase(found);
  }
  login->take_child();
}

std::size_t CodexLogins::size() const {
  std::lock_guard lock(mutex_);
  return logins_.size();
}

CodexLogins& process_codex_logins() {
  static CodexLogins logins;
  return logins;
}

QlixOutcome import_codex_login(const QlixContext& context, const std::optional<std::string>& label) {
  const auto config = codex_config_path(context);
  if (!config || !config->has_parent_path()) return std::unexpected(std::string("no home directory"));
  auto auth = read_codex_auth(config->parent_path());
  if (!auth) return std::unexpected(std::string("this machine has no Codex login to import"));
  return refresh_codex_pool(context, post_codex_account(context, *auth, label, false));
}

}  // namespace kavri::server::qlix
