// Remote environments over SSH: one `SshHost` per process holds the open tunnels ("tunnels") and the pending
// password prompts ("prompts"). `ensure_ssh_environment` runs the bootstrap script over ssh, asks the page for a
// password when ssh reports an authentication failure (at most three ssh runs), and forwards a free loopback
// port to the remote server through a long-lived `ssh -N -L`. ssh runs as a support::process child started on
// the host's own I/O thread, which lives as long as the host (a child dies with the thread that spawned it).
// Every blocking body here runs on a worker thread of its own, never on the caller's runtime thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kavri/desktop/commands/command_table.hpp"
#include "kavri/desktop/ssh/ssh_target.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/process/child.hpp"

namespace kavri::desktop::ssh {

// Results that fail with the plain text the page sees.
template <class T>
using Answer = std::expected<T, std::string>;

// One open port forward.
struct SshTunnel {
  support::process::Child process;  // the `ssh -N -L` child; none in records made by tests
  std::uint16_t local_port = 0;
  std::uint16_t remote_port = 0;
  std::string kind = "managed";  // as the bootstrap reported it when the forward was opened
};

// The open forwards by target key, behind the "tunnels" lock.
struct TunnelMap {
  std::mutex mutex;
  std::map<std::string, SshTunnel> map;

  // Files `tunnel` under `key`; an older forward under the key has its ssh ended (it could no longer be
  // reached by any lookup).
  void add(std::string key, SshTunnel tunnel);
  // Removes the key's forward and ends its ssh; false when there was none.
  bool end(const std::string& key);
  std::size_t size();
};

struct SshSettings {
  // The release feed base the bootstrap script installs from: https, or a loopback http feed in tests.
  std::string feed_base;
  // Where the askpass script lives (see `default_askpass_dir`).
  std::filesystem::path askpass_dir;
  std::filesystem::path ssh_program = "ssh";
  std::chrono::milliseconds prompt_timeout{300'000};
  std::chrono::milliseconds tunnel_deadline{20'000};
  std::chrono::milliseconds tunnel_poll{250};
  std::chrono::milliseconds probe_timeout{2'000};
  std::chrono::milliseconds request_timeout{10'000};
};

// The build's release feed base.
std::string default_feed_base();
// `$XDG_RUNTIME_DIR/kavricode-ssh-askpass` when that variable names a folder, else `kavricode-ssh-askpass`
// in the state directory.
std::filesystem::path default_askpass_dir(const std::filesystem::path& state_dir);
// Nothing when ssh may install from `feed`: an https URL, or an http URL on a loopback host.
std::optional<std::string> refuse_feed_base(std::string_view feed);

// The askpass script: prints KAVRICODE_SSH_AUTH_SECRET when it is set (even empty), else fails.
inline constexpr std::string_view kAskpassScript =
    "#!/bin/sh\n"
    "if [ \"${KAVRICODE_SSH_AUTH_SECRET+set}\" = set ]; then printf '%s\\n' \"$KAVRICODE_SSH_AUTH_SECRET\"; exit 0; fi\n"
    "exit 1\n";

// The bootstrap script with its feed base and pairing switch filled in.
std::string prepare_bootstrap_script(std::string_view feed_base, bool pairing);
// `options.issuePairingToken` is the literal true.
bool wants_pairing(const support::Json& options);
// "exit code: 255", "signal: 9".
std::string describe_exit(const support::process::ExitStatus& status);

// What the bootstrap script reported.
struct BootstrapReport {
  std::uint16_t remote_port = 0;
  std::string kind;  // "managed" or "external"
  std::optional<std::string> pairing;
};
Answer<BootstrapReport> parse_bootstrap_output(std::string_view out);

support::Json build_ssh_bootstrap_result(const SshTarget& target, std::uint16_t local_port, std::uint16_t remote_port,
                                         std::string_view kind, const std::optional<std::string>& pairing);

struct BootstrapRun {
  support::process::ExitStatus status;
  std::string out;
  std::string err;
};

struct LiveTunnel {
  std::uint16_t local_port = 0;
  std::uint16_t remote_port = 0;
  std::string kind;
};

class SshHost {
 public:
  using Emit = std::function<void(std::string_view event, const support::Json& payload)>;
  SshHost(SshSettings settings, Emit emit);
  ~SshHost();
  SshHost(const SshHost&) = delete;
  SshHost& operator=(const SshHost&) = delete;

  // ensure_ssh_environment, disconnect_ssh_environment, resolve_ssh_password_prompt, the four tunnel
  // requests and discover_ssh_hosts.
  void register_in(CommandTable& table);
  TunnelMap& tunnels() { return tunnels_; }
  const SshSettings& settings() const { return settings_; }

  // The command bodies; they block.
  Answer<support::Json> ensure_ssh_environment(const SshTarget& target, const support::Json& options);
  void disconnect_ssh_environment(const SshTarget& target);
  // A password, or nothing when the page answered null, the prompt expired or was abandoned.
  std::optional<std::string> request_ssh_password(const SshTarget& target, int attempt);
  void resolve_ssh_password_prompt(const std::string& request_id, std::optional<std::string> password);
  std::size_t pending_prompts();

  // The pieces, public for tests and benchmarks.
  Answer<support::process::Command> build_ssh_command(const SshTarget& target,
                                                      const std::optional<std::string>& password);
  Answer<BootstrapRun> run_ssh_bootstrap(const support::process::Command& command, std::string script);
  Answer<std::pair<std::uint16_t, std::uint16_t>> open_ssh_tunnel(const SshTarget& target, std::uint16_t remote_port,
                                                                 std::string_view kind,
                                                                 const std::optional<std::string>& password);
  std::optional<LiveTunnel> find_live_tunnel(const SshTarget& target);
  bool probe_tunnel_ready(std::uint16_t port);

 private:
  struct Runtime;
  struct PendingPrompt;
  Answer<support::process::Child> spawn(const support::process::Command& command);

  SshSettings settings_;
  Emit emit_;
  std::unique_ptr<Runtime> runtime_;  // first in, last out: the tunnels' children need its I/O thread
  TunnelMap tunnels_;
  std::mutex prompts_mutex_;  // "prompts"
  std::map<std::string, std::shared_ptr<PendingPrompt>> prompts_;
};

}  // namespace kavri::desktop::ssh
