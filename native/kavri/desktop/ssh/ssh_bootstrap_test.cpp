// The bootstrap script run locally with `sh -s`, as the remote shell runs it: a temporary HOME, a loopback
// feed, and a stand-in `kavri` that records its runtime file and answers through a loopback peer.
#include <gtest/gtest.h>

#include <mutex>

#include "kavri/desktop/ssh/ssh_host.hpp"
#include "kavri/desktop/ssh/testing/test_sshd.hpp"
#include "kavri/support/testing/loopback_server.hpp"

namespace kavri::desktop::ssh {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;

// The stand-in server's HTTP side: 200 with a credential for the pairing route, the descriptor answer set
// by the test, and every request kept.
class BootstrapPeer {
 public:
  std::uint16_t port() const { return static_cast<std::uint16_t>(server_.port()); }
  void set_descriptor_status(std::string status) {
    std::lock_guard lock(mutex_);
    descriptor_status_ = std::move(status);
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void handle(int fd) {
    std::string request;
    char buffer[4096];
    std::size_t need = std::string::npos;
    while (need == std::string::npos || request.size() < need) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
      if (const auto head = request.find("\r\n\r\n"); head != std::string::npos && need == std::string::npos) {
        std::size_t length = 0;
        if (auto at = request.find("Content-Length: "); at != std::string::npos && at < head)
          length = std::stoul(request.substr(at + 16));
        need = head + 4 + length;
      }
    }
    std::string status, body;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      status = request.starts_with("POST /api/auth/pairing-token ") ? "200 OK" : descriptor_status_;
    }
    if (request.starts_with("POST /api/auth/pairing-token ")) body = "{\"credential\":\"cred-1\",\"expiresAt\":\"x\"}";
    else body = "{}";
    support::testing::LoopbackServer::send_all(
        fd, "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  }
  std::mutex mutex_;
  std::string descriptor_status_ = "200 OK";
  std::vector<std::string> requests_;
  support::testing::LoopbackServer server_{[this](int fd) { handle(fd); }};
};

class BootstrapScript : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kavri-bootstrap-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    fs::create_directories(home());
    fs::create_directories(dir_ / "path");
    fs::create_directories(dir_ / "stage" / "pkg");
    // Every tool the script needs, from this machine, so a test can leave one out or stand in for it.
    for (const char* tool : {"sh", "mkdir", "uname", "curl", "printf", "sed", "head", "mktemp", "cut", "sha256sum",
                             "tar", "gzip", "find", "mv", "chmod", "rm", "kill", "nohup", "setsid", "sleep", "tail",
                             "cat", "env"}) {
      for (const char* folder : {"/usr/bin/", "/bin/"})
        if (fs::exists(std::string(folder) + tool)) {
          fs::create_symlink(std::string(folder) + tool, dir_ / "path" / tool);
          break;
        }
    }
    // The stand-in server: its runtime file names itself and the peer's port, then it stays.
    kavri_ = "#!/bin/sh\nstate=$5\nprintf 'token-1\\n' > \"$state/server-token\"\n"
             "printf '{\\n  \"pid\": %s,\\n  \"port\": " + std::to_string(peer_.port()) +
             "\\n}\\n' $$ > \"$state/kavri-runtime.json\"\necho \"$*\" >> '" + (dir_ / "kavri-runs.log").string() +
             "'\nexec sleep 30\n";
    spit(dir_ / "stage" / "pkg" / "kavri", kavri_, fs::perms(0755));
    set_archive();
  }
  void TearDown() override {
    TearDownServer();
    fs::remove_all(dir_);
  }
  // Ends the stand-in server the runtime file names and removes the file.
  void TearDownServer() {
    const fs::path file = home() / ".kavricode" / "userdata" / "kavri-runtime.json";
    const std::string runtime = slurp(file);
    if (auto at = runtime.find("\"pid\": "); at != std::string::npos) {
      const int pid = std::atoi(runtime.c_str() + at + 7);
      if (pid > 1 && pid != ::getpid()) ::kill(pid, SIGKILL);
    }
    std::error_code ec;
    fs::remove(file, ec);
  }

