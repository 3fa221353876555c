/*
 * Runs list_codex_models against a real child process: a small shell script that logs each line it
 * receives and answers with canned JSON. All tests but the last supply the script's case branches,
 * run the listing to its end on a fresh io_context through list, then check the returned elements
 * or error text, and in most cases the log the script left on disk. That log is read only after
 * the listing has finished. The last test names a program that does not exist and needs no script.
 */
#include "kavri/codex/model_listing.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kavri/codex/testing/scripted_child.hpp"
#include "kavri/codex/timing.hpp"

namespace kavri::codex {
namespace {

namespace fs = std::filesystem;
using support::Json;

// A scripted app-server that records every line it reads (in `requests`) and answers by the script's rules.
class ScriptedAppServer {
 public:
  // Puts the script into a fresh directory. The child leaves its pid and log beside itself, as
  // codex.pid and codex.requests, because $0 is the path it was started with. The sed line takes
  // the id from the very start of a request, so "id" must be the first key: {"id":2,"method":...
  // gives 2, while a notification gives an empty text.
  explicit ScriptedAppServer(const std::string& answers) {
    std::string pattern = (fs::temp_directory_path() / "kavri-listing-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir_ = pattern;
    std::ofstream(dir_ / "codex") << "#!/bin/sh\necho $$ > \"$0.pid\"\n"
                                  << "while IFS= read -r line; do\n"
                                  << "  printf '%s\\n' \"$line\" >> \"$0.requests\"\n"
                                  << "  id=$(printf '%s' \"$line\" | sed -n 's/^{\"id\":\\([0-9]*\\),.*/\\1/p')\n"
                                  << "  case \"$line\" in\n"
                                  << answers << "\n"
                                  << "  esac\n"
                                  << "done\n";
    ::chmod((dir_ / "codex").c_str(), 0755);
  }
  ~ScriptedAppServer() { fs::remove_all(dir_); }

  ModelListingRequest request() const { return {dir_ / "codex", dir_, "1.2.3"}; }
  std::vector<Json> requests() const {
    std::vector<Json> out;
    std::ifstream in(dir_ / "codex.requests");
    for (std::string line; std::getline(in, line);) out.push_back(*support::parse_json(line));
    return out;
  }
  std::size_t count(std::string_view method) const {
    std::size_t n = 0;
    for (const Json& r : requests()) n += r["method"] == method;
    return n;
  }
  pid_t pid() const {
    std::ifstream in(dir_ / "codex.pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
  }

 private:
  fs::path dir_;
};

constexpr const char* kInitialize = R"(    *'"method":"initialize"'*) printf '{"id":%s,"result":{}}\n' "$id" ;;)";

// The 60 idle seconds exceed the 45 of a request, so a silent child ends in the listing's own
// timeout text and not in a stalled run.
std::expected<std::vector<Json>, std::string> list(const ScriptedAppServer& server) {
  boost::asio::io_context io;
  return testing::run_until_done(io, list_codex_models(server.request()), std::chrono::seconds(60));
}

TEST(CodexModelListing, AStringCursorEveryTimeStopsAfterEightPages) {
  ScriptedAppServer server(std::string(kInitialize) + "\n" +
                           R"(    *'"method":"model/list"'*) printf '{"id":%s,"result":{"data":[{"id":"m%s"}],"nextCursor":"c%s"}}\n' "$id" "$id" "$id" ;;)");
  const auto listed = list(server);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  ASSERT_EQ(listed->size(), 8u);
  // The script copies the request's id into the element and the cursor. The pages use ids 2 to 9,
  // so the elements run from m2 to m9 and the second page request carries c2.
  EXPECT_EQ((*listed)[0], (Json{{"id", "m2"}}));
  EXPECT_EQ((*listed)[7], (Json{{"id", "m9"}}));

  const auto requests = server.requests();
  // One initialize, one initialized notification and eight page requests.
  ASSERT_EQ(requests.size(), 10u);
  EXPECT_EQ(requests[0]["method"], "initialize");
  EXPECT_EQ(requests[0]["params"], (Json{{"clientInfo", {{"name", "kavricode_desktop"}, {"title", "KavriCode Desktop"}, {"version", "1.2.3"}}},
                                         {"capabilities", {{"experimentalApi", true}}}}));
  EXPECT_EQ(requests[1], (Json{{"jsonrpc", "2.0"}, {"method", "initialized"}}));
  EXPECT_EQ(requests[2]["params"], (Json{{"includeHidden", false}}));
  EXPECT_EQ(requests[3]["params"], (Json{{"cursor", "c2"}, {"includeHidden", false}}));
  EXPECT_EQ(server.count("model/list"), 8u);
}

TEST(CodexModelListing, PagingEndsAtACursorThatIsNotText) {
  ScriptedAppServer server(std::string(kInitialize) + "\n" +
                           R"(    *'"method":"model/list"'*) printf '{"id":%s,"result":{"data":[{"id":"a"},{"id":"b"}],"nextCursor":null}}\n' "$id" ;;)");
  const auto listed = list(server);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_EQ(listed->size(), 2u);
  EXPECT_EQ(server.count("model/list"), 1u);
}

TEST(CodexModelListing, EmptyPagesGiveNoElements) {
  // A shell case takes the first branch that matches, so the cursor branch must stand before the
  // model/list one, which would match the second request too.
  ScriptedAppServer server(std::string(kInitialize) + "\n" +
                           R"(    *'"cursor"'*) printf '{"id":%s,"result":{"nextCursor":5}}\n' "$id" ;;
    *'"method":"model/list"'*) printf '{"id":%s,"result":{"data":[],"nextCursor":""}}\n' "$id" ;;)");
  const auto listed = list(server);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_TRUE(listed->empty());
  EXPECT_EQ(server.count("model/list"), 2u);  // the empty-text cursor asked for a second page
}

TEST(CodexModelListing, AnErrorAnswerDropsThePagesSoFar) {
  ScriptedAppServer server(std::string(kInitialize) + "\n" +
                           R"(    *'"cursor"'*) printf '{"id":%s,"error":{"code":-1,"message":"boom"}}\n' "$id" ;;
    *'"method":"model/list"'*) printf '{"id":%s,"result":{"data":[{"id":"a"}],"nextCursor":"n"}}\n' "$id" ;;)");
  const auto listed = list(server);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error(), "codex request model/list failed: boom");
}

TEST(CodexModelListing, SilencePastTheLimitEndsTheChild) {
  ScopedTimeScale fast(90);  // 45 seconds in half a second
  ScriptedAppServer server("    *) ;;");
  const auto listed = list(server);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error(), "codex request initialize timed out after 45s");
  EXPECT_EQ(server.count("model/list"), 0u);
  const pid_t pid = server.pid();
  // A pid of 0 would make kill probe the caller's own process group and succeed. Signal 0 only
  // tests existence, and a zombie still exists, so the check after this one also needs the child
  // to have been reaped.
  ASSERT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0) << "the child still runs";
}

TEST(CodexModelListing, AProgramThatCannotStart) {
  boost::asio::io_context io;
  const auto listed = testing::run_until_done(
      io, list_codex_models({"/nonexistent/codex", fs::temp_directory_path(), "1.0"}), std::chrono::seconds(20));
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error(), "failed to start codex: No such file or directory");
}

}  // namespace
}  // namespace kavri::codex
