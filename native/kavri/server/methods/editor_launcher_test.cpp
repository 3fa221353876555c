/*
 * Runs the launcher against stub programs in a temporary folder and compares what they recorded
 * about their own start: arguments, standard streams and session. The fixture points PATH at that
 * folder alone, so editors installed on the machine are not found and a test decides by its
 * install calls which candidates exist. Since the launcher does not wait for the program, a test
 * polls for the stub's record file and removes it before the same stub is started again. Two tests
 * go through the `shell.openInEditor` method to cover the project check in front of the launcher,
 * and the last covers the candidate lists without starting anything.
 */
#include "kavri/server/methods/editor_launcher.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::methods {
namespace {

namespace fs = std::filesystem;

// A temporary PATH of stub programs that record their arguments, one per line, in `<name>.args`.
class EditorLauncherTest : public ::testing::Test {
 protected:
  // PATH belongs to the whole test process, so the old value is kept here and put back in
  // TearDown.
  void SetUp() override {
    fs::create_directories(bin());
    fs::create_directories(project());
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    ::setenv("PATH", bin().c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  fs::path bin() const { return dir_.path() / "bin"; }
  // The space in the name shows that the path reaches the program as one argument.
  fs::path project() const { return dir_.path() / "my project"; }

  // Writes a shell script that records its start. Its helper programs are called by absolute path
  // because PATH holds nothing but stubs. The text is collected in a ".part" file and renamed at
  // the end, so a reader that sees the ".args" file sees it complete. Field 6 of the process's
  // stat entry is its session id; when that equals its own pid, it leads the session and
  // "own-session" is added.
  void install(std::string_view name) {
    const fs::path program = bin() / std::string(name);
    const std::string out = (dir_.path() / (std::string(name) + ".args")).string();
    // The stream is a temporary and closes at the end of this statement, so the script is fully
    // written before it is made executable and started.
    std::ofstream(program) << "#!/bin/sh\n"
                              "printf '%s\\n' \"$0\" \"$@\" > '" + out + ".part'\n"
                              "streams=$(/usr/bin/readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                              "printf '%s\\n' \"$streams\" >> '" + out + ".part'\n"
                              "[ \"$(/usr/bin/cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo own-session >> '" + out + ".part'\n"
                              "/bin/mv '" + out + ".part' '" + out + "'\n";
    fs::permissions(program, fs::perms::owner_all);
  }
  // The text a stub should have recorded. The first line is the stub's full path, because the
  // system runs a script by its path and not by the bare name passed as argument zero. Several
  // arguments are given joined by newlines, and with none given the project folder is expected.
  std::string expected(std::string_view name, std::string_view arguments = {}) const {
    const std::string args = arguments.empty() ? project().string() : std::string(arguments);
    return (bin() / std::string(name)).string() + "\n" + args + "\n/dev/null\n/dev/null\n/dev/null\nown-session\n";
  }

  // The lines the stub `name` recorded, waiting for it to run; empty when it never did. The stub starts four
  // programs of its own, which on a loaded two-core machine took more than five seconds.
  std::string recorded(std::string_view name) {
    const fs::path file = dir_.path() / (std::string(name) + ".args");
    // Up to 3000 polls of 10 ms, so about 30 seconds before giving up.
    for (int i = 0; i < 3000 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  server::testing::TempDir dir_;
  std::string saved_path_;
};

TEST_F(EditorLauncherTest, StartsTheEditorsProgramOnThePath) {
  install("code");
  install("xdg-open");
  for (const char* editor : {"code", "vscode"}) {
    ASSERT_TRUE(open_in_editor(project().string(), editor)) << editor;
    // The path is the only argument; the standard streams are /dev/null; it leads a session of its own.
    EXPECT_EQ(recorded("code"), expected("code"));
    // Without this the second round would find the record of the first and pass even if nothing
    // was started.
    fs::remove(dir_.path() / "code.args");
  }
  // Editor ids are case-sensitive, so "VSCode" is not "vscode" and falls through to the file
  // manager.
  ASSERT_TRUE(open_in_editor(project().string(), "VSCode"));
  EXPECT_EQ(recorded("xdg-open"), expected("xdg-open"));
}

TEST_F(EditorLauncherTest, OpensTheFileManagerFoundFirst) {
  // The last of the three file manager candidates is the only one installed, so the launcher has
  // to pass over the first two.
  install("explorer");
  ASSERT_TRUE(open_in_editor(project().string(), "file-manager"));
  EXPECT_EQ(recorded("explorer"), expected("explorer"));
}

TEST_F(EditorLauncherTest, TheFileManagerShowsTheFolderOfAFileRatherThanOpeningTheFile) {
  install("xdg-open");
  const fs::path script = project() / "run.desktop";
  std::ofstream(script) << "x";
  ASSERT_TRUE(open_in_editor(script.string(), "file-manager"));
  EXPECT_EQ(recorded("xdg-open"), expected("xdg-open", project().string()));
}

TEST_F(EditorLauncherTest, RefusesMissingPathsAndProgramsNotInstalled) {
  // Installed so that the first refusal can only come from the missing path; the final check
  // confirms this stub never recorded a start.
  install("code");
  auto missing = open_in_editor((dir_.path() / "gone").string(), "code");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, RpcErrorCode::not_found);
  EXPECT_EQ(missing.error().message, (dir_.path() / "gone").string() + " does not exist");


  // The project exists but "zed" is not on PATH, which is reported with the system's text for a
  // missing file.
  auto absent = open_in_editor(project().string(), "zed");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().code, RpcErrorCode::rejected);
  EXPECT_EQ(absent.error().message, "zed: No such file or directory");

  // A stub that cannot be executed fails at the start itself.
  std::ofstream(bin() / "cursor") << "#!/bin/sh\n";
  fs::permissions(bin() / "cursor", fs::perms::owner_read);
  auto denied = open_in_editor(project().string(), "cursor");
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().message, "cursor: Permission denied");
  EXPECT_FALSE(fs::exists(dir_.path() / "code.args"));
}

TEST_F(EditorLauncherTest, LeavesNoZombieBehind) {
  install("windsurf");
  ASSERT_TRUE(open_in_editor(project().string(), "windsurf"));
  recorded("windsurf");
  // The reaper collects the exit; a zombie child would still be waitable.
  for (int i = 0; i < 200; ++i) {
    // WNOWAIT looks at an ended child without collecting it, which leaves the exit to the
    // launcher's own thread. A failing call means there are no children left, and a zero pid means
    // none has ended. The loop allows about 2 seconds for the exit to be collected.
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;  // none ended
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "a child was not collected";
}

TEST_F(EditorLauncherTest, ShellOpenInEditorOpensOnlyProjectFolders) {
  install("code");
  testing::MethodsTestState env;
  auto create = server::testing::project_create("c1", "p1");
  // The project's root must be the temporary folder, as the method accepts just paths that belong
  // to a known project.
  std::get<contracts::ProjectCreateCommand>(create).workspace_root = project().string();
  ASSERT_TRUE(dispatch_command(env.state()->runtime, create, contracts::OrchestrationActorKind::Client));
  auto opened = env.call("shell.openInEditor", R"({"cwd":")" + project().string() + R"(/.","editor":"code"})");
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(*opened, nullptr);
  EXPECT_EQ(recorded("code"), expected("code"));  // the resolved folder, not the text sent
  // This folder exists as well, but it belongs to no project, so existence alone is not enough.
  auto outside = env.call("shell.openInEditor", R"({"cwd":")" + bin().string() + R"(","editor":"code"})");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().code, RpcErrorCode::rejected);
}

TEST_F(EditorLauncherTest, OpensAFileAtALineInACodeEditorOnly) {
  install("code");
  install("zed");
  install("xdg-open");
  const fs::path file = project() / "main.md";
  std::ofstream(file) << "x";
  ASSERT_TRUE(open_in_editor(EditorTarget{file.string(), "12", "5"}, "code"));
  // The position goes into one argument after "--goto", here "main.md:12:5" with its full path;
  // "zed" takes the same form without the flag.
  EXPECT_EQ(recorded("code"), expected("code", "--goto\n" + file.string() + ":12:5"));
  ASSERT_TRUE(open_in_editor(EditorTarget{file.string(), "7", ""}, "zed"));
  EXPECT_EQ(recorded("zed"), expected("zed", file.string() + ":7"));

  // A file manager handed a file would run it: it shows the file's folder; a folder ignores a position.
  ASSERT_TRUE(open_in_editor(EditorTarget{file.string(), "12", ""}, "file-manager"));
  EXPECT_EQ(recorded("xdg-open"), expected("xdg-open", project().string()));
  fs::remove(dir_.path() / "code.args");
  ASSERT_TRUE(open_in_editor(EditorTarget{project().string(), "3", ""}, "code"));
  EXPECT_EQ(recorded("code"), expected("code"));
}

TEST_F(EditorLauncherTest, ShellOpenInEditorOpensFilesOfProjectsAtTheirPosition) {
  install("code");
  testing::MethodsTestState env;
  auto create = server::testing::project_create("c1", "p1");
  std::get<contracts::ProjectCreateCommand>(create).workspace_root = project().string();
  ASSERT_TRUE(dispatch_command(env.state()->runtime, create, contracts::OrchestrationActorKind::Client));
  fs::create_directories(project() / "src");
  std::ofstream(project() / "src" / "main.md") << "x";
  std::ofstream(bin() / "outside.md") << "x";
  const std::string file = (project() / "src" / "main.md").string();
  // The same file spelled with a detour through "..", to show that the program gets the resolved
  // path.
  const std::string sent = (project() / "src" / ".." / "src" / "main.md").string();
  auto call = [&](const std::string& cwd, const std::string& editor) {
    return env.call("shell.openInEditor", support::Json{{"cwd", cwd}, {"editor", editor}}.dump());
  };

  struct Case {
    std::string cwd;
    std::string arguments;  // empty: refused
  };
  // The first three are accepted with line and column, with a line, and with no position. The rest
  // are refused: a suffix that is not a number, one number too many, a file outside the project
  // and a file that does not exist. These four share one message, which repeats the text as it was
  // sent.
  const Case cases[] = {
      {sent + ":12:5", "--goto\n" + file + ":12:5"},
      {sent + ":12", "--goto\n" + file + ":12"},
      {sent, file},
      {file + ":x", ""},
      {file + ":12:5:1", ""},
      {(bin() / "outside.md").string() + ":3", ""},
      {(project() / "src" / "gone.md").string() + ":3", ""},
  };
  for (const Case& c : cases) {
    // Clears the previous case's record so that it cannot be taken for this one's.
    fs::remove(dir_.path() / "code.args");
    auto opened = call(c.cwd, "code");
    if (c.arguments.empty()) {
      ASSERT_FALSE(opened) << c.cwd;
      EXPECT_EQ(opened.error().code, RpcErrorCode::rejected);
      EXPECT_EQ(opened.error().message, c.cwd + " is not a project directory of this server");
    } else {
      ASSERT_TRUE(opened) << c.cwd << ": " << opened.error().message;
      EXPECT_EQ(recorded("code"), expected("code", c.arguments)) << c.cwd;
    }
  }
  install("xdg-open");
  // The file manager gets the folder of the file, "src", and not the project root; the line is
  // dropped.
  ASSERT_TRUE(call(file + ":12", "file-manager"));
  EXPECT_EQ(recorded("xdg-open"), expected("xdg-open", (project() / "src").string()));
}

TEST(EditorCandidates, FollowTheEditorIdExactly) {
  // Joins the candidates with a space after each, so the comparison covers their order as well as
  // their names.
  auto names = [](std::string_view editor) {
    std::string out;
    for (auto name : editor_candidates(editor)) out += std::string(name) + " ";
    return out;
  };
  EXPECT_EQ(names("zed"), "zed ");
  EXPECT_EQ(names("code"), "code ");
  EXPECT_EQ(names("vscode"), "code ");
  EXPECT_EQ(names("cursor"), "cursor ");
  EXPECT_EQ(names("windsurf"), "windsurf ");
  for (const char* other : {"file-manager", "VSCode", "idea", ""}) EXPECT_EQ(names(other), "xdg-open open explorer ");
}

}  // namespace
}  // namespace kavri::server::methods
