#include "kavri/server/qlix/codex_login.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "kavri/server/qlix/codex_pool.hpp"
#include "kavri/server/qlix/testing/pool_fixture.hpp"

namespace kavri::server::qlix::codex_login_checks {
namespace {

namespace fs = std::filesystem;
using support::Json;
using testing::PoolFixture;
using testing::QlixPlacesFixture;
using namespace std::chrono_literals;

Json parsed(std::string_view text) {
  auto value = support::parse_json(text);
  if (!value) std::abort();
  return std::move(*value);
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777u;
}

// Waits for something another thread brings about (the child's exit, the finisher's clean-up).
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

constexpr std::string_view kBothTokens = R"({"tokens":{"access_token":"a","refresh_token":"r"}})";
// Prints the address in colour on standard error and the code on standard output, as the real program may.
constexpr std::string_view kPrintPrompt =
    "printf 'Open this link:\\n\\033[94m  https://auth.example/device?x=1\\033[0m\\n' >&2\n"
    "printf 'Enter this one-time code\\n\\033[1mABCD-12345\\033[0m\\n'\n";

// A linked pool fixture with a scripted `codex` and its own sign-in table and verdict cache.
struct LoginFixture : PoolFixture {
  explicit LoginFixture(CodexLoginSetup setup = {}) {
    link();
    program = dir.state_dir().parent_path() / "bin" / "codex";
    if (!setup.find_codex) setup.find_codex = [this]() -> std::optional<fs::path> { return program; };
    context.codex_logins = std::make_shared<CodexLogins>(std::move(setup));
    context.codex_cache = std::make_shared<CodexUsableCache>();
  }
  // The scripted program: `body` runs under /bin/sh.
  void script(std::string_view body) {
    QlixPlacesFixture::write(program, "#!/bin/sh\n" + std::string(body));
    fs::permissions(program, fs::perms::owner_all);
  }
  fs::path side(std::string_view name) const { return dir.state_dir().parent_path() / name; }
  std::vector<fs::path> login_dirs() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir.state_dir()))
      if (entry.path().filename().string().starts_with(kCodexLoginDirPrefix)) out.push_back(entry.path());
    return out;
  }
  CodexLogins& logins() { return *context.codex_logins; }
  // Polls until the sign-in leaves "pending".
  Json settled(const std::string& id) {
    Json answer;
    eventually([&] { return (answer = logins().poll(id))["status"] != "pending"; });
    return answer;
  }

  fs::path program;
};

TEST(QlixCodexLogin, TheAddressAndCodeAreTakenFromTheirOwnLines) {
  struct Case {
    std::vector<std::string> lines;
    std::optional<std::string> url;
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {{"\x1b[1mhttps://a.example/x\x1b[0m", "  ABCD-1234  "}, "https://a.example/x", "ABCD-1234"},
      {{"Visit https://a.example/x now", "https://a.example/x y", "https://b.example/"}, "https://b.example/", {}},
      {{"https://first.example/", "https://second.example/", "AAAA-1111", "BBBB-2222"}, "https://first.example/",
       "AAAA-1111"},
      // 9 characters with a hyphen; lower case, no hyphen, 7 and 13 bytes are not codes
      {{"abcd-1234", "ABCD12345", "ABC-123", "ABCDEF-123456", "ABCD-1234"}, {}, "ABCD-1234"},
      // an escape sequence without a letter runs to the end; a lone ESC goes alone
      {{"\x1b[12AB-CD", "\x1b" "AB12-CDEF\x1b"}, {}, "AB12-CDEF"},
  };
  for (const Case& c : cases) {
    CodexLoginPrompt prompt;
    for (const std::string& line : c.lines) take_prompt_line(prompt, line);
    EXPECT_EQ(prompt.url, c.url) << c.lines.front();
    EXPECT_EQ(prompt.code, c.code) << c.lines.front();
  }
  EXPECT_EQ(strip_terminal_escapes("\x1b[38;5;12mcode\x1b[0m\x1b"), "code");
}

