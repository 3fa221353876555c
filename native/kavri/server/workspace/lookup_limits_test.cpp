// Lookups against hostile repositories: configuration that names filter, text conversion and external diff
// programs, patterns that make git's regular expressions run for ever or grow without end, and calls
// stopped while git runs. Debian's git on temporary repositories.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

#include "kavri/server/workspace/content_search.hpp"
#include "kavri/server/workspace/diff_preview.hpp"
#include "kavri/server/workspace/git_runner.hpp"
#include "kavri/server/workspace/git_test_support.hpp"
#include "kavri/server/workspace/vcs_status.hpp"
#include "kavri/server/workspace/workspace_entries.hpp"

namespace kavri::server::workspace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::Json;
using testing::GitSandbox;
using testing::quoted;

// A repository whose own configuration names programs that leave a marker file when they run: a required
// filter driver's clean and smudge commands, a long-running filter of a driver named with dots and "=", a
// text conversion and an external diff; tracked text files rewritten at the same size, so that git must
// run their filters to compare them, and a changed binary file.
struct HostileRepo {
  GitSandbox box;
  std::string repo = box.path().string() + "/repo";
  fs::path markers = box.path() / "markers";

  HostileRepo() {
    fs::create_directories(markers);
    box.repo_with_commit("repo");
    box.write("repo/b.bin", std::string("bin\0ary", 7));
    box.write("repo/c.txt", "one\ntwo\n");
    box.sh("repo", "git add -A && git commit -q -m files");
    const auto leave = [&](const std::string& name) {
      return quoted("sh -c 'touch " + (markers / name).string() + "; cat'");
    };
    box.sh("repo", "git config filter.probe.clean " + leave("clean") + " && git config filter.probe.smudge " +
                       leave("smudge") + " && git config filter.probe.required true && git config " +
                       quoted("filter.odd=name.x.process") + " " + leave("process") + " && git config diff.conv.textconv " + leave("textconv") +
                       " && git config diff.external " + leave("external"));
    box.write("repo/.gitattributes", "*.txt filter=probe\nc.txt filter=odd=name.x\n*.bin diff=conv\n");
    box.sh("repo", "sleep 1.1");
    box.write("repo/a.txt", "onf\n");
    box.write("repo/b.bin", std::string("bin\0arz", 7));
    box.write("repo/c.txt", "one\ntwo\n");  // the same bytes, a new time: git compares the content
    box.write("repo/new.txt", "untracked\n");
  }

  std::vector<std::string> left() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(markers)) names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST(GitLookups, RunNoProgramTheRepositoryNames) {
  HostileRepo hostile;
  const std::string& repo = hostile.repo;

  const Json status = vcs_status(repo);
  EXPECT_EQ(support::to_json_text(status["workingTree"]["files"]),
            R"([{"deletions":1,"insertions":1,"path":"a.txt"},{"deletions":0,"insertions":0,"path":"b.bin"},)"
            R"({"deletions":0,"insertions":3,"path":".gitattributes"},{"deletions":0,"insertions":1,"path":"new.txt"}])")
      << support::to_json_text(status);
  auto preview = diff_preview(DiffPreviewRequest{.cwd = repo, .shown_cwd = repo, .base_ref = std::nullopt});
  ASSERT_TRUE(preview) << preview.error().display();
  const std::string diff = (*preview)["sources"][0]["diff"];
  EXPECT_NE(diff.find("+onf"), std::string::npos) << diff;
  EXPECT_NE(diff.find("Binary files a/b.bin and b/b.bin differ"), std::string::npos) << diff;
  auto contents = diff_file_contents(DiffFileRequest{.cwd = repo, .old_path = "a.txt", .new_path = "a.txt"});
  ASSERT_TRUE(contents);
  EXPECT_EQ((*contents)["oldContents"], "one");
  auto found = search_workspace_contents(ContentSearch{.cwd = repo, .query = "onf"});
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)["matches"].size(), 1u);
  ASSERT_TRUE(list_workspace_entries(repo));
  EXPECT_EQ(hostile.left(), std::vector<std::string>{});

  // The fixture does reach git: a run the user asks for runs the repository's programs.
  (void)run_git(repo, {"diff", "HEAD"}, GitRun::user_action);
  EXPECT_FALSE(hostile.left().empty());
}

