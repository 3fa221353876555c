// The ssh side of remote environments: building the ssh command (with the askpass arrangement), the
// children on the host's I/O thread, the bootstrap run, the tunnels and their probe, the password prompts.
#include "kavri/desktop/ssh/ssh_host.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <system_error>
#include <thread>

#include "kavri/core/time/time.hpp"
#include "kavri/support/clock.hpp"
#include "kavri/support/process/collect.hpp"
#include "kavri/support/process/default_timers.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::desktop::ssh {

namespace asio = boost::asio;
namespace process = support::process;
using support::Json;

// --- tunnels ---

void TunnelMap::add(std::string key, SshTunnel tunnel) {
  SshTunnel older;
  {
    std::lock_guard lock(mutex);
    if (auto it = map.find(key); it != map.end()) older = std::move(it->second);
    map.insert_or_assign(std::move(key), std::move(tunnel));
  }
  if (older.process) older.process.terminate();
}

bool TunnelMap::end(const std::string& key) {
  SshTunnel ended;
  {
    std::lock_guard lock(mutex);
    auto it = map.find(key);
    if (it == map.end()) return false;
    ended = std::move(it->second);
    map.erase(it);
  }
  if (ended.process) ended.process.terminate();
  return true;
}

std::size_t TunnelMap::size() {
  std::lock_guard lock(mutex);
  return map.size();
}

// --- the host's I/O thread ---

struct SshHost::Runtime {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::thread thread{[this] { io.run(); }};
  ~Runtime() {
    work.reset();
    io.stop();
    thread.join();
  }
};

struct SshHost::PendingPrompt {
  std::mutex mutex;
  std::condition_variable answered_cv;
  bool answered = false;
  std::optional<std::string> password;
};

SshHost::SshHost(SshSettings settings, Emit emit)
    : settings_(std::move(settings)), emit_(std::move(emit)), runtime_(std::make_unique<Runtime>()) {}

SshHost::~SshHost() {
  // The forwards' children go first, while the I/O thread that watches them still runs.
  std::map<std::string, SshTunnel> open;
  {
    std::lock_guard lock(tunnels_.mutex);
    open.swap(tunnels_.map);
  }
  for (auto& [key, tunnel] : open)
    if (tunnel.process) tunnel.process.terminate();
  open.clear();
  runtime_.reset();
}

Answer<process::Child> SshHost::spawn(const process::Command& command) {
  // Spawned on the I/O thread: a child dies with the thread that started it, and this one lives on.
  std::packaged_task<std::expected<process::Child, process::SpawnError>()> task(
      [&] { return process::spawn(runtime_->io.get_executor(), command); });
  auto started = task.get_future();
  asio::post(runtime_->io, [&task] { task(); });
  auto child = started.get();
  if (!child) return std::unexpected(child.error().error.message());
  return std::move(*child);
}

// --- the ssh command ---

std::filesystem::path default_askpass_dir(const std::filesystem::path& state_dir) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::error_code ec;
    if (std::filesystem::is_directory(runtime, ec)) return std::filesystem::path(runtime) / "kavricode-ssh-askpass";
  }
  return state_dir / "kavricode-ssh-askpass";
}

namespace {

// The askpass folder, private to this user: made 0700, and refused when another user owns it or others may
// enter it (a planted script would receive the password).
Answer<void> private_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(dir.string() + ": " + ec.message());
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(dir.string() + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(dir.string() + ": not a folder");
  if (st.st_uid != ::geteuid()) return std::unexpected(dir.string() + ": owned by another user");
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(dir.string() + ": " + std::strerror(errno));
  return {};
}

// Written fresh at every build through a private sibling renamed over it, so a half-written or swapped
// script is never run.
Answer<std::filesystem::path> write_askpass(const std::filesystem::path& dir) {
  if (auto made = private_folder(dir); !made) return std::unexpected(made.error());
  const auto path = dir / "ssh-askpass.sh";
  const auto temp = dir / ("ssh-askpass." + std::to_string(::getpid()) + "." +
                           std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << kAskpassScript;
    out.close();
    if (!out) return std::unexpected(temp.string() + ": could not write the askpass script");
  }
  std::error_code ec;
  std::filesystem::permissions(temp, std::filesystem::perms::owner_all, ec);
  if (!ec) std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp);
    return std::unexpected(path.string() + ": " + ec.message());
  }
  return path;
}

bool valid_utf8_text(std::string_view s) { return process::is_valid_utf8(s); }

}  // namespace