TEST(QlixCodexLogin, AnUnsuccessfulExitIsNamedByItsCodeOrSignal) {
  using support::process::ExitStatus;
  EXPECT_EQ(codex_login_exit_message(ExitStatus{1, {}}), "codex login ended with exit code: 1");
  EXPECT_EQ(codex_login_exit_message(ExitStatus{static_cast<int>(0xC0000005u), {}}),
            "codex login ended with exit code: 0xc0000005");
  EXPECT_EQ(codex_login_exit_message(ExitStatus{{}, 9}), "codex login ended with signal: 9");
}

TEST(QlixCodexLogin, ASignInAddsADedicatedAccountAndCleansUp) {
  LoginFixture f;
  f.pool.on("POST /codex/accounts", R"({"ok":true,"data":{"slot":3}})");
  f.script(std::string(kPrintPrompt) +
           "umask > \"$0.umask\"\n"
           "while [ ! -e \"$0.go\" ]; do sleep 0.05; done\n"
           "printf '%s' '" + std::string(kBothTokens) + "' > \"$CODEX_HOME/auth.json\"\n"
           "stat -c %a \"$CODEX_HOME/auth.json\" > \"$0.mode\"\n"
           "echo \"$NO_COLOR $*\" > \"$0.args\"\n");
  f.context.codex_cache->store(false);

  const auto begun = f.logins().begin(f.context, "  Work ");
  ASSERT_TRUE(begun) << begun.error();
  const std::string id = (*begun)["loginId"];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ((*begun)["url"], "https://auth.example/device?x=1");
  EXPECT_EQ((*begun)["code"], "ABCD-12345");
  const fs::path dir = f.dir.state_dir() / ("codex-login-" + id);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(f.logins().poll(id), parsed(R"({"status":"pending"})"));

  QlixPlacesFixture::write(f.program.string() + ".go", "");
  EXPECT_EQ(f.settled(id), parsed(R"({"status":"ready","slot":3.0})"));
  EXPECT_EQ(QlixPlacesFixture::read(f.program.string() + ".mode"), "600\n");
  EXPECT_EQ(QlixPlacesFixture::read(f.program.string() + ".args"), "1 login --device-auth\n");
  const auto sent = f.pool.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].line(), "POST /codex/accounts");
  EXPECT_EQ(parsed(sent[0].body),
            parsed(R"({"auth":{"tokens":{"access_token":"a","refresh_token":"r"}},"dedicated":true,"label":"Work"})"));
  EXPECT_FALSE(f.context.codex_cache->fresh()) << "the verdict is read again after an account was added";
  EXPECT_TRUE(eventually([&] { return !fs::exists(dir); }));
  EXPECT_EQ(f.logins().poll(id), parsed(R"({"status":"failed","error":"this sign-in is no longer running"})"));
  EXPECT_EQ(f.logins().size(), 0u);
}

TEST(QlixCodexLogin, HowAFinishedSignInEnds) {
  struct Case {
    std::string name;
    std::string after_prompt;  // the script's end, once the prompt is out
    int pool_status;
    std::string pool_body;
    std::string want;  // the settled poll
  };
  const std::string writes_login = "printf '%s' '" + std::string(kBothTokens) + "' > \"$CODEX_HOME/auth.json\"\n";
  const Case cases[] = {
      {"no numeric slot", writes_login, 200, R"({"ok":true,"data":{"slot":"7"}})", R"({"status":"ready","slot":0.0})"},
      {"pool refuses", writes_login, 200, R"({"ok":false,"error":"pool is full"})",
       R"({"status":"failed","error":"pool is full"})"},
      {"no credentials", "exit 0\n", 200, "{}",
       R"({"status":"failed","error":"Codex signed in but wrote no credentials"})"},
      {"exit 3", "exit 3\n", 200, "{}",
       R"({"status":"failed","error":"codex login ended with exit code: 3"})"},
  };
  for (const Case& c : cases) {
    LoginFixture f;
    f.pool.on("POST /codex/accounts", c.pool_body, c.pool_status);
    // the child goes on only once its prompt was answered, as after a user's sign-in
    f.script(std::string(kPrintPrompt) + "while [ ! -e \"$0.go\" ]; do sleep 0.05; done\n" + c.after_prompt);
    const auto begun = f.logins().begin(f.context, std::nullopt);
    ASSERT_TRUE(begun) << c.name << ": " << begun.error();
    QlixPlacesFixture::write(f.program.string() + ".go", "");
    EXPECT_EQ(f.settled((*begun)["loginId"]), parsed(c.want)) << c.name;
    EXPECT_TRUE(eventually([&] { return f.login_dirs().empty(); })) << c.name;
  }
}

