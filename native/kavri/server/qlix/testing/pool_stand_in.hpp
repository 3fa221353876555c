// A loopback stand-in of the account pool server (or a sign-in service) for tests and benchmarks: each
// "METHOD target" answers with the answers queued for it, then with its scripted status, body and delay
// (anything else: 404 with an empty body), and every request is recorded with its method, target, bearer,
// Content-Type and body bytes as sent (so key order shows). One connection per request.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kavri/support/testing/loopback_server.hpp"

namespace kavri::server::qlix::testing {

class PoolStandIn {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};  // before the status line
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;  // more header lines
  };

  struct Request {
    std::string method;
    std::string target;
    std::optional<std::string> bearer;        // the token after "Bearer "
    std::optional<std::string> content_type;  // none: no such header
    std::optional<std::string> content_length;
    std::string body;
    std::string line() const { return method + " " + target; }
  };

  PoolStandIn() = default;
  ~PoolStandIn() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    server_.stop();
  }
  PoolStandIn(const PoolStandIn&) = delete;
  PoolStandIn& operator=(const PoolStandIn&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

  // `route` is "METHOD target", the target with its query ("GET /history?days=30").
  void on(std::string route, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[std::move(route)] = std::move(answer);
  }
  void on(std::string route, std::string body, int status = 200) {
    on(std::move(route), Answer{.status = status, .body = std::move(body)});
  }
  // Answers the next request of `route` once, before its scripted answer (several queue up in order).
  void on_next(std::string route, Answer answer) {
    std::lock_guard lock(mutex_);
    next_[std::move(route)].push_back(std::move(answer));
  }
  void on_next(std::string route, std::string body, int status = 200) {
    on_next(std::move(route), Answer{.status = status, .body = std::move(body)});
  }
  // Every scripted answer waits `delay` first.
  void set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    for (auto& [route, answer] : answers_) answer.delay = delay;
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const Request& r : requests()) out.push_back(r.line());
    return out;
  }
  void clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

 private:
  static std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  }

  static Request parse_head(const std::string& head) {
    Request request;
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    request.method = first.substr(0, first.find(' '));
    const std::size_t target_start = first.find(' ') + 1;
    request.target = first.substr(target_start, first.find(' ', target_start) - target_start);
    while (line_end != std::string::npos && line_end + 2 < head.size()) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string name = lower(line.substr(0, colon));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(value.begin());
      if (name == "authorization" && value.starts_with("Bearer ")) request.bearer = value.substr(7);
      if (name == "content-type") request.content_type = value;
      if (name == "content-length") request.content_length = value;
    }
    return request;
  }

  void serve(int fd) {
    std::string data;
    char chunk[4096];
    while (data.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      data.append(chunk, static_cast<std::size_t>(n));
    }
    const std::size_t head_end = data.find("\r\n\r\n");
    Request request = parse_head(data.substr(0, head_end));
    const std::size_t length = request.content_length ? std::strtoul(request.content_length->c_str(), nullptr, 10) : 0;
    std::string body = data.substr(head_end + 4);
    while (body.size() < length) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      body.append(chunk, static_cast<std::size_t>(n));
    }
    request.body = std::move(body);
    Answer answer{.status = 404};
    {
      std::lock_guard lock(mutex_);
      if (auto queued = next_.find(request.line()); queued != next_.end() && !queued->second.empty()) {
        answer = std::move(queued->second.front());
        queued->second.erase(queued->second.begin());
      } else if (auto found = answers_.find(request.line()); found != answers_.end()) {
        answer = found->second;
      }
      requests_.push_back(std::move(request));
    }
    if (answer.delay.count() > 0) {
      std::unique_lock lock(mutex_);
      if (changed_.wait_for(lock, answer.delay, [this] { return stopping_; })) return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " Scripted\r\nConnection: close\r\n";
    if (!answer.body.empty()) out += "Content-Type: " + answer.content_type + "\r\n";
    for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n";
    if (support::testing::LoopbackServer::send_all(fd, out)) support::testing::LoopbackServer::send_all(fd, answer.body);
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, std::vector<Answer>> next_;
  std::vector<Request> requests_;
  bool stopping_ = false;
  support::testing::LoopbackServer server_{[this](int fd) { serve(fd); }};  // last: stopped before the rest goes
};

}  // namespace kavri::server::qlix::testing
