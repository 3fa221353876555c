// The user's per-instance launch settings for an agent program, read from settings.json afresh at every
// session start: extra command-line arguments and, for the Claude CLI, the custom sub-agents. A problem in
// the file never stops an agent from starting; it only drops what cannot be read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::provider {

struct LaunchSettings {
  std::vector<std::string> launch_args;   // in order; split at Unicode white space, no quoting
  std::optional<std::string> agents_json;  // compact JSON of the custom sub-agents by name; none when unusable
  bool operator==(const LaunchSettings&) const = default;
};

// `providers.<instance_id>.launchArgs` and `.customAgents` of the settings file. Invalid JSON logs WARN
// "settings.json is not valid JSON; launch settings ignored" with `path`; every other problem is silent.
LaunchSettings read_launch_settings(const std::optional<std::filesystem::path>& settings_path,
                                    std::string_view instance_id);

// The words of `text` between runs of Unicode white space.
std::vector<std::string> split_launch_args(std::string_view text);

// What one session start reads of the file: the launch settings and the driver configured for the instance
// under `providerInstances.<instance_id>.driver` (none when the file names none).
struct InstanceLaunchFile {
  LaunchSettings settings;
  std::optional<std::string> driver;
};
InstanceLaunchFile read_instance_launch_file(const std::optional<std::filesystem::path>& settings_path,
                                             std::string_view instance_id);

}  // namespace kavri::provider
