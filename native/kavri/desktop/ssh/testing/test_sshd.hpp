// A real OpenSSH server for the SSH environment tests and benchmarks: Debian's sshd on 127.0.0.1 and a free
// port, host and client keys made by ssh-keygen in a temporary folder, and a forced command that runs the
// requested command with HOME set to a folder of its own, so the remote side never touches the real home.
// `ssh` is reached through a wrapper first on PATH that adds `-F <config>` (identity, known hosts, port) and
// logs each run's arguments. Beside it: a loopback release feed serving the freshly built `kavri`.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <openssl/sha.h>

#include "kavri/desktop/commands/loopback_feed_test.hpp"

namespace kavri::desktop::ssh::testing {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spit(const fs::path& path, std::string_view text, fs::perms mode = fs::perms(0644)) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, mode);
}

inline int run_shell(const std::string& command) { return std::system(command.c_str()); }

inline std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : digest) out += {kHex[c >> 4], kHex[c & 15]};
  return out;
}

inline std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

inline bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

class TestSshd {
 public:
  static constexpr const char* kSshd = "/usr/sbin/sshd";
  static bool available() { return ::access(kSshd, X_OK) == 0 && ::access("/usr/bin/ssh", X_OK) == 0; }

  // `kavri` is the program the feed serves.
  explicit TestSshd(const fs::path& kavri) {
    std::string pattern = (fs::temp_directory_path() / "kavri-sshd-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    fs::create_directories(home());
    fs::create_directories(dir_ / "bin");
    check(run_shell("ssh-keygen -q -t ed25519 -N '' -f '" + (dir_ / "host_key").string() + "' </dev/null"));
    check(run_shell("ssh-keygen -q -t ed25519 -N '' -f '" + (dir_ / "client_key").string() + "' </dev/null"));
    fs::copy_file(dir_ / "client_key.pub", dir_ / "authorized_keys");
    spit(dir_ / "force.sh",
         "#!/bin/sh\nHOME='" + home().string() + "'\nexport HOME\ncd \"$HOME\"\nexec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n",
         fs::perms(0755));
    port_ = free_port();
    spit(dir_ / "sshd_config", "ListenAddress 127.0.0.1\nPort " + std::to_string(port_) + "\nHostKey " +
                                   (dir_ / "host_key").string() + "\nPidFile " + (dir_ / "sshd.pid").string() +
                                   "\nAuthorizedKeysFile " + (dir_ / "authorized_keys").string() +
                                   "\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                                   "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                                   "AllowTcpForwarding yes\nForceCommand " + (dir_ / "force.sh").string() +
                                   // sshd starts the forced command through the login shell; bash run by sshd
                                   // reads the real ~/.bashrc unless it sees itself nested
                                   "\nSetEnv SHLVL=1\n");
    spit(dir_ / "ssh_config", "Host *\n  HostName 127.0.0.1\n  Port " + std::to_string(port_) + "\n  IdentityFile " +
                                  (dir_ / "client_key").string() + "\n  IdentitiesOnly yes\n  UserKnownHostsFile " +
                                  (dir_ / "known_hosts").string() + "\n  GlobalKnownHostsFile /dev/null\n  LogLevel ERROR\n");
    // Every run's arguments, one line each, then Debian's ssh with the test configuration.
    spit(dir_ / "bin" / "ssh",
         "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + runs_log().string() + "'\nexec /usr/bin/ssh -F '" +
             (dir_ / "ssh_config").string() + "' \"$@\"\n",
         fs::perms(0755));
    // Run as root, sshd wants its privilege separation folder.
    if (::geteuid() == 0) fs::create_directories("/run/sshd");
    pid_ = ::fork();
    if (pid_ == 0) {
      const int log = ::open((dir_ / "sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (log >= 0) ::dup2(log, 2);
      ::execl(kSshd, kSshd, "-D", "-e", "-f", (dir_ / "sshd_config").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 200 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!accepts(port_)) throw std::runtime_error("sshd did not start");
    set_feed_program(kavri);
  }

  ~TestSshd() {
    stop_remote_server();
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The remote server a bootstrap left running, ended by its recorded process id.
  void stop_remote_server() {
    const std::string runtime = slurp(home() / ".kavricode" / "userdata" / "kavri-runtime.json");
    const auto at = runtime.find("\"pid\": ");
    if (at == std::string::npos) return;
    const int pid = std::atoi(runtime.c_str() + at + 7);
    if (pid > 1) ::kill(pid, SIGTERM);
    for (int i = 0; i < 200 && pid > 1 && ::kill(pid, 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // The feed serves an archive holding `kavri`, with its digest (or `digest` instead).
  void set_feed_program(const fs::path& kavri, std::string digest = {}) {
    const fs::path stage = dir_ / "stage" / "kavri-linux";
    fs::create_directories(stage);
    fs::copy_file(kavri, stage / "kavri", fs::copy_options::overwrite_existing);
    const fs::path archive = dir_ / "kavri-test.tar.gz";
    check(run_shell("tar -czf '" + archive.string() + "' -C '" + (dir_ / "stage").string() + "' kavri-linux"));
    const std::string bytes = slurp(archive);
    if (digest.empty()) digest = sha256_hex(bytes);
    feed_.set(std::string(kFeedPath) + "/latest.json",
              {.body = R"({"artifact": "kavri-test.tar.gz", "sha256": ")" + digest + "\"}\n"});
    feed_.set(std::string(kFeedPath) + "/kavri-test.tar.gz", {.body = bytes});
  }

  std::string feed_base() const { return feed_.url("/apps/kavricode"); }
  const fs::path& dir() const { return dir_; }
  fs::path home() const { return dir_ / "home"; }
  fs::path bin() const { return dir_ / "bin"; }
  fs::path ssh_program() const { return dir_ / "bin" / "ssh"; }
  fs::path runs_log() const { return dir_ / "ssh-runs.log"; }
  int feed_requests() const { return feed_.requests(); }
  std::vector<std::string> runs() const {
    std::vector<std::string> lines;
    std::istringstream in(slurp(runs_log()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  static constexpr const char* kFeedPath = "/apps/kavricode/kavri/linux/x64";
  static void check(int status) {
    if (status != 0) throw std::runtime_error("test sshd setup failed");
  }
  fs::path dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  desktop::testing::LoopbackFeed feed_;
};

}  // namespace kavri::desktop::ssh::testing
