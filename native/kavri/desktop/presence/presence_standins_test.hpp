// Stand-ins of the presence feature's peers for its tests and benchmark: a Discord client on a Unix socket
// (scripted per socket, recording every frame it reads), a loopback HTTP presence service with scripted
// answers, and a recorder of the feature's log lines.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kavri/desktop/presence/discord_ipc.hpp"
#include "kavri/support/testing/loopback_server.hpp"

namespace kavri::desktop::presence::testing {

namespace fs = std::filesystem;
using support::Json;

struct Frame {
  std::uint32_t opcode = 0;
  Json payload;
};

// Takes the payload as plain text, so a test can also send one that is not valid JSON. Opcode and
// length are each written lowest byte first: opcode 1 with "{}" gives 01 00 00 00 02 00 00 00 and
// then the two characters.
inline std::string raw_frame(std::uint32_t opcode, std::string_view payload) {
  std::string out;
  for (std::uint32_t value : {opcode, static_cast<std::uint32_t>(payload.size())})
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
  return out.append(payload);
}

inline std::string ready_frame(std::string_view id) {
  return raw_frame(1, Json{{"cmd", "DISPATCH"}, {"evt", "READY"}, {"data", Json{{"user", Json{{"id", id}}}}}}.dump());
}

// A Discord client on one socket path. `reply` is written in pieces after the handshake is read (an empty
// piece list keeps the socket silent; `close_after_reply` ends the connection after the pieces).
class DiscordStandIn {
 public:
  // Cutting `reply` into pieces lets a test split a frame anywhere, even inside its header.
  struct Script {
    std::vector<std::string> reply;
    bool close_after_reply = false;
  };

  // The socket is already listening when the constructor returns, so a client may connect at once,
  // even before the acceptor thread runs.
  DiscordStandIn(fs::path path, Script script) : path_(std::move(path)), script_(std::move(script)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copy stops one byte short of the zeroed array, which keeps the path terminated.
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    ::unlink(path_.c_str());
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  // The order matters. Shutting the listener down ends the blocked accept, and joining the
  // acceptor guarantees that no further worker appears. Only then does drop() reach every open
  // connection, so that each worker's recv returns and its join can finish.
  ~DiscordStandIn() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    drop();
    // Joined without holding the mutex, because a worker takes it before it ends.
    for (auto& worker : workers_) worker.join();
    ::unlink(path_.c_str());
  }

  std::vector<Frame> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  // Waits until `count` frames were read (or 5 s passed); the frames then.
  std::vector<Frame> await_frames(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Counts all frames since construction, over all connections. After a timeout the result may
    // be shorter than `count`, so callers should check its size.
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return frames_.size() >= count; });
    return frames_;
  }
  int connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // Closes every open connection, as a client that quits.
  void drop() {
    std::lock_guard lock(mutex_);
    // Only shuts down; the worker closes its own descriptor. Closing here could let the number be
    // reused while that worker still reads from it.
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }

 private:
  void accept_loop() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      ++connections_;
      // Registered before its worker starts, so that the worker's final erase finds it.
      open_.push_back(fd);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Runs on its own thread for each connection, until the peer closes, drop() is called or the
  // script says to close.
  void serve(int fd) {
      IpcFrameAssembler assembler;
      bool replied = false;
      char chunk[4096];
      for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        assembler.append(std::string_view(chunk, static_cast<std::size_t>(got)));
        // One read may complete several frames or none, hence the inner loop.
        while (auto frame = assembler.next_frame()) {
          std::lock_guard lock(mutex_);
          frames_.push_back({frame->opcode, support::parse_json(frame->payload).value_or(Json())});
          changed_.notify_all();
        }
        // The script is played once per connection, after the first read; frames completed by that
        // read are already recorded by then.
        if (!replied) {
          replied = true;
          for (const std::string& piece : script_.reply) {
            support::testing::LoopbackServer::send_all(fd, piece);
            // The pause makes it likely that the client receives the pieces in separate reads.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          if (script_.close_after_reply) break;
        }
      }
      // Held through the close as well, so drop() cannot shut down a descriptor number that has
      // since been given to something else.
      std::lock_guard lock(mutex_);
      std::erase(open_, fd);
      ::close(fd);
  }

  fs::path path_;
  Script script_;
  int listener_ = -1;
  std::thread acceptor_;
  // Guards the frames, the connection count and the open descriptors, and is held while workers
  // are added.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
  std::vector<Frame> frames_;
  int connections_ = 0;
};

// The presence service: `answer(path)` gives the status line's code and the body.
class PresenceServiceStandIn {
 public:
  using Answer = std::function<std::pair<int, std::string>(const std::string& path)>;
  explicit PresenceServiceStandIn(Answer answer)
      : answer_(std::move(answer)), server_([this](int fd) { serve(fd); }) {}
  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  void serve(int fd) {
    std::string request;
    char chunk[2048];
    // Reads up to the blank line that ends the headers; a request body is not awaited.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) return;
      request.append(chunk, static_cast<std::size_t>(got));
    }
    // The path lies between the first two spaces: "GET /presence/current HTTP/1.1" gives
    // "/presence/current".
    const auto start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    {
      // The lock ends before `answer_` runs, so a slow answer does not block paths(), which
      // already lists the request.
      std::lock_guard lock(mutex_);
      paths_.push_back(path);
    }
    const auto [status, body] = answer_(path);
    support::testing::LoopbackServer::send_all(
        fd, "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  }

  Answer answer_;
  std::mutex mutex_;
  std::vector<std::string> paths_;
  // Declared last so that the members serve() uses are built before the server and destroyed after
  // it.
  support::testing::LoopbackServer server_;
};

struct LogLine {
  support::log::Level level;
  std::string message;
  PresenceLogFields fields;
  std::string field(std::string_view key) const {
    for (const auto& [k, v] : fields)
      if (k == key) return v;
    // Tells a missing field from one that is present but empty.
    return "<none>";
  }
};

class LogRecorder {
 public:
  // The returned function holds a pointer to this recorder, which must outlive every copy of it.
  PresenceLog sink() {
    return [this](support::log::Level level, std::string_view message, const PresenceLogFields& fields) {
      std::lock_guard lock(mutex_);
      // The message is copied because the view is only borrowed for the call.
      lines_.push_back({level, std::string(message), fields});
      changed_.notify_all();
    };
  }
  std::vector<LogLine> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<LogLine> with(std::string_view message) {
    std::vector<LogLine> out;
    // Works on the copy lines() returns, so the mutex is not held while filtering.
    for (auto& line : lines())
      if (line.message == message) out.push_back(line);
    return out;
  }
  // Waits until `count` lines with `message` were logged (or 5 s passed).
  bool await(std::string_view message, std::size_t count = 1) {
    // Lines logged before the call count too, so a message that arrived early is not missed. The
    // result is false on a timeout.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
      return static_cast<std::size_t>(std::ranges::count_if(lines_, [&](const LogLine& l) { return l.message == message; })) >= count;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<LogLine> lines_;
};

struct SocketDir {
  fs::path path;
  SocketDir() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char name[] = "/tmp/kavri-presence-XXXXXX";
    path = ::mkdtemp(name);
  }
  ~SocketDir() {
    // The overload with an error code reports failure without throwing a filesystem error, which
    // must not escape a destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::vector<fs::path> paths() const {
    std::vector<fs::path> out;
    for (int index = 0; index < 10; ++index) out.push_back(path / ("discord-ipc-" + std::to_string(index)));
    return out;
  }
};

}  // namespace kavri::desktop::presence::testing
