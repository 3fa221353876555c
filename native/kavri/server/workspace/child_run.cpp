#include "kavri/server/workspace/child_run.hpp"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <filesystem>

#include "kavri/support/process/child.hpp"
#include "kavri/support/process/pipe.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::workspace {

namespace asio = boost::asio;
namespace process = support::process;

namespace {

thread_local ChildRunScope* current_scope = nullptr;

// Ends the child's group from this run's loop: a killed child ends its outputs, and the run then ends.
void kill_child(const process::Child& child, bool& flag) {
  flag = true;
  child.kill();
}

asio::awaitable<void> read_output(process::PipeReader reader, std::string& sink, const OutputSink& on_output,
                                  process::Child child, ChildOutput& output) {
  std::array<char, 65536> buffer;
  for (;;) {
    auto got = co_await reader.read_some(buffer);
    if (!got || *got == 0) co_return;
    const std::string_view piece(buffer.data(), *got);
    if (!on_output) {
      sink.append(piece);
    } else if (!output.stopped && !on_output(piece)) {
      kill_child(child, output.stopped);
      co_return;
    }
  }
}

asio::awaitable<void> read_errors(process::PipeReader reader, std::string& sink) {
  std::array<char, 65536> buffer;
  for (;;) {
    auto got = co_await reader.read_some(buffer);
    if (!got || *got == 0) co_return;
    if (sink.size() < kChildErrorBytes) sink.append(buffer.data(), std::min(*got, kChildErrorBytes - sink.size()));
  }
}

asio::awaitable<void> wait_exit(process::Child child, process::ExitStatus& status, std::uint64_t& peak_resident,
                                asio::steady_timer& deadline) {
  status = co_await child.wait();
  peak_resident = child.peak_resident_bytes();
  deadline.cancel();
}

// This process's resident memory now (0 when /proc cannot tell).
std::uint64_t resident_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long long size = 0;
  unsigned long long resident = 0;
  const bool read = std::fscanf(statm, "%llu %llu", &size, &resident) == 2;
  std::fclose(statm);
  return read ? resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  return process::is_valid_utf8(bytes) ? std::string(bytes) : process::to_valid_utf8(bytes);
}

std::expected<ChildOutput, std::error_code> run_child(ChildRunRequest request) {
  // An empty folder name would run in the server's own folder: refused like a missing one.
  if (request.cwd && request.cwd->empty())
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  const std::shared_ptr<ChildRunStop> stop = current_scope ? current_scope->stop() : nullptr;
  if (stop && stop->requested()) return std::unexpected(std::make_error_code(std::errc::operation_canceled));

  process::Command command;
  command.program = std::move(request.program);
  command.args = std::move(request.args);
  if (request.cwd) command.cwd = std::filesystem::path(*request.cwd);
  command.env = std::move(request.env);
  command.env_remove = {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"};
  command.stdin_mode = process::Stdio::null;
  command.address_space_limit = request.limits.address_space;
  command.cpu_seconds_limit = request.limits.cpu_seconds;

  // The kernel counts a child's peak resident memory from the copy of the server it ran as until its exec, so a
  // figure no higher than what the server had resident when it forked says nothing of what the child used.
  const std::uint64_t server_resident = resident_bytes();

  asio::io_context io;
  asio::steady_timer deadline(io);
  ChildOutput output;
  process::ExitStatus status;
  std::uint64_t peak_resident = 0;
  std::optional<std::uint64_t> stop_key;
  {
    auto child = process::spawn(io.get_executor(), command);
    if (!child) return std::unexpected(child.error().error);
    if (stop) {
      stop_key = stop->enter([&io, &output, handle = *child] {
        asio::post(io, [&output, handle] { kill_child(handle, output.stopped); });
      });
      if (!stop_key) kill_child(*child, output.stopped);  // stopped between the check above and the start
    }
    if (request.limits.time) {
      deadline.expires_after(*request.limits.time);
      deadline.async_wait([&output, handle = *child](const boost::system::error_code& error) {
        if (!error) kill_child(handle, output.timed_out);
      });
    }
    auto out = child->take_stdout();
    auto err = child->take_stderr();
    asio::co_spawn(io, read_output(std::move(*out), output.out, request.on_output, *child, output), asio::detached);
    asio::co_spawn(io, read_errors(std::move(*err), output.err), asio::detached);
    asio::co_spawn(io, wait_exit(*child, status, peak_resident, deadline), asio::detached);
  }
  io.run();
  // The stop may have posted a kill after the loop ran out of work; it is dropped with the loop.
  if (stop_key) stop->leave(*stop_key);
  output.exit_code = status.code;
  output.signal = status.signal;
  // The address space also holds the program, its libraries and a stack and malloc arena reserve per thread,
  // so a child that ran out of it may have had well under its limit resident (40-85% seen with git grep).
  output.memory_near_limit = request.limits.address_space && peak_resident > server_resident &&
                             peak_resident >= *request.limits.address_space / 8 * 3;
  return output;
}

std::expected<ChildOutput, std::error_code> run_child_to_end(std::string program, std::vector<std::string> args,
                                                             const std::optional<std::string>& cwd,
                                                             std::vector<std::pair<std::string, std::string>> env) {
  return run_child(ChildRunRequest{.program = std::move(program), .args = std::move(args), .cwd = cwd,
                                   .env = std::move(env), .limits = {}, .on_output = {}});
}

void ChildRunStop::request() {
  std::lock_guard lock(mutex_);
  if (requested_) return;
  requested_ = true;
  for (auto& [key, kill] : kills_) kill();
}

bool ChildRunStop::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

std::optional<std::uint64_t> ChildRunStop::enter(std::function<void()> kill) {
  std::lock_guard lock(mutex_);
  if (requested_) return std::nullopt;
  const std::uint64_t key = next_key_++;
  kills_.emplace(key, std::move(kill));
  return key;
}

void ChildRunStop::leave(std::uint64_t key) {
  std::lock_guard lock(mutex_);
  kills_.erase(key);
}

ChildRunScope::ChildRunScope()
    : ChildRunScope(current_scope ? current_scope->stop() : std::make_shared<ChildRunStop>()) {}

ChildRunScope::ChildRunScope(std::shared_ptr<ChildRunStop> stop) : stop_(std::move(stop)), previous_(current_scope) {
  current_scope = this;
}

ChildRunScope::~ChildRunScope() { current_scope = previous_; }

ChildRunScope* ChildRunScope::current() { return current_scope; }

std::optional<std::vector<std::string>> ChildRunScope::filter_names(const std::string& cwd) const {
  std::lock_guard lock(mutex_);
  auto it = filter_names_.find(cwd);
  if (it == filter_names_.end()) return std::nullopt;
  return it->second;
}

void ChildRunScope::remember_filter_names(const std::string& cwd, std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  filter_names_.insert_or_assign(cwd, std::move(names));
}

ChildRunScope::Adopt::Adopt(ChildRunScope* scope) : previous_(current_scope) { current_scope = scope; }

ChildRunScope::Adopt::~Adopt() { current_scope = previous_; }

}  // namespace kavri::server::workspace