  fs::path home() const { return dir_ / "home"; }
  void set_archive(std::string_view os_arch = "linux/x64", std::string digest = {}) {
    const fs::path archive = dir_ / "k.tar.gz";
    ASSERT_EQ(testing::run_shell("tar -czf '" + archive.string() + "' -C '" + (dir_ / "stage").string() + "' pkg"), 0);
    const std::string bytes = slurp(archive);
    const std::string base = "/apps/kavricode/kavri/" + std::string(os_arch);
    feed_.set(base + "/latest.json",
              {.body = "{\n  \"artifact\": \"k.tar.gz\",\n  \"sha256\": \"" + (digest.empty() ? testing::sha256_hex(bytes) : digest) + "\"\n}\n"});
    feed_.set(base + "/k.tar.gz", {.body = bytes});
  }

  struct Run {
    int status = -1;
    std::string out;
    std::string err;
  };
  Run run(bool pairing) {
    spit(dir_ / "script.sh", prepare_bootstrap_script(feed_.url("/apps/kavricode"), pairing));
    const std::string command = "cd '" + dir_.string() + "' && env -i HOME='" + home().string() + "' PATH='" +
                                (dir_ / "path").string() + "' sh -s < script.sh > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir_ / "out.txt"), slurp(dir_ / "err.txt")};
  }
  void stand_in(const char* tool, std::string body) {
    fs::remove(dir_ / "path" / tool);
    spit(dir_ / "path" / tool, "#!/bin/sh\n" + body, fs::perms(0755));
  }
  std::string lines(std::uint16_t port, const char* kind, const char* pairing = "") {
    return "KAVRICODE_PORT=" + std::to_string(port) + "\nKAVRICODE_KIND=" + kind + "\nKAVRICODE_PAIRING=" + pairing + "\n";
  }

  fs::path dir_;
  std::string kavri_;
  BootstrapPeer peer_;
  desktop::testing::LoopbackFeed feed_;
};

TEST_F(BootstrapScript, InstallsStartsAndPairsThenReusesTheRunningServer) {
  Run first = run(true);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, lines(peer_.port(), "managed", "cred-1"));
  EXPECT_EQ(feed_.requests(), 2);
  const fs::path installed = home() / ".kavricode" / "bin" / "kavri";
  EXPECT_EQ(slurp(installed), kavri_);
  EXPECT_EQ(fs::status(installed).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(slurp(dir_ / "kavri-runs.log"),
            "serve --bind 127.0.0.1:0 --state-dir " + (home() / ".kavricode" / "userdata").string() + "\n");
  const auto requests = peer_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests.back().starts_with("POST /api/auth/pairing-token HTTP/1.1\r\n"));
  EXPECT_NE(requests.back().find("\r\nAuthorization: Bearer token-1\r\n"), std::string::npos) << requests.back();
  EXPECT_NE(requests.back().find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_TRUE(requests.back().ends_with("\r\n\r\n{\"label\":\"KavriCode desktop over SSH\",\"ownerDevice\":true}"))
      << requests.back();

  // The server that runs is found again; without pairing the last line is empty.
  Run second = run(false);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, lines(peer_.port(), "external"));
  EXPECT_EQ(feed_.requests(), 2);
  EXPECT_EQ(slurp(dir_ / "kavri-runs.log").size(), slurp(dir_ / "kavri-runs.log").find('\n') + 1);  // one start
}

