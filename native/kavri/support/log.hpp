// Structured logging: a level, a target naming the emitting module ("kavri_server::ws"), a lower-case
// message without a final period, and named fields ("addr", "error", "thread").
//
//   log::info("kavri_server::ws", "listening", {{"addr", addr}, {"port", port}});
//
// Fields must never carry secrets: no tokens, passwords, keys, account sessions or URLs / request targets
// that embed them. There is deliberately no helper that logs a credential; redact before logging.
//
// The filter comes from KAVRI_LOG (default "info"): a level ("debug") or a comma list of directives where a
// bare level sets the default and "target=level" sets a module and everything below it
// ("warn,kavri_server::ws=trace"); the longest matching target wins. NO_COLOR turns colour off. An optional
// file layer appends plain lines to a file (e.g. logs/desktop.log).
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavri/support/error.hpp"

namespace kavri::support::log {

enum class Level : std::uint8_t { trace, debug, info, warn, error, off };

// "trace", "debug", "info", "warn", "error", "off".
std::string_view level_name(Level level);
// Accepts the names above in any case, and "warning".
std::optional<Level> parse_level(std::string_view text);

// One named field; the value is rendered to text when the field is made.
struct Field {
  Field(std::string_view k, std::string_view v) : key(k), value(v) {}
  Field(std::string_view k, const char* v) : key(k), value(v ? v : "") {}
  Field(std::string_view k, const std::string& v) : key(k), value(v) {}
  Field(std::string_view k, std::string&& v) : key(k), value(std::move(v)) {}
  Field(std::string_view k, bool v) : key(k), value(v ? "true" : "false") {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Field(std::string_view k, T v) : key(k), value(std::to_string(v)) {}
  Field(std::string_view k, double v);
  Field(std::string_view k, const Error& e) : key(k), value(e.to_string()) {}
  Field(std::string_view k, const std::filesystem::path& p) : key(k), value(p.string()) {}

  std::string_view key;
  std::string value;
};
using Fields = std::initializer_list<Field>;

// Which levels are shown for which targets.
class Filter {
 public:
  Filter() = default;  // "info"
  // Parses a KAVRI_LOG value; an empty text is "info". Fails naming the first directive it cannot read.
  static Result<Filter> parse(std::string_view spec);
  // The lowest level shown for `target`.
  Level level_for(std::string_view target) const;
  bool enabled(Level level, std::string_view target) const { return level != Level::off && level >= level_for(target); }

 private:
  struct Directive {
    std::string target;
    Level level;
  };
  Level default_level_ = Level::info;
  std::vector<Directive> directives_;  // longest target first
};

struct Config {
  Filter filter;
  bool console = true;  // to stderr
  bool color = true;    // only when stderr is a terminal
  std::optional<std::filesystem::path> file;  // appended to, parent folder created
};

// The configuration the environment asks for: KAVRI_LOG (an unreadable value falls back to "info" and is
// reported by init) and NO_COLOR (any non-empty value).
Config config_from_env();

// Replaces the process-wide logging set-up. Until it is called, logs go to stderr at the filter of
// config_from_env(). Fails (leaving the previous set-up) when the file layer cannot be opened.
Result<void> init(const Config& config);
// config_from_env() plus an optional file layer; reports an unreadable KAVRI_LOG as a warning.
Result<void> init_from_env(std::optional<std::filesystem::path> file = std::nullopt);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message, Fields fields = {});

inline void trace(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::error, target, message, fields);
}

// Flushes the console and the file layer.
void flush();

// The text of one record without time and level: `target: message key=value key="two words"`.
// Values with blanks, quotes, '=' or control characters are quoted and escaped; an empty value is "".
std::string format_record(std::string_view target, std::string_view message, Fields fields);

// For tests: while alive, every record that passes `filter` is kept as "LEVEL target: message k=v" lines
// instead of being written out.
class Capture {
 public:
  explicit Capture(Filter filter = Filter());
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::vector<std::string> lines() const;

  struct State;  // opaque

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kavri::support::log
