// A loopback stand-in of the model provider's Responses API for tests that run the real `codex app-server`:
// each POST /v1/responses is answered with the next scripted server-sent-event stream; anything else gets a
// 404. Every request is recorded ("POST /v1/responses") with its bearer token. The API may sit under another
// path than "/v1" (an account proxy's), and fixed JSON answers can be added for GET paths beside it (the
// proxy's own server). A stream may be held open after its deltas until
// `release` (or the stand-in's end), as a model that is still thinking, or end with a call of the
// app-server's command tool, which the app-server then runs (after asking for approval when its policy says so).
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kavri/support/testing/loopback_server.hpp"

namespace kavri::codex::testing {

class ResponsesStandIn {
 public:
  struct Script {
    std::vector<std::string> deltas;
    bool hold = false;  // stay open after the deltas, without completing
    std::string command;  // when set: the message is followed by a call to run this shell command
  };

  // `prefix`: where the API sits ("/v1": POST /v1/responses).
  explicit ResponsesStandIn(std::string prefix = "/v1") : prefix_(std::move(prefix)) {}
  ~ResponsesStandIn() {
    {
      std::lock_guard g(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    server_.stop();
  }

  int port() const { return server_.port(); }
  std::string root_url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
  std::string base_url() const { return root_url() + prefix_; }

  // GET `path` answers 200 with the JSON `body`.
  void answer_get(std::string path, std::string body) {
    std::lock_guard g(mutex_);
    gets_.emplace_back(std::move(path), std::move(body));
  }

  void push(Script script) {
    std::lock_guard g(mutex_);
    scripts_.push_back(std::move(script));
  }
  void release() {
    {
      std::lock_guard g(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  std::vector<std::string> requests() const {
    std::lock_guard g(mutex_);
    return requests_;
  }
  // The bearer token of each request, in order ("" without one).
  std::vector<std::string> bearers() const {
    std::lock_guard g(mutex_);
    return bearers_;
  }
  std::size_t holding() const {
    std::lock_guard g(mutex_);
    return holding_;
  }

 private:
  static std::string event(const std::string& type, const std::string& data) {
    return "event: " + type + "\ndata: " + data + "\n\n";
  }
  static bool send_all(int fd, const std::string& bytes) { return support::testing::LoopbackServer::send_all(fd, bytes); }
  static bool send_chunk(int fd, const std::string& bytes) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return send_all(fd, std::string(size) + bytes + "\r\n");
  }

  void serve(int fd) {
    std::string buffer;
    char chunk[65536];
    for (;;) {
      std::size_t head_end;
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      std::string head = buffer.substr(0, head_end);
      buffer.erase(0, head_end + 4);
      std::string lower = head;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      std::size_t length = 0;
      if (auto at = lower.find("content-length:"); at != std::string::npos) length = std::stoul(lower.substr(at + 15));
      while (buffer.size() < length) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      buffer.erase(0, length);
      const std::string line = head.substr(0, head.find("\r\n"));
      const std::string method = line.substr(0, line.find(' '));
      std::string path = line.substr(method.size() + 1);
      path = path.substr(0, path.find(' '));
      std::string bearer;
      if (auto at = lower.find("\r\nauthorization: bearer "); at != std::string::npos) {
        const std::size_t start = at + 24;
        bearer = head.substr(start, head.find("\r\n", start) - start);
      }
      Script script;
      bool scripted = false;
      std::optional<std::string> fixed;
      {
        std::lock_guard g(mutex_);
        requests_.push_back(method + " " + path);
        bearers_.push_back(bearer);
        if (method == "GET")
          for (const auto& [get_path, body] : gets_)
            if (get_path == path) fixed = body;
        if (method == "POST" && path == prefix_ + "/responses" && !scripts_.empty()) {
          script = std::move(scripts_.front());
          scripts_.pop_front();
          scripted = true;
        }
      }
      if (fixed) {
        if (!send_all(fd, "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: " +
                              std::to_string(fixed->size()) + "\r\n\r\n" + *fixed))
          return;
        continue;
      }
      if (!scripted) {
        if (!send_all(fd, "HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\n\r\n")) return;
        continue;
      }
      if (!stream(fd, script)) return;
    }
  }

  bool stream(int fd, const Script& script) {
    if (!send_all(fd, "HTTP/1.1 200 OK\r\ncontent-type: text/event-stream\r\ntransfer-encoding: chunked\r\n\r\n"))
      return false;
    std::string text;
    bool ok = send_chunk(fd, event("response.created", R"({"type":"response.created","response":{"id":"resp_1"}})")) &&
              send_chunk(fd, event("response.output_item.added",
                                   R"({"type":"response.output_item.added","output_index":0,"item":{"type":"message","role":"assistant","id":"msg_1","content":[]}})"));
    for (const std::string& delta : script.deltas) {
      text += delta;
      ok = ok && send_chunk(fd, event("response.output_text.delta",
                                      R"({"type":"response.output_text.delta","delta":")" + delta +
                                          R"(","item_id":"msg_1","output_index":0,"content_index":0})"));
    }
    if (!ok) return false;
    if (script.hold) {
      std::unique_lock g(mutex_);
      ++holding_;
      changed_.wait(g, [this] { return released_ || stopping_; });
      --holding_;
      return false;  // the stream ends without completing
    }
    ok = send_chunk(fd, event("response.output_item.done",
                              R"({"type":"response.output_item.done","output_index":0,"item":{"type":"message","role":"assistant","id":"msg_1","content":[{"type":"output_text","text":")" +
                                  text + R"("}]}})"));
    if (!script.command.empty()) {
      // The arguments are a JSON text inside a JSON string: the command must need no escaping.
      const std::string call = R"({"type":"function_call","id":"fc_1","call_id":"call_1","name":"exec_command","arguments":"{\"cmd\":\")" +
                               script.command + R"(\"}"})";
      ok = ok && send_chunk(fd, event("response.output_item.done",
                                      R"({"type":"response.output_item.done","output_index":1,"item":)" + call + "}"));
    }
    return ok &&
           send_chunk(fd, event("response.completed",
                                R"({"type":"response.completed","response":{"id":"resp_1","usage":{"input_tokens":1,"input_tokens_details":{"cached_tokens":0},"output_tokens":1,"output_tokens_details":{"reasoning_tokens":0},"total_tokens":2}}})")) &&
           send_chunk(fd, "");
  }

  const std::string prefix_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> gets_;
  std::vector<std::string> bearers_;
  std::deque<Script> scripts_;
  std::vector<std::string> requests_;
  std::size_t holding_ = 0;
  bool released_ = false;
  bool stopping_ = false;
  support::testing::LoopbackServer server_{[this](int fd) { serve(fd); }};  // last: stopped before the rest goes
};

}  // namespace kavri::codex::testing
