// A loopback stand-in of the account pool server (or a sign-in service) for tests and benchmarks: each
// "METHOD target" answers with the answers queued for it, then with its scripted status, body and delay
// (anything else: 404 with an empty body), and every request is recorded with its method, target, bearer,
// Content-Type and body bytes as sent (so key order shows). One connection per request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kavri/support/testing/http_exchange.hpp"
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
  static Request recorded(support::testing::HttpRequest read) {
    std::optional<std::string> bearer;
    if (auto authorization = read.header("authorization"); authorization && authorization->starts_with("Bearer "))
      bearer = authorization->substr(7);
    return Request{.method = std::move(read.method),
                   .target = std::move(read.target),
                   .bearer = std::move(bearer),
                   .content_type = read.header("content-type"),
                   .content_length = read.header("content-length"),
                   .body = std::move(read.body)};
  }

  void serve(int fd) {
    auto read = support::testing::read_http_request(fd);
    if (!read) return;
    Request request = recorded(std::move(*read));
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
    support::testing::HttpHeaders headers;
    if (!answer.body.empty()) headers.emplace_back("Content-Type", answer.content_type);
    headers.insert(headers.end(), answer.headers.begin(), answer.headers.end());
    support::testing::send_http_answer(fd, answer.status, headers, answer.body);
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
