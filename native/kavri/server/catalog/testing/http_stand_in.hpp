// A loopback HTTP/1.1 stand-in of an outside service (the published model catalog, the npm registry) for
// tests and benchmarks: each path answers with its scripted status, headers, body and delay; anything else
// gets a 404. Every request is recorded with its headers. One connection per request.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kavri/support/testing/loopback_server.hpp"

namespace kavri::server::catalog::testing {

class HttpStandIn {
 public:
  struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // sent as written, bytes unchecked
    std::string body;
    std::chrono::milliseconds delay{0};  // before the status line
  };

  struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::optional<std::string> header(std::string_view name) const {
      for (const auto& [key, value] : headers)
        if (key == name) return value;
      return std::nullopt;
    }
  };

  HttpStandIn() = default;
  ~HttpStandIn() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    server_.stop();
  }

  HttpStandIn(const HttpStandIn&) = delete;
  HttpStandIn& operator=(const HttpStandIn&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
  std::string url(std::string_view path) const { return base_url() + std::string(path); }

  void set(std::string path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[std::move(path)] = std::move(answer);
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }

 private:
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
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(value.begin());
      request.headers.emplace_back(std::move(name), std::move(value));
    }
    return request;
  }

  void serve(int fd) {
    std::string head;
    char chunk[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      head.append(chunk, static_cast<std::size_t>(n));
    }
    Request request = parse_head(head.substr(0, head.find("\r\n\r\n")));
    Answer answer{.status = 404, .headers = {}, .body = "", .delay = std::chrono::milliseconds(0)};
    {
      std::lock_guard lock(mutex_);
      if (auto found = answers_.find(request.target); found != answers_.end()) answer = found->second;
      requests_.push_back(std::move(request));
    }
    changed_.notify_all();
    if (answer.delay.count() > 0) {
      std::unique_lock lock(mutex_);
      if (changed_.wait_for(lock, answer.delay, [this] { return stopping_; })) return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " Scripted\r\nConnection: close\r\n";
    for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n";
    if (support::testing::LoopbackServer::send_all(fd, out)) support::testing::LoopbackServer::send_all(fd, answer.body);
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Answer> answers_;
  std::vector<Request> requests_;
  bool stopping_ = false;
  support::testing::LoopbackServer server_{[this](int fd) { serve(fd); }};  // last: stopped before the rest goes
};

}  // namespace kavri::server::catalog::testing
