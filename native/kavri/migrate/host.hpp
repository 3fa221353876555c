// The operating-system side of the import and the reclaim (`LegacyHost`), how the earlier launcher is
// recognised in a unit file and in an install tree, and the gate a retiring import passes before it
// reads the install: a recorded server must have ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/migrate/error.hpp"

namespace kavri::migrate {

class LegacyHost {
 public:
  virtual ~LegacyHost() = default;
  // Stops and disables the user unit, deletes its file, reloads the user manager; a failure's text.
  virtual std::expected<void, std::string> decommission_unit(const std::filesystem::path& unit) = 0;
  // True unless the process is known to be gone: a check that cannot be made answers alive.
  virtual bool is_process_alive(std::uint32_t pid) = 0;
};

// `systemctl --user …` children with the caller's standard streams; liveness by kill(pid, 0).
class SystemLegacyHost final : public LegacyHost {
 public:
  std::expected<void, std::string> decommission_unit(const std::filesystem::path& unit) override;
  bool is_process_alive(std::uint32_t pid) override;
};

// An `ExecStart=` line (after trimming) that names the launcher, a `/runtime/` or `\runtime\` path, or
// ends its command in " service run".
bool unit_starts_js_launcher(std::string_view unit_text);
// `runtime` holds the launcher or `node`, or a version with `node_modules/kavricode` (links followed).
bool is_js_launcher_tree(const std::filesystem::path& root, const std::vector<std::string>& version_names);

// The monotonic clock and sleep of the gate's wait; tests hand in one that only moves when slept on.
class GateClock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~GateClock() = default;
  virtual Instant now() = 0;
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
};
GateClock& steady_gate_clock();

inline constexpr std::chrono::seconds kStopWait{20};
inline constexpr std::chrono::milliseconds kStopPoll{250};

struct GateInput {
  bool legacy_running = false;
  std::optional<std::uint32_t> legacy_pid;
  std::optional<std::filesystem::path> systemd_unit;
  bool keep_legacy_install = true;
  bool stop_service = false;
};

// Passes at once when the install is kept or no server runs. With stop_service and a unit: decommissions
// it and waits (at most 20 s, asking every 250 ms) for the process to end. Then one last check: a pid
// still alive fails with LegacyServerRunning.
MigrateResult<void> ensure_legacy_server_stopped(const GateInput& input, LegacyHost& host,
                                                 GateClock& clock = steady_gate_clock());

}  // namespace kavri::migrate
