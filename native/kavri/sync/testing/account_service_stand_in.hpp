// A loopback HTTP/1.1 stand-in of the account service's event-log push for tests and benchmarks: every
// request is recorded with its headers, its body and the time it arrived (on the test's timer source), and
// answered by the test's script; without one, each push is acknowledged through its last event. One
// connection per request.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kavri/support/json.hpp"
#include "kavri/support/process/timers.hpp"
#include "kavri/support/testing/http_exchange.hpp"
#include "kavri/support/testing/loopback_server.hpp"

namespace kavri::sync::testing {

class AccountServiceStandIn {
 public:
  struct Request : support::testing::HttpRequest {
    support::process::TimerSource::Instant at{};
    // The pushed events' sequences, in order.
    std::vector<std::uint64_t> sequences() const {
      std::vector<std::uint64_t> out;
      auto parsed = support::parse_json(body);
      if (!parsed || !parsed->contains("events")) return out;
      for (const auto& event : (*parsed)["events"]) out.push_back(event["sequence"].get<std::uint64_t>());
      return out;
    }
  };

  struct Answer {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};  // before the status line
    bool hang_up = false;                // close the connection without an answer
    std::uint64_t body_padding = 0;      // blanks sent after the body (an answer over a size cap)
  };

  static Answer with_status(int status, std::string body = "") {
    return Answer{.status = status, .body = std::move(body), .delay = {}, .hang_up = false, .body_padding = 0};
  }
  static Answer hanging_up() { return Answer{.status = 0, .body = "", .delay = {}, .hang_up = true, .body_padding = 0}; }

  // The acknowledgement of everything `request` carried.
  static Answer acknowledge_all(const Request& request) {
    const auto sequences = request.sequences();
    const std::uint64_t last = sequences.empty() ? 0 : sequences.back();
    return with_status(200, "{\"ackedThrough\":" + std::to_string(last) + ",\"head\":" + std::to_string(last) + "}");
  }

  explicit AccountServiceStandIn(const support::process::TimerSource* timers = nullptr) : timers_(timers) {}
  ~AccountServiceStandIn() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    server_.stop();
  }
  AccountServiceStandIn(const AccountServiceStandIn&) = delete;
  AccountServiceStandIn& operator=(const AccountServiceStandIn&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

  // Answers the next requests in order; once the queue is empty, `fallback` answers.
  void script(std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    for (auto& answer : answers) queue_.push_back(std::move(answer));
  }
  void set_fallback(std::function<Answer(const Request&)> fallback) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(fallback);
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }
  // Waits until `count` requests have arrived; false when `limit` passes first.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
  }

 private:
  void serve(int fd) {
    auto read = support::testing::read_http_request(fd);
    if (!read) return;
    Request request{std::move(*read)};
    if (timers_) request.at = timers_->now();
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) {
        answer = std::move(queue_.front());
        queue_.pop_front();
      } else {
        answer = fallback_ ? fallback_(request) : acknowledge_all(request);
      }
      requests_.push_back(std::move(request));
    }
    changed_.notify_all();
    if (answer.delay.count() > 0) {
      std::unique_lock lock(mutex_);
      if (changed_.wait_for(lock, answer.delay, [this] { return stopping_; })) return;
    }
    if (answer.hang_up) return;
    const std::string head = support::testing::http_answer_head(
        answer.status, {{"Content-Type", "application/json"}}, answer.body.size() + answer.body_padding);
    if (!support::testing::LoopbackServer::send_all(fd, head) ||
        !support::testing::LoopbackServer::send_all(fd, answer.body))
      return;
    const std::string blanks(64 * 1024, ' ');
    for (std::uint64_t left = answer.body_padding; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, blanks.size()));
      if (!support::testing::LoopbackServer::send_all(fd, std::string_view(blanks).substr(0, n))) return;
      left -= n;
    }
  }

  const support::process::TimerSource* timers_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Answer> queue_;
  std::function<Answer(const Request&)> fallback_;
  std::vector<Request> requests_;
  bool stopping_ = false;
  support::testing::LoopbackServer server_{[this](int fd) { serve(fd); }};  // last: stopped before the rest goes
};

}  // namespace kavri::sync::testing
