// Runs a copy of the server program pinned to the test release key, asks it over its socket to update
// itself from a loopback feed, and watches the program file and the process.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "kavri/host/install.hpp"
#include "kavri/host/testing/release_kit.hpp"
#include "kavri/server/catalog/testing/http_stand_in.hpp"
#include "kavri/support/testing/built_program.hpp"
#include "kavri/support/testing/patterns.hpp"

namespace kavri::host {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using server::catalog::testing::HttpStandIn;

// A file that cannot be opened reads as an empty string. The polling in start() relies on this
// while the runtime file does not exist yet.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Cuts newlines and spaces from the end only, so the line end of a token or key id file does not
// get into a URL or a manifest.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// One call over the native framing; every frame for it up to its result, error or stream end, in order.
std::vector<std::string> exchange(std::uint16_t port, const std::string& token, const std::string& method,
                                  const std::string& params) {
  // Each exchange opens its own connection, so the call id can be 1 every time. A connection that
  // closes early makes the read throw, which fails the test instead of returning a partial list.
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), port});
  websocket::stream<asio::ip::tcp::socket> ws(std::move(socket));
  ws.handshake("127.0.0.1:" + std::to_string(port), "/ws?protocol=1&token=" + token);
  // The parameters are pasted in as they are, so the caller has to pass valid JSON text.
  ws.write(asio::buffer(R"({"t":"call","id":1,"method":")" + method + R"(","params":)" + params + "}"));
  std::vector<std::string> frames;
  while (true) {
    boost::beast::flat_buffer buffer;
    ws.read(buffer);
    std::string frame = boost::beast::buffers_to_string(buffer.data());
    // Frames that do not belong to this call are skipped.
    if (frame.find(R"("id":1)") == std::string::npos) continue;
    frames.push_back(frame);
    // Only item frames keep the loop going. Any other frame for the call is its last, so the
    // returned list is never empty.
    if (!frame.starts_with(R"({"t":"item")")) return frames;
  }
}

std::string call(std::uint16_t port, const std::string& token, const std::string& method, const std::string& params) {
  return exchange(port, token, method, params).back();
}

class ServeUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kavri-serve-update-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    program = dir / "bin" / "kavri";
    // The update overwrites the file it runs from. Working on a copy keeps the built program
    // intact, both for other tests and as the reference to compare with.
    fs::copy_file(support::testing::built_program, program);
    fs::permissions(program, static_cast<fs::perms>(0755));
  }
  void TearDown() override {
    // waitpid answers 0 only for a child that is still running. After a test has reaped the child
    // it answers -1, so no signal goes to a process id that may belong to another process by then.
    if (child > 0 && ::waitpid(child, nullptr, WNOHANG) == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    fs::remove_all(dir);
  }

  void publish(const std::string& version, const std::string& archive) {
    const ReleaseFeed feed_folder{feed.base_url()};
    // The manifest must carry the id of the fixture key, not the signer's default id, because the
    // started program is pinned to that key.
    const std::string key_id = trimmed(slurp(fs::path(KAVRI_FIXTURES_DIR) / "release" / "test-release-key.id"));
    const ReleaseManifest m = signer.manifest(feed_folder, version, sha256_hex(archive), key_id);
    feed.set("/kavri/linux/x64/latest.json", {.body = testing::manifest_json(m)});
    feed.set("/kavri/linux/x64/" + m.artifact, {.body = archive});
  }

  // Starts `kavri serve` from the copy; gives its port and owner token.
  std::pair<std::uint16_t, std::string> start() {
    const fs::path state = dir / "state";
    const fs::path log = dir / "stderr.log";
    // Built before the fork, so the child only has to pass on finished strings before it becomes
    // the server. Exit code 127 marks a failed exec.
    const std::string feed_url = feed.base_url();
    child = ::fork();
    if (child == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, STDERR_FILENO);
      ::setenv("KAVRICODE_RELEASE_FEED_URL", feed_url.c_str(), 1);
      ::setenv("KAVRICODE_NPM_REGISTRY_URL", "http://127.0.0.1:9", 1);
      ::execl(program.c_str(), program.c_str(), "serve", "--bind", "127.0.0.1:0", "--state-dir", state.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The newline right after the digits is part of the pattern, so a port number that is only
    // half written does not match. The server is bound to port 0 and the system picks the real
    // one, which is why it has to be read from this file.
    constexpr std::string_view port_line = R"(\n  "port": (\d+)\n)";
    std::string runtime_text;
    auto port_match = support::testing::first_match(runtime_text, port_line);
    // 200 rounds of 50 ms give the server about ten seconds to come up.
    for (int i = 0; i < 200 && !port_match; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      runtime_text = slurp(state / "kavri-runtime.json");
      port_match = support::testing::first_match(runtime_text, port_line);
    }
    // Port 0 stands for a failed start. The second value is then the server's stderr instead of a
    // token, and the tests print it with their assertion.
    if (!port_match) return {0, slurp(log)};
    return {static_cast<std::uint16_t>(std::stoi((*port_match)[1])), trimmed(slurp(state / "server-token"))};
  }

  HttpStandIn feed;
  // Signs with the fixture's private key, since a key made at run time would not be the one the
  // program trusts.
  testing::ReleaseSigner signer{fs::path(KAVRI_FIXTURES_DIR) / "release" / "test-release-key.pem"};
  fs::path dir;
  fs::path program;
  pid_t child = -1;
};

TEST_F(ServeUpdate, NothingNewerInstallsNothingRefusesAndKeepsRunning) {
  // The running version itself, written with a leading "v", which must still count as not newer.
  publish("v" KAVRI_VERSION, testing::make_archive({{"kavri", "unused"}}));
  const auto [port, token] = start();
  ASSERT_NE(port, 0) << token;
  EXPECT_EQ(call(port, token, "server.updateServer", R"({"targetVersion":"  "})"),
            R"({"t":"error","id":1,"error":{"code":"invalid_params","message":"targetVersion is required"}})");
  // Asked for a newer version, or an older one: the feed has nothing newer, so no restart is promised.
  for (std::string_view asked : {" 9.9.9 ", "0.0.1"})
    EXPECT_EQ(call(port, token, "server.updateServer", R"({"targetVersion":")" + std::string(asked) + R"("})"),
              R"({"t":"error","id":1,"error":{"code":"rejected","message":"kavri )" KAVRI_VERSION
              R"( is the newest release; nothing was installed"}})");
  // Twice the half-second exit delay, so a stop scheduled by mistake would have happened by now.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0);
  // The refusal must come from the manifest alone, before any archive is requested.
  for (const auto& request : feed.requests()) EXPECT_FALSE(request.target.ends_with(".tar.gz")) << request.target;
  EXPECT_EQ(slurp(program), slurp(support::testing::built_program));
}