TEST(QlixCodexLogin, BeginFailsBeforeAnythingIsStartedWhenItCannotRun) {
  struct Case {
    std::string name;
    bool linked;
    bool installed;
    bool state_known;
    std::string want;
  };
  const Case cases[] = {
      {"unlinked", false, true, true, "QLIX is not linked on this machine"},
      {"no program", true, false, true, "Codex is not installed on this machine"},
      {"no state directory", true, true, false, "no state directory"},
  };
  for (const Case& c : cases) {
    CodexLoginSetup setup;
    if (!c.installed) setup.find_codex = [] { return std::optional<fs::path>(); };
    LoginFixture f(setup);
    f.script("touch \"$0.ran\"\n" + std::string(kPrintPrompt));
    if (!c.linked) ASSERT_TRUE(remove_qlix_link(f.dir.places()));
    if (!c.linked) ASSERT_TRUE(set_qlix_unlinked(f.dir.places(), true));
    if (!c.state_known) {
      // linked only through the account-switching tool's own state, which needs no state directory
      f.dir.write_cli_state(R"({"token":"cli","server":"http://127.0.0.1:9"})");
      f.context.places = f.dir.places(false);
    }
    const auto begun = f.logins().begin(f.context, std::nullopt);
    ASSERT_FALSE(begun) << c.name;
    EXPECT_EQ(begun.error(), c.want) << c.name;
    EXPECT_TRUE(f.login_dirs().empty()) << c.name;
    EXPECT_FALSE(fs::exists(f.program.string() + ".ran")) << c.name;
    EXPECT_EQ(f.logins().size(), 0u) << c.name;
  }
}

TEST(QlixCodexLogin, AChildThatEndsBeforeItsPromptFailsTheBeginAtOnce) {
  LoginFixture f;
  f.script("echo 'error: not allowed' >&2\nexit 1\n");
  const auto started = std::chrono::steady_clock::now();
  const auto begun = f.logins().begin(f.context, std::nullopt);
  ASSERT_FALSE(begun);
  EXPECT_EQ(begun.error(), "codex login ended with exit code: 1");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(eventually([&] { return f.login_dirs().empty(); }));

  LoginFixture unstartable;
  std::filesystem::create_directories(unstartable.program.parent_path());
  const auto refused = unstartable.logins().begin(unstartable.context, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("could not start codex login: ")) << refused.error();
  EXPECT_TRUE(unstartable.login_dirs().empty());
}

TEST(QlixCodexLogin, AChildThatSignsInBeforeAnyPromptIsReadAnswersTheFinishedSignIn) {
  LoginFixture f;
  f.pool.on("POST /codex/accounts", R"({"ok":true,"data":{"slot":2}})");
  f.script("printf '%s' '" + std::string(kBothTokens) + "' > \"$CODEX_HOME/auth.json\"\necho 'Already signed in'\n");
  const auto begun = f.logins().begin(f.context, std::nullopt);
  ASSERT_TRUE(begun) << begun.error();
  EXPECT_EQ((*begun)["url"], "");
  EXPECT_EQ((*begun)["code"], "");
  EXPECT_EQ(f.settled((*begun)["loginId"]), parsed(R"({"status":"ready","slot":2.0})"));
}

TEST(QlixCodexLogin, NoCodeInTimeCancelsTheSignIn) {
  LoginFixture f(CodexLoginSetup{.find_codex = {}, .prompt_wait = 1s, .life = kCodexLoginLife});
  f.script("basename \"$CODEX_HOME\" > \"$0.home\"\necho 'https://auth.example/device'\nexec sleep 60\n");
  const auto begun = f.logins().begin(f.context, std::nullopt);
  ASSERT_FALSE(begun);
  EXPECT_EQ(begun.error(), "Codex did not print a sign-in code");
  EXPECT_EQ(f.logins().size(), 0u);
  std::string id = QlixPlacesFixture::read(f.program.string() + ".home");
  id = id.substr(kCodexLoginDirPrefix.size(), 36);
  EXPECT_EQ(f.logins().poll(id), parsed(R"({"status":"failed","error":"this sign-in is no longer running"})"));
  // the child is killed, so the finisher deletes the directory
  EXPECT_TRUE(eventually([&] { return f.login_dirs().empty(); }, 5s));
}

TEST(QlixCodexLogin, AtMostTwoSignInsRunAtOnce) {
  LoginFixture f;
  f.script(std::string(kPrintPrompt) + "exec sleep 60\n");
  const auto first = f.logins().begin(f.context, std::nullopt);
  const auto second = f.logins().begin(f.context, std::nullopt);
  ASSERT_TRUE(first && second);
  const auto third = f.logins().begin(f.context, std::nullopt);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), "two Codex sign-ins are already running; finish one first");
  EXPECT_EQ(f.login_dirs().size(), 2u);

  f.logins().cancel((*first)["loginId"]);
  const auto after_cancel = f.logins().begin(f.context, std::nullopt);
  ASSERT_TRUE(after_cancel) << after_cancel.error();
  f.logins().cancel((*second)["loginId"]);
  f.logins().cancel((*after_cancel)["loginId"]);
  EXPECT_TRUE(eventually([&] { return f.login_dirs().empty(); }));
}

