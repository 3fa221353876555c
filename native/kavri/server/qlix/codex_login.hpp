// Adding Codex accounts to the pool: the device-code sign-in, which runs `codex login --device-auth` against a
// throw-away Codex home in the state directory, hands the address and code it prints to the interface and adds
// the credentials it writes as a dedicated account, and the import of this machine's own Codex login.
//
// Each sign-in has one thread of its own running a private loop: the child, its two output readers, the
// finisher that waits for its exit and a timer that ends it when the sign-in expires. The thread spawns the
// child itself, so the child is tied to a thread that lives exactly as long as it.
//
// The login directory is 0700 and the child writes under umask 077 (its credentials file is 0600); it is
// deleted with its contents when the sign-in ends. At most two sign-ins run at once and each lives
// 10 minutes: a forgotten browser tab cannot keep children and credentials around.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/server/qlix/context.hpp"
#include "kavri/server/qlix/link.hpp"
#include "kavri/support/process/child.hpp"

namespace kavri::server::qlix {

inline constexpr std::chrono::seconds kCodexPromptWait{20};
inline constexpr std::chrono::minutes kCodexLoginLife{10};
inline constexpr std::size_t kCodexLoginsAtOnce = 2;
inline constexpr std::string_view kCodexLoginDirPrefix = "codex-login-";
inline constexpr std::string_view kCodexNotInstalled = "Codex is not installed on this machine";
inline constexpr std::string_view kCodexNoPrompt = "Codex did not print a sign-in code";
inline constexpr std::string_view kCodexTooManyLogins = "two Codex sign-ins are already running; finish one first";
inline constexpr std::string_view kCodexLoginGone = "this sign-in is no longer running";
inline constexpr std::string_view kCodexLoginCancelled = "the sign-in was cancelled";

// What the child has printed of its prompt so far; each part is taken once, from whichever stream.
struct CodexLoginPrompt {
  std::optional<std::string> url;
  std::optional<std::string> code;
  bool complete() const { return url && code; }
};

// The line without terminal escape sequences (ESC [ … letter; any other ESC loses only itself).
std::string strip_terminal_escapes(std::string_view line);
// Takes the address (a line beginning "https://" without spaces) or the code (8 to 12 of 0-9, A-Z and "-",
// with at least one "-") from one output line, after escapes and surrounding white space are removed.
void take_prompt_line(CodexLoginPrompt& prompt, std::string_view line);
// "codex login ended with …" for an unsuccessful exit.
std::string codex_login_exit_message(const support::process::ExitStatus& status);

struct CodexLoginSetup {
  // The `codex` program; empty: the server's program search.
  std::function<std::optional<std::filesystem::path>()> find_codex;
  std::chrono::milliseconds prompt_wait = kCodexPromptWait;
  std::chrono::milliseconds life = kCodexLoginLife;
};

// The sign-ins of one server, by login id. Kept in memory only.
class CodexLogins {
 public:
  explicit CodexLogins(CodexLoginSetup setup = {}) : setup_(std::move(setup)) {}
  CodexLogins(const CodexLogins&) = delete;
  CodexLogins& operator=(const CodexLogins&) = delete;

  // QlixCodexLoginBegin once the child printed its prompt (or, when it finished before a prompt was read, with
  // what it printed so far: the poll then answers the outcome), else the failure text. Blocks up to the prompt
  // wait.
  QlixOutcome begin(const QlixContext& context, const std::optional<std::string>& label);
  // QlixCodexLoginPoll; a finished sign-in is answered once and then forgotten.
  support::Json poll(const std::string& login_id);
  // Forgets the sign-in and kills its child.
  void cancel(const std::string& login_id);
  std::size_t size() const;

  struct Login;

 private:
  // Drops expired sign-ins (killing their children); the caller holds mutex_.
  void sweep_locked(std::chrono::steady_clock::time_point now);

  CodexLoginSetup setup_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Login>, std::less<>> logins_;
};

// The one the server's operations use when their context names none.
CodexLogins& process_codex_logins();

// Adds this machine's own Codex login to the pool (not dedicated) and answers the pool read afresh.
QlixOutcome import_codex_login(const QlixContext& context, const std::optional<std::string>& label);

}  // namespace kavri::server::qlix