TEST_F(ServeUpdate, InstallsTheSignedReleaseThenStartsItInItsOwnPlaceOnTheSameAddress) {
  // The new program says how it was started, then ends.
  const fs::path started_with = dir / "started-with";
  // $$ is the shell's process id and $* its arguments. An exec keeps the process id, so finding
  // the child's id in this file proves that the server was replaced in place and did not start a
  // second process.
  const std::string script = "#!/bin/sh\necho \"$$ $*\" > '" + started_with.string() + "'\n";
  // The program lies in a versioned folder inside the archive, so the installer must find it below
  // the top level.
  publish("99.0.0", testing::make_archive({{"kavri-99.0.0/kavri", script}}));
  const auto [port, token] = start();
  ASSERT_NE(port, 0) << token;
  const auto asked = std::chrono::steady_clock::now();
  // Asks for 1.0.0 and still gets 99.0.0, the release the feed offers.
  EXPECT_EQ(exchange(port, token, "server.updateServerWithProgress", R"({"targetVersion":"1.0.0"})"),
            (std::vector<std::string>{
                R"({"t":"item","id":1,"value":{"stage":"downloading","type":"progress"}})",
                R"({"t":"item","id":1,"value":{"stage":"installing","type":"progress"}})",
                R"({"t":"item","id":1,"value":{"result":{"method":"respawn","targetVersion":"99.0.0"},"type":"complete"}})",
                R"({"t":"done","id":1})"}));
  int status = -1;
  // The process keeps its id across the exec, so this returns when the script ends, and the status
  // is the script's.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const auto waited = std::chrono::steady_clock::now() - asked;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GE(waited, std::chrono::milliseconds(500));
  EXPECT_FALSE(fs::exists(dir / "state" / "kavri-runtime.json"));

  // The process that stopped became the installed program, on the port the old one listened on.
  EXPECT_EQ(slurp(started_with), std::to_string(child) + " serve --bind 127.0.0.1:" + std::to_string(port) +
                                     " --state-dir " + (dir / "state").string() + "\n");
  EXPECT_EQ(slurp(program), script);
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  // The archive entry has mode 0644, so the executable bits must come from the installation.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(dir / "bin")) beside.push_back(e.path().filename().string());
  // No temporary file or backup may stay beside the program.
  EXPECT_EQ(beside, std::vector<std::string>{"kavri"});
}

}  // namespace
}  // namespace kavri::host