TEST(QlixCodexLogin, ASignInEndsWhenItExpires) {
  LoginFixture f(CodexLoginSetup{.find_codex = {}, .prompt_wait = kCodexPromptWait, .life = 2s});
  f.script(std::string(kPrintPrompt) + "exec sleep 60\n");
  const auto begun = f.logins().begin(f.context, std::nullopt);
  ASSERT_TRUE(begun) << begun.error();
  // at 2 s the child is ended and its folder deleted; a poll then finds nothing
  EXPECT_TRUE(eventually([&] { return f.login_dirs().empty(); }, 6s));
  EXPECT_EQ(f.logins().poll((*begun)["loginId"]),
            parsed(R"({"status":"failed","error":"this sign-in is no longer running"})"));
}

TEST(QlixCodexLogin, ImportingAddsThisMachinesOwnLogin) {
  PoolFixture f;
  const fs::path codex_home = f.dir.state_dir().parent_path() / "codex-home";
  f.set_env("CODEX_HOME", codex_home.string());
  f.context.codex_cache = std::make_shared<CodexUsableCache>();
  f.pool.on("POST /codex/accounts", R"({"ok":true,"data":{"slot":1}})");
  f.pool.on("GET /codex/accounts", R"({"ok":true,"data":{"accounts":[{"id":"c1","slot":1}]}})");

  auto failed = import_codex_login(f.context, "Mine");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "this machine has no Codex login to import");
  QlixPlacesFixture::write(codex_home / "auth.json", kBothTokens);
  failed = import_codex_login(f.context, "Mine");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "QLIX is not linked on this machine");
  EXPECT_TRUE(f.pool.requests().empty());

  f.link();
  const auto pool = import_codex_login(f.context, "Mine");
  ASSERT_TRUE(pool) << pool.error();
  EXPECT_EQ((*pool)["status"], "ready");
  EXPECT_EQ((*pool)["accounts"][0]["id"], "c1");
  const auto sent = f.pool.requests();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(parsed(sent[0].body),
            parsed(R"({"auth":{"tokens":{"access_token":"a","refresh_token":"r"}},"dedicated":false,"label":"Mine"})"));
  EXPECT_EQ(sent[1].line(), "GET /codex/accounts");
}

}  // namespace
}  // namespace kavri::server::qlix::codex_login_checks
