// In-memory stand-ins for an app-server child, for tests: output lines pushed by the test, input lines
// recorded (and optionally answered by a script), and a process whose exit the test decides.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kavri/codex/transport.hpp"

namespace kavri::codex::testing {

// Lines the test pushes; `end` closes the output.
class ScriptedLines {
  using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<std::string>)>;

 public:
  // The buffer takes 1,048,576 unread lines, so a test can push a whole conversation before
  // anything reads it.
  explicit ScriptedLines(boost::asio::any_io_executor executor) : channel_(std::make_shared<Channel>(executor, 1 << 20)) {}
  void push(std::string line) { channel_->try_send(boost::system::error_code{}, std::optional<std::string>(std::move(line))); }
  // The end is an empty optional queued like a line, so earlier lines are still read first:
  // push("a") then end() gives "a", then nothing.
  void end() { channel_->try_send(boost::system::error_code{}, std::optional<std::string>()); }

  // The source shares the channel and may outlive this object. Two sources would split the lines
  // between them, as each line is received once.
  std::unique_ptr<LineSource> source() const {
    struct Source : LineSource {
      std::shared_ptr<Channel> channel;
      bool done = false;
      boost::asio::awaitable<std::optional<std::string>> next_line() override {
        // The end marker is consumed by the read that meets it; without this flag a further read
        // would wait for a line that never comes.
        if (done) co_return std::nullopt;
        boost::system::error_code ec;
        auto token = boost::asio::redirect_error(boost::asio::use_awaitable, ec);
        auto receiving = channel->async_receive(token);
        std::optional<std::string> line = co_await std::move(receiving);
        if (ec || !line) done = true;
        if (ec) co_return std::nullopt;
        co_return line;
      }
    };
    auto s = std::make_unique<Source>();
    s->channel = channel_;
    return s;
  }

 private:
  std::shared_ptr<Channel> channel_;
};

// Everything written to the child's input, line by line; `on_line` may answer.
struct RecordedInput {
  std::mutex mutex;
  std::vector<std::string> lines;
  bool closed = false;
  std::optional<std::string> fail_with;  // the next writes fail with this text
  std::function<void(const std::string& line)> on_line;

  std::vector<std::string> snapshot() {
    std::lock_guard g(mutex);
    return lines;
  }
};

inline std::unique_ptr<ByteSink> recording_sink(std::shared_ptr<RecordedInput> input) {
  struct Sink : ByteSink {
    std::shared_ptr<RecordedInput> input;
    ~Sink() override {
      std::lock_guard g(input->mutex);
      input->closed = true;
    }
    boost::asio::awaitable<std::optional<std::string>> write_all(std::string bytes) override {
      std::function<void(const std::string&)> hook;
      {
        std::lock_guard g(input->mutex);
        // A failing write records nothing and does not call on_line. The text stays set, so later
        // writes fail too until the test clears it.
        if (input->fail_with) co_return input->fail_with;
        // One write makes one entry, less a single trailing newline: "{}\n" is recorded as "{}".
        if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
        input->lines.push_back(bytes);
        hook = input->on_line;
      }
      // Called on a copy after the lock is released, so the hook may itself call snapshot();
      // std::mutex is not recursive, and locking it again here would deadlock.
      if (hook) hook(bytes);
      co_return std::nullopt;
    }
  };
  auto sink = std::make_unique<Sink>();
  sink->input = std::move(input);
  return sink;
}

// A process the test ends with `exit`; `terminate` ends it without a code.
class ScriptedProcess {
  using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

 public:
  // Shared by the test's handle and the ChildProcess given away, so terminations and discarded can
  // still be read once the client has destroyed its side.
  struct State {
    explicit State(boost::asio::any_io_executor ex) : exit_signal(ex, 1) {}
    std::mutex mutex;
    bool exited = false;
    std::optional<std::int32_t> code;
    int terminations = 0;
    bool discarded = false;
    Channel exit_signal;
  };

  explicit ScriptedProcess(boost::asio::any_io_executor executor) : state_(std::make_shared<State>(executor)) {}
  void exit(std::optional<std::int32_t> code) {
    {
      std::lock_guard g(state_->mutex);
      // The first ending wins: after exit(0), terminate() returns false and the code stays 0;
      // after terminate(), exit(3) changes nothing and the code stays empty.
      if (state_->exited) return;
      state_->exited = true;
      state_->code = code;
    }
    state_->exit_signal.try_send(boost::system::error_code{});
  }
  const std::shared_ptr<State>& state() const { return state_; }

  std::unique_ptr<ChildProcess> process() const {
    struct Process : ChildProcess {
      std::shared_ptr<State> state;
      ScriptedProcess* owner = nullptr;
      ~Process() override {
        std::lock_guard g(state->mutex);
        state->discarded = true;
      }
      bool exited() const override {
        std::lock_guard g(state->mutex);
        return state->exited;
      }
      bool terminate() override {
        {
          std::lock_guard g(state->mutex);
          ++state->terminations;
          if (state->exited) return false;
          state->exited = true;
        }
        state->exit_signal.try_send(boost::system::error_code{});
        return true;
      }
      boost::asio::awaitable<std::optional<std::int32_t>> wait() override {
        {
          // The lock ends before the co_await. Held across the suspension, it would block exit()
          // and terminate(), which have to wake this wait.
          std::lock_guard g(state->mutex);
          if (state->exited) co_return state->code;
        }
        // One signal wakes one receiver, so a woken wait sends it on: with two waits pending,
        // exit(7) wakes the first, whose resend wakes the second, and both return 7.
        auto receiving = state->exit_signal.async_receive(boost::asio::use_awaitable);
        co_await std::move(receiving);
        state->exit_signal.try_send(boost::system::error_code{});  // for later waits
        std::lock_guard g(state->mutex);
        co_return state->code;
      }
    };
    auto p = std::make_unique<Process>();
    p->state = state_;
    return p;
  }

 private:
  std::shared_ptr<State> state_;
};

// One scripted app-server: its three streams and its process.
struct ScriptedChild {
  explicit ScriptedChild(boost::asio::any_io_executor executor)
      : out(executor), err(executor), process(executor), input(std::make_shared<RecordedInput>()) {}
  ScriptedLines out;
  ScriptedLines err;
  ScriptedProcess process;
  std::shared_ptr<RecordedInput> input;

  ChildStreams streams() const {
    return ChildStreams{process.process(), recording_sink(input), out.source(), err.source()};
  }
};

// Runs `op` on `io` until it completes, or until no handler ran for `idle` (the future then reports what is left).
template <class T>
T run_until_done(boost::asio::io_context& io, boost::asio::awaitable<T> op,
                 std::chrono::seconds idle = std::chrono::seconds(20)) {
  auto done = boost::asio::co_spawn(io, std::move(op), boost::asio::use_future);
  // An io_context that ran out of work in an earlier call stays stopped, and run_one_for would
  // then return 0 at once without running the new operation.
  io.restart();
  // The idle limit bounds the gap between two handlers, not the whole run: with 20 seconds, an
  // operation that runs a handler every 5 may go on for minutes.
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    if (io.run_one_for(idle) == 0) break;
  return done.get();
}

}  // namespace kavri::codex::testing