Answer<process::Command> SshHost::build_ssh_command(const SshTarget& target, const std::optional<std::string>& password) {
  process::Command command;
  command.program = settings_.ssh_program;
  command.args = {"-o", "ConnectTimeout=15",  "-o", "ServerAliveInterval=15",        "-o", "ServerAliveCountMax=3",
                  "-o", "StrictHostKeyChecking=accept-new", "-o", "ExitOnForwardFailure=yes"};
  if (target.port) {
    command.args.push_back("-p");
    command.args.push_back(std::to_string(*target.port));
  }
  if (!password) {
    command.args.insert(command.args.end(), {"-o", "BatchMode=yes"});
  } else {
    auto script = write_askpass(settings_.askpass_dir);
    if (!script) return std::unexpected(script.error());
    const char* display = std::getenv("DISPLAY");
    command.env = {{"SSH_ASKPASS", script->string()},
                   {"SSH_ASKPASS_REQUIRE", "force"},
                   {"DISPLAY", display && valid_utf8_text(display) ? display : ":0"},
                   {"KAVRICODE_SSH_AUTH_SECRET", *password}};
    command.args.insert(command.args.end(), {"-o", "BatchMode=no", "-o", "NumberOfPasswordPrompts=1", "-o",
                                             "PreferredAuthentications=publickey,keyboard-interactive,password"});
  }
  command.args.push_back(format_ssh_destination(target));
  return command;
}

// --- the bootstrap run ---

namespace {

asio::awaitable<Answer<BootstrapRun>> bootstrap_run(process::Child child, std::string script) {
  auto input = child.take_stdin();
  if (input) {
    auto written = co_await input->write_all(std::move(script));
    // An ssh that ended before reading its input (refused, unreachable, authentication failed) has said why
    // on its error output; only other write failures are failures to run it.
    if (!written && written.error() != std::errc::broken_pipe) co_return std::unexpected(written.error().message());
    input->close();
  }
  auto run = co_await process::collect_child_output(child, std::chrono::hours(24), process::default_timers());
  if (!run) co_return std::unexpected(std::string("ssh did not end"));
  co_return BootstrapRun{run->status, std::move(run->out), std::move(run->err)};
}

// A tunnel's error output, read for the whole life of its ssh: ssh -N writes a line for every forward that
// fails, and a pipe nobody reads would fill and stall it. The last 64 KiB are kept for the exit message.
struct ErrorTail {
  static constexpr std::size_t kKeep = 64 * 1024;
  std::mutex mutex;
  std::string text;
  std::promise<void> ended;
};

asio::awaitable<void> drain_errors(process::PipeReader reader, std::shared_ptr<ErrorTail> tail) {
  std::array<char, 4096> buffer{};
  for (;;) {
    std::expected<std::size_t, std::error_code> got = std::unexpected(std::error_code());
    try {
      got = co_await reader.read_some(buffer);
    } catch (const std::exception&) {
      break;  // the host's I/O thread is stopping
    }
    if (!got || *got == 0) break;
    std::lock_guard lock(tail->mutex);
    tail->text.append(buffer.data(), *got);
    if (tail->text.size() > ErrorTail::kKeep) {
      // whole lines only, so no character is cut in two
      const auto cut = tail->text.find('\n', tail->text.size() - ErrorTail::kKeep);
      tail->text.erase(0, cut == std::string::npos ? tail->text.size() : cut + 1);
    }
  }
  tail->ended.set_value();
}

}  // namespace

Answer<BootstrapRun> SshHost::run_ssh_bootstrap(const process::Command& command, std::string script) {
  auto child = spawn(command);
  if (!child) return std::unexpected(child.error());
  return asio::co_spawn(runtime_->io, bootstrap_run(std::move(*child), std::move(script)), asio::use_future).get();
}

std::string describe_exit(const process::ExitStatus& status) {
  if (status.code) {
    const auto code = static_cast<std::uint32_t>(*status.code);
    if (code & 0x8000'0000u) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08x", code);
      return std::string("exit code: ") + hex;
    }
    return "exit code: " + std::to_string(*status.code);
  }
  return "signal: " + std::to_string(status.signal.value_or(0));
}

// --- tunnels ---

namespace {

Answer<std::uint16_t> free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const std::string error = std::strerror(errno);
    ::close(fd);
    return std::unexpected(error);
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

bool SshHost::probe_tunnel_ready(std::uint16_t port) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/.well-known/kavricode/environment";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.probe_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  const CURLcode done = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return done == CURLE_OK && status > 0 && status < 400;
}