TEST_F(BootstrapScript, AStaleOrForeignRuntimeFileStartsANewServer) {
  const fs::path userdata = home() / ".kavricode" / "userdata";
  fs::create_directories(userdata);
  fs::create_directories(home() / ".kavricode" / "bin");
  spit(home() / ".kavricode" / "bin" / "kavri", kavri_, fs::perms(0755));
  struct Case {
    std::string runtime;
    std::string descriptor_status;
    const char* kind;
  };
  const std::string port = std::to_string(peer_.port());
  const std::string live_pid = std::to_string(::getpid());
  const Case cases[] = {
      // no such process
      {"{\n  \"pid\": 999999999,\n  \"port\": " + port + "\n}\n", "200 OK", "managed"},
      // no port member
      {"{\n  \"pid\": " + live_pid + "\n}\n", "200 OK", "managed"},
      // a live process whose port is not our server's: the token must not go there
      {"{\n  \"pid\": " + live_pid + ",\n  \"port\": " + port + "\n}\n", "404 Not Found", "managed"},
      // a live process and our server
      {"{\n  \"pid\": " + live_pid + ",\n  \"port\": " + port + "\n}\n", "200 OK", "external"},
  };
  for (const auto& c : cases) {
    spit(userdata / "kavri-runtime.json", c.runtime);
    spit(userdata / "server-token", "token-1\n");
    peer_.set_descriptor_status(c.descriptor_status);
    const std::size_t before = peer_.requests().size();
    std::thread starts;
    if (std::string(c.kind) == "managed") {
      // The new server answers once it has written its runtime file.
      starts = std::thread([&] {
        for (int i = 0; i < 1000 && slurp(userdata / "kavri-runtime.json") == c.runtime; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        peer_.set_descriptor_status("200 OK");
      });
    }
    Run result = run(true);
    if (starts.joinable()) starts.join();
    ASSERT_EQ(result.status, 0) << c.runtime << result.err;
    EXPECT_EQ(result.out, lines(peer_.port(), c.kind, "cred-1")) << c.runtime;
    const auto requests = peer_.requests();
    for (std::size_t i = before; i < requests.size(); ++i)
      if (requests[i].find("Authorization") != std::string::npos)
        EXPECT_TRUE(requests[i - 1].starts_with("GET /.well-known/kavricode/environment ")) << "token sent unchecked";
    EXPECT_EQ(feed_.requests(), 0);
    TearDownServer();
  }
}

TEST_F(BootstrapScript, FeedPlatformsAndFailures) {
  // A kavri on the search path is used as it is.
  spit(dir_ / "path" / "kavri", kavri_, fs::perms(0755));
  Run on_path = run(false);
  ASSERT_EQ(on_path.status, 0) << on_path.err;
  EXPECT_EQ(on_path.out, lines(peer_.port(), "managed"));
  EXPECT_EQ(feed_.requests(), 0);
  EXPECT_FALSE(fs::exists(home() / ".kavricode" / "bin" / "kavri"));
  fs::remove(dir_ / "path" / "kavri");
  TearDownServer();

  struct Case {
    const char* uname;  // -s answer, -m answer
    const char* machine;
    const char* feed;  // where the archive is served
    std::string digest;
    bool shasum_only;
    bool empty_archive;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"Darwin", "arm64", "macos/arm64", {}, false, false, 0, ""},
      {"FreeBSD", "aarch64", "linux/arm64", {}, false, false, 0, ""},
      {"Linux", "riscv64", "linux/x64", {}, true, false, 0, ""},
      {"Linux", "x86_64", "linux/x64", std::string(64, 'f'), false, false, 1, "kavri download digest mismatch\n"},
      {"Linux", "x86_64", "linux/x64", "", false, true, 1, "kavri binary missing from archive\n"},
  };
  for (const auto& c : cases) {
    stand_in("uname", std::string("case \"$1\" in -s) echo ") + c.uname + " ;; *) echo " + c.machine + " ;; esac\n");
    if (c.shasum_only) {
      fs::remove(dir_ / "path" / "sha256sum");
      stand_in("shasum", "[ \"$1 $2\" = '-a 256' ] || exit 2\nexec /usr/bin/sha256sum \"$3\"\n");
    }
    if (c.empty_archive) fs::rename(dir_ / "stage" / "pkg" / "kavri", dir_ / "stage" / "pkg" / "other");
    set_archive(c.feed, c.digest);
    Run result = run(false);
    EXPECT_EQ(result.status, c.status) << c.feed << result.err;
    if (c.status == 0) {
      EXPECT_EQ(result.out, lines(peer_.port(), "managed")) << c.feed;
      EXPECT_TRUE(fs::exists(home() / ".kavricode" / "bin" / "kavri")) << c.feed;
    } else {
      EXPECT_EQ(result.err, c.error);
      EXPECT_EQ(result.out, "");
      EXPECT_FALSE(fs::exists(home() / ".kavricode" / "bin" / "kavri"));
    }
    if (c.empty_archive) fs::rename(dir_ / "stage" / "pkg" / "other", dir_ / "stage" / "pkg" / "kavri");
    TearDownServer();
    fs::remove_all(home() / ".kavricode");
  }

  // A manifest without a digest.
  feed_.set("/apps/kavricode/kavri/linux/x64/latest.json", {.body = "{\"artifact\": \"k.tar.gz\"}"});
  stand_in("uname", "case \"$1\" in -s) echo Linux ;; *) echo x86_64 ;; esac\n");
  Run unreadable = run(false);
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.err, "kavri release manifest is unreadable\n");
  // A feed that is not there: curl's own message.
  feed_.set("/apps/kavricode/kavri/linux/x64/latest.json", {.status = "404 Not Found", .body = "missing"});
  Run missing = run(false);
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("404"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace kavri::desktop::ssh
