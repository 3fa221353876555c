// Starts the real `kavri serve` program and talks to it over TCP.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/testing/built_program.hpp"
#include "kavri/support/testing/patterns.hpp"

namespace kavri::server {
namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sends one request and returns everything the server answered before closing.
std::string http_get(std::uint16_t port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    (void)::write(fd, request.data(), request.size());
    char buffer[1024];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

TEST(ServeProgram, StartsAnswersOnItsPortAndStopsOnSigterm) {
  testing::TempDir dir;
  const auto state = dir.path() / "state";
  const auto log = dir.path() / "stderr.log";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    const char* program = support::testing::built_program;
    ::execl(program, program, "serve", "--bind", "127.0.0.1:0", "--state-dir", state.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }

  const auto runtime_file = state / "kavri-runtime.json";
  constexpr std::string_view port_line = R"(\n  "port": (\d+)\n)";
  std::string runtime_text;
  auto port_match = support::testing::first_match(runtime_text, port_line);
  for (int i = 0; i < 200 && !port_match; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    runtime_text = slurp(runtime_file);
    port_match = support::testing::first_match(runtime_text, port_line);
  }
  ASSERT_TRUE(port_match) << runtime_text << slurp(log);
  EXPECT_TRUE(support::testing::first_match(runtime_text, "\n  \"pid\": " + std::to_string(child) + ",\n"));
  const auto port = static_cast<std::uint16_t>(std::stoi((*port_match)[1]));
  ASSERT_NE(port, 0);

  EXPECT_TRUE(http_get(port, "/anything").starts_with("HTTP/1.1 404")) << slurp(log);

  struct stat token_stat{};
  ASSERT_EQ(::stat((state / "server-token").c_str(), &token_stat), 0);
  EXPECT_EQ(token_stat.st_mode & 0777, 0600u);

  ASSERT_EQ(::kill(child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string logged = slurp(log);
  EXPECT_NE(logged.find("server listening addr=127.0.0.1:" + std::to_string(port)), std::string::npos) << logged;
  std::string token = slurp(state / "server-token");
  while (!token.empty() && token.back() == '\n') token.pop_back();
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(logged.find(token), std::string::npos);
}

}  // namespace
}  // namespace kavri::server
