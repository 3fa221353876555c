// A loopback HTTP/1.1 stand-in of an outside service (the published model catalog, the npm registry) for
// tests and benchmarks: each path answers with its scripted status, headers, body and delay; anything else
// gets a 404. Every request is recorded with its headers. One connection per request.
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

namespace kavri::server::catalog::testing {

class HttpStandIn {
 public:
  struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers{};  // sent as written, bytes unchecked
    std::string body{};
    std::chrono::milliseconds delay{0};  // before the status line
  };

  using Request = support::testing::HttpRequest;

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
  void serve(int fd) {
    auto read = support::testing::read_http_request(fd);
    if (!read) return;
    Answer answer{.status = 404, .headers = {}, .body = "", .delay = std::chrono::milliseconds(0)};
    {
      std::lock_guard lock(mutex_);
      if (auto found = answers_.find(read->target); found != answers_.end()) answer = found->second;
      requests_.push_back(std::move(*read));
    }
    changed_.notify_all();
    if (answer.delay.count() > 0) {
      std::unique_lock lock(mutex_);
      if (changed_.wait_for(lock, answer.delay, [this] { return stopping_; })) return;
    }
    support::testing::send_http_answer(fd, answer.status, answer.headers, answer.body);
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Answer> answers_;
  std::vector<Request> requests_;
  bool stopping_ = false;
  support::testing::LoopbackServer server_{[this](int fd) { serve(fd); }};  // last: stopped before the rest goes
};

}  // namespace kavri::server::catalog::testing