TEST(GitLookups, FilterNamesAreReadFromTheConfigurationListing) {
  using std::string_view_literals::operator""sv;
  struct Case {
    std::string_view listed;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {""sv, {}},
      {"filter.lfs.clean\0filter.lfs.smudge\0filter.lfs.required\0"sv, {"lfs"}},
      {"filter.a.b=c.process\0filter.x.clean\0"sv, {"a.b=c", "x"}},
      {"filter.clean\0filter..clean\0"sv, {}},
      {"include.path\0filter.x.clean\0includeif.gitdir:/a/b.path\0"sv, {"x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(configured_filter_names(c.listed), c.names) << c.listed;
}

// The names are kept between polls; a driver configured later, directly or in an included file, is kept from
// running as well.
TEST(GitLookups, FiltersConfiguredBetweenPollsRunNeither) {
  HostileRepo hostile;
  const std::string& repo = hostile.repo;
  (void)vcs_status(repo);
  const auto leave = [&](const std::string& name) {
    return quoted("sh -c 'touch " + (hostile.markers / name).string() + "; cat'");
  };
  hostile.box.sh("repo", "git config filter.late.clean " + leave("late") + " && git config filter.late.required true");
  hostile.box.write("repo/.gitattributes", "*.txt filter=late\n");
  hostile.box.sh("repo", "sleep 1.1");
  hostile.box.write("repo/c.txt", "one\ntwo\n");
  (void)vcs_status(repo);
  EXPECT_EQ(hostile.left(), std::vector<std::string>{});

  const fs::path included = hostile.box.path() / "included.cfg";
  hostile.box.write("included.cfg", "");
  hostile.box.sh("repo", "git config include.path " + quoted(included.string()));
  (void)vcs_status(repo);
  hostile.box.write("included.cfg", "[filter \"inc\"]\n\tclean = sh -c 'touch " + (hostile.markers / "inc").string() +
                                        "; cat'\n\trequired = true\n");
  hostile.box.write("repo/.gitattributes", "*.txt filter=inc\n");
  hostile.box.sh("repo", "sleep 1.1");
  hostile.box.write("repo/c.txt", "one\ntwo\n");
  (void)vcs_status(repo);
  EXPECT_EQ(hostile.left(), std::vector<std::string>{});
}

// A line of 3,000 "a": enough for the patterns below to run for minutes.
struct PatternRepo {
  GitSandbox box;
  std::string dir = box.path().string();
  PatternRepo() { box.write("x.txt", std::string(3000, 'a') + "b\n"); }
  GitProcessOutput grep(const std::string& pattern, ChildRunLimits limits) const {
    const std::vector<std::string> args = {"grep", "--no-index", "-E", "-e", pattern, "--", "."};
    auto ran = run_git_process(dir, args, GitRunOptions{.mode = GitRun::lookup, .limits = limits});
    EXPECT_TRUE(ran) << ran.error();
    return ran ? std::move(*ran) : GitProcessOutput{};
  }
};

// A forked child starts out with the server's resident memory counted as its own: a server holding more than the
// memory mark of a search's limit must not read every search as one that ran out of memory.
TEST(GitLookups, AServerWithMuchMemoryResidentDoesNotMakeASearchTooLarge) {
  PatternRepo repo;
  constexpr std::size_t kHeld = 160u * 1024 * 1024;  // over 3/8 of the limit below
  // mapped and unmapped directly, so that the memory leaves again with the test (no allocator keeps it)
  void* held = ::mmap(nullptr, kHeld, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(held, MAP_FAILED);
  std::memset(held, 1, kHeld);
  const GitProcessOutput ran = repo.grep("a+b", {.time = 60s, .address_space = 256ull * 1024 * 1024, .cpu_seconds = {}});
  ::munmap(held, kHeld);
  EXPECT_EQ(git_limit_hit(ran), GitLimitHit::none) << ran.err;
  EXPECT_EQ(ran.exit_code, 0);
}

TEST(GitLookups, EndAtTheirTimeAndMemoryLimits) {
  PatternRepo repo;
  struct Case {
    std::string pattern;
    ChildRunLimits limits;
    GitLimitHit hit;
    bool told_by_peak_only = false;
  };
  // A child's peak resident memory counts from what this process had resident when it forked (see run_child), so
  // the case that only that figure tells cannot be told once this process holds more than the mark itself (as it
  // does under AddressSanitizer, whose own memory is resident).
  std::uint64_t size_pages = 0;
  std::uint64_t resident_pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu %lu", &size_pages, &resident_pages) != 2) resident_pages = 0;
    std::fclose(statm);
  }
  const bool peak_tells = resident_pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) < 256ull * 1024 * 1024 / 8 * 3;
  const Case cases[] = {
      {"(a*)*\\1c", {.time = 300ms, .address_space = {}, .cpu_seconds = {}}, GitLimitHit::time},
      {"(.*)(.*)(.*)\\3\\2\\1c", {.time = 300ms, .address_space = {}, .cpu_seconds = {}}, GitLimitHit::time},
      {"x{0,32767}", {.time = 60s, .address_space = 256ull * 1024 * 1024, .cpu_seconds = {}}, GitLimitHit::memory},
      // git's matcher takes a failed allocation here for an answer and exits as if it had one.
      {"(a*)*\\1c", {.time = 60s, .address_space = 256ull * 1024 * 1024, .cpu_seconds = {}}, GitLimitHit::memory, true},
      {"(.*)(.*)(.*)\\3\\2\\1c", {.time = 60s, .address_space = {}, .cpu_seconds = 1}, GitLimitHit::time},
      {"a+b", {.time = 60s, .address_space = 256ull * 1024 * 1024, .cpu_seconds = {}}, GitLimitHit::none},
  };
  for (const Case& c : cases) {
    if (c.told_by_peak_only && !peak_tells) continue;
    const auto started = std::chrono::steady_clock::now();
    const GitProcessOutput ran = repo.grep(c.pattern, c.limits);
    EXPECT_EQ(git_limit_hit(ran), c.hit) << c.pattern << ": " << ran.err;
    // A time limit is kept by a kill, whatever the load; how soon memory runs out depends on the processor
    // git is given, and the answer above already says which limit ended it.
    if (c.hit == GitLimitHit::time) {
      EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << c.pattern;
    }
  }
}

TEST(GitLookups, StopWithTheirCall) {
  PatternRepo repo;
  auto stop = std::make_shared<ChildRunStop>();
  ChildRunScope call(stop);
  std::jthread stopper([stop] {
    std::this_thread::sleep_for(300ms);
    stop->request();
  });
  const auto started = std::chrono::steady_clock::now();
  const GitProcessOutput ran = repo.grep("(a*)*\\1c", {});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(ran.stopped);
  EXPECT_EQ(ran.signal, SIGKILL);
  EXPECT_EQ(git_limit_hit(ran), GitLimitHit::none);

  // Nothing more starts for a stopped call, on this thread or on a helper that adopted it.
  EXPECT_EQ(run_git(repo.dir, {"version"}).error().display(), "git: Operation canceled");
  std::jthread helper([scope = ChildRunScope::current(), dir = repo.dir] {
    ChildRunScope::Adopt adopt(scope);
    EXPECT_FALSE(run_git(dir, {"version"}));
  });
}

}  // namespace
}  // namespace kavri::server::workspace
