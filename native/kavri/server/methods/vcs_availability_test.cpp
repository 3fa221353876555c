/*
 * Checks the PATH search, the JSON answer and the version run with small shell scripts that stand
 * in for git, so the results do not depend on a git installed on the machine. Each script is
 * written to a temporary folder and passed by path.
 */
#include "kavri/server/methods/vcs_availability.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::methods {
namespace {

using support::Json;
namespace fs = std::filesystem;

fs::path write_script(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::create_directories(dir);
  const fs::path path = dir / name;
  // The stream is a temporary and closes here, so the script is complete before it is made
  // executable and run.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(VcsAvailability, FindsTheFirstRegularFileOnAbsolutePathEntries) {
  server::testing::TempDir tmp;
  const fs::path first = tmp.path() / "first";
  const fs::path second = tmp.path() / "second";
  fs::create_directories(first / "git");  // a folder named git is passed over
  const fs::path git = write_script(second, "git", "exit 0");
  // A relative entry, a folder in place of the file and an empty entry all come before the match,
  // so each has to be skipped to reach it.
  const std::string path_var = "relative:" + first.string() + "::" + second.string();
  EXPECT_EQ(find_on_path("git", path_var), git);
  EXPECT_FALSE(find_on_path("git", first.string()));
  EXPECT_FALSE(find_on_path("git", std::nullopt));
}

TEST(VcsAvailability, ReportsAMissingGitWithoutRunningAnything) {
  const Json answer = vcs_availability_for(std::nullopt);
  // The comparison is on the full text, which also shows that there is no "executable" key.
  EXPECT_EQ(support::to_json_text(answer),
            R"({"sourceControlProviders":[],"versionControlSystems":[{"detail":{"_tag":"None"},"implemented":true,)"
            R"("installHint":"Install git and make sure it is on PATH.","kind":"git","label":"Git","status":"missing",)"
            R"("version":{"_tag":"None"}}]})");
}

TEST(VcsAvailability, ReadsTheVersionOnlyFromARunThatSucceeds) {
  server::testing::TempDir tmp;
  struct Case {
    const char* what;
    std::string body;
    Json version;
  };
  // The second script prints a version but exits with 1, so its text is dropped. The third prints
  // only to standard error, which is not read. Octal 377 is the byte FF, never valid in UTF-8, and
  // comes back as U+FFFD, the three bytes EF BF BD.
  const Case cases[] = {
      {"a version line", "echo '  git version 2.39.5  '", Json{{"_tag", "Some"}, {"value", "git version 2.39.5"}}},
      {"a failing run", "echo 'git version 2'; exit 1", Json{{"_tag", "None"}}},
      {"nothing printed", "echo 'noise' >&2", Json{{"_tag", "None"}}},
      {"invalid UTF-8", "printf 'git \\377'", Json{{"_tag", "Some"}, {"value", "git \xEF\xBF\xBD"}}},
  };
  int n = 0;
  for (const auto& test : cases) {
    // A folder for each script, numbered from 0, keeps the name git without overwriting an earlier
    // one.
    const fs::path git = write_script(tmp.path() / std::to_string(n++), "git", test.body);
    const Json answer = vcs_availability_for(git);
    const Json& system = answer["versionControlSystems"][0];
    EXPECT_EQ(system["status"], "available") << test.what;
    EXPECT_EQ(system["executable"], git.string()) << test.what;
    EXPECT_EQ(system["version"], test.version) << test.what;
  }
}

TEST(VcsAvailability, GivesUpOnAGitThatHangsAndEndsIt) {
  server::testing::TempDir tmp;
  // Prints before it hangs, so the output is there but must not be used, as the run has not ended.
  const fs::path git = write_script(tmp.path(), "git", "echo 'git version 9'; sleep 30");
  const auto started = std::chrono::steady_clock::now();
  const Json answer = vcs_availability_for(git, std::chrono::milliseconds(200));
  // Well above the limit of 200 ms to allow for a slow machine, and well below the 30 seconds of
  // the sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(answer["versionControlSystems"][0]["version"], (Json{{"_tag", "None"}}));
  EXPECT_EQ(answer["versionControlSystems"][0]["status"], "available");
}

}  // namespace
}  // namespace kavri::server::methods