Answer<std::pair<std::uint16_t, std::uint16_t>> SshHost::open_ssh_tunnel(const SshTarget& target,
                                                                        std::uint16_t remote_port,
                                                                        std::string_view kind,
                                                                        const std::optional<std::string>& password) {
  auto local = free_loopback_port();
  if (!local) return std::unexpected(local.error());
  auto command = build_ssh_command(target, password);
  if (!command) return std::unexpected(command.error());
  command->args.insert(command->args.end(), {"-N", "-L",
                                              "127.0.0.1:" + std::to_string(*local) + ":127.0.0.1:" +
                                                  std::to_string(remote_port)});
  command->stdin_mode = process::Stdio::null;
  command->stdout_mode = process::Stdio::null;
  command->stderr_mode = process::Stdio::piped;
  auto child = spawn(*command);
  if (!child) return std::unexpected("could not start ssh: " + child.error());
  auto tail = std::make_shared<ErrorTail>();
  auto tail_ended = tail->ended.get_future();
  if (auto reader = child->take_stderr())
    asio::co_spawn(runtime_->io, drain_errors(std::move(*reader), tail), asio::detached);
  else
    tail->ended.set_value();
  const auto deadline = std::chrono::steady_clock::now() + settings_.tunnel_deadline;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      child->terminate();
      return std::unexpected("The forwarded server on " + ssh_host_name(target) + " did not answer within 20s.");
    }
    if (auto status = child->try_wait()) {
      // Its output ends with it (a child ssh left holding the pipe gets a moment, not forever).
      tail_ended.wait_for(std::chrono::seconds(2));
      std::string err;
      {
        std::lock_guard lock(tail->mutex);
        err = tail->text;
      }
      if (!process::is_valid_utf8(err)) err.clear();
      return std::unexpected("ssh tunnel exited (" + describe_exit(*status) + "): " +
                             std::string(support::trim_unicode_white_space(err)));
    }
    if (probe_tunnel_ready(*local)) break;
    std::this_thread::sleep_for(settings_.tunnel_poll);
  }
  tunnels_.add(format_ssh_target_key(target), SshTunnel{*child, *local, remote_port, std::string(kind)});
  return std::pair{*local, remote_port};
}

std::optional<LiveTunnel> SshHost::find_live_tunnel(const SshTarget& target) {
  SshTunnel dropped;
  {
    std::lock_guard lock(tunnels_.mutex);  // held across the probe, as every lookup of the map waits for it
    auto it = tunnels_.map.find(format_ssh_target_key(target));
    if (it == tunnels_.map.end()) return std::nullopt;
    const SshTunnel& tunnel = it->second;
    const bool running = !tunnel.process || !tunnel.process.try_wait();
    if (running && probe_tunnel_ready(tunnel.local_port))
      return LiveTunnel{tunnel.local_port, tunnel.remote_port, tunnel.kind};
    dropped = std::move(it->second);
    tunnels_.map.erase(it);
  }
  if (dropped.process) dropped.process.terminate();
  return std::nullopt;
}

void SshHost::disconnect_ssh_environment(const SshTarget& target) { tunnels_.end(format_ssh_target_key(target)); }

// --- password prompts ---

std::optional<std::string> SshHost::request_ssh_password(const SshTarget& target, int attempt) {
  const std::string id = support::new_uuid_v4();
  auto pending = std::make_shared<PendingPrompt>();
  {
    std::lock_guard lock(prompts_mutex_);
    prompts_.emplace(id, pending);
  }
  const std::string destination = format_ssh_destination(target);
  Json payload = Json::object();
  payload["requestId"] = id;
  payload["destination"] = destination;
  payload["username"] = target.username ? Json(*target.username) : Json(nullptr);
  payload["prompt"] = "Password for " + destination + (attempt == 0 ? "" : " (attempt " + std::to_string(attempt + 1) + ")");
  const std::int64_t now_ms = support::default_clock().now_unix_nanos() / 1'000'000;
  payload["expiresAt"] = core::format_ms(now_ms + 300'000);
  if (emit_) emit_("desktop:ssh-password-prompt", payload);

  std::unique_lock wait(pending->mutex);
  if (pending->answered_cv.wait_for(wait, settings_.prompt_timeout, [&] { return pending->answered; }))
    return pending->password;
  wait.unlock();
  std::lock_guard lock(prompts_mutex_);
  prompts_.erase(id);
  // An answer that slipped in between the wait's end and the removal still counts.
  std::lock_guard late(pending->mutex);
  return pending->answered ? pending->password : std::nullopt;
}

void SshHost::resolve_ssh_password_prompt(const std::string& request_id, std::optional<std::string> password) {
  std::lock_guard lock(prompts_mutex_);
  auto it = prompts_.find(request_id);
  if (it == prompts_.end()) return;
  auto pending = std::move(it->second);
  prompts_.erase(it);
  {
    std::lock_guard answer(pending->mutex);
    pending->answered = true;
    pending->password = std::move(password);
  }
  pending->answered_cv.notify_all();
}

std::size_t SshHost::pending_prompts() {
  std::lock_guard lock(prompts_mutex_);
  return prompts_.size();
}

}  // namespace kavri::desktop::ssh
