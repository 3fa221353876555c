/*
 * Builds the log filter from the text of an environment variable, checks that the log file can be
 * opened, and installs the logger with both. A failure on the way costs detail or the file layer
 * and is not reported to the caller: bad directives are dropped, and an unusable file gives no
 * path.
 */
#include "kavri/desktop_shell/startup_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace kavri::desktop_shell {

namespace log = support::log;

support::log::Filter desktop_log_filter(std::optional<std::string_view> variable) {
  std::string kept;
  std::string_view rest = variable.value_or("");
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string directive(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const auto first = directive.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    directive = directive.substr(first, directive.find_last_not_of(" \t") - first + 1);
    if (directive.find('=') == std::string::npos) {
      if (log::parse_level(directive)) continue;  // the overall level stays info
      directive += "=trace";
    }
    // Each directive is parsed alone, so an unreadable one is dropped without losing its
    // neighbours.
    if (!log::Filter::parse(directive)) continue;
    kept += directive + ",";
  }
  // Every kept directive ends in a comma, so "debug, kavri_server" becomes
  // "kavri_server=trace,info", and an empty or unset variable gives plain "info".
  auto filter = log::Filter::parse(kept + "info");
  return filter ? *filter : log::Filter();
}

std::optional<std::filesystem::path> open_desktop_log(const std::optional<std::filesystem::path>& state_dir) {
  if (!state_dir) return std::nullopt;
  const auto path = *state_dir / "logs" / "desktop.log";
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::nullopt;
  // Opened only to create the file, readable by its owner alone, and to prove it can be written;
  // callers get the path, not the descriptor.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  return path;
}

void init_desktop_logging(const std::optional<std::filesystem::path>& log_path) {
  const char* variable = std::getenv("KAVRI_LOG");
  log::Config config;
  config.filter = desktop_log_filter(variable ? std::optional<std::string_view>(variable) : std::nullopt);
  const char* no_color = std::getenv("NO_COLOR");
  config.color = no_color == nullptr || *no_color == '\0';
  config.file = log_path;
  // When the logger cannot start with the file, a second try keeps the console.
  if (!log::init(config)) {
    config.file.reset();
    (void)log::init(config);
  }
}

}  // namespace kavri::desktop_shell
