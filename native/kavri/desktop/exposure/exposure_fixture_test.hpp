// A state directory of its own and a scripted `tailscale` first on PATH that records its argv and answers
// as told (exit code, stderr, `status --json` output, or never).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kavri/desktop/exposure/exposure_settings.hpp"

namespace kavri::desktop::exposure {

struct ExposureDir {
  std::filesystem::path path;
  std::string saved_path_env;
  ExposureDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavri-exposure-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    std::filesystem::create_directory(path / "bin");
    saved_path_env = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", ((path / "bin").string() + ":" + saved_path_env).c_str(), 1);
  }
  ~ExposureDir() {
    ::setenv("PATH", saved_path_env.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  void write(const std::string& name, const std::string& text) const { std::ofstream(path / name) << text; }
  std::string read(const std::string& name) const {
    std::ifstream in(path / name);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  bool has(const std::string& name) const { return std::filesystem::exists(path / name); }

  // The scripted CLI: each argument on a line of `argv.log` (runs separated by "--"); `serve` answers with
  // `exit_code` and `stderr_text`; `status` prints `status_json`. `hang` makes every run sleep first.
  void script_tailscale(int exit_code, const std::string& stderr_text, const std::string& status_json = "{}",
                        bool hang = false) const {
    write("serve.err", stderr_text);
    write("status.json", status_json);
    const std::string dir = path.string();
    std::string script = "#!/bin/sh\n";
    if (hang) script += "exec sleep 1000\n";
    script += "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + dir + "/argv.log'; done\necho -- >> '" + dir +
              "/argv.log'\n";
    script += "if [ \"$1\" = status ]; then cat '" + dir + "/status.json'; exit 0; fi\n";
    script += "cat '" + dir + "/serve.err' >&2\nexit " + std::to_string(exit_code) + "\n";
    const auto file = path / "bin" / "tailscale";
    std::ofstream(file) << script;
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
};

}  // namespace kavri::desktop::exposure
