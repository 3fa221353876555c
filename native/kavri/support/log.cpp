/*
 * Turns log calls into lines on stderr, in a file or in a test's Capture, as a filter decides. The
 * state is one process-wide atomic pointer to a Setup that is not changed once published: init and
 * Capture build a new Setup and swap it in, while writers work on the snapshot they loaded and
 * keep it alive through its shared_ptr. If nothing was installed before the first use, a console
 * setup is made from the environment. A record passes the filter, is rendered by format_record and
 * goes to spdlog, which adds time and level; while a Capture is installed it receives the records
 * instead of the logger.
 */
#include "kavri/support/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace kavri::support::log {

// Shared by the Capture and the Setup that points to it, so a write still holding an older Setup
// can append after the Capture is gone. The filter is set before publication and read without the
// lock; the mutex guards lines.
struct Capture::State {
  Filter filter;
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

namespace {

// What write() uses; replaced whole, never changed in place.
struct Setup {
  Filter filter;
  std::shared_ptr<spdlog::logger> logger;  // null when nothing is written out
  // When set, it takes over completely: its own filter decides and the logger is bypassed.
  std::shared_ptr<Capture::State> capture;
};

// Never destroyed: work left on the blocking pool at exit still logs during static destruction.
std::atomic<std::shared_ptr<const Setup>>& current_setup() {
  // Initialisation of a local static is thread-safe, so threads may race to log first. The pointer
  // starts out null, which setup() reads as "not configured yet".
  static auto* current = new std::atomic<std::shared_ptr<const Setup>>();
  return *current;
}

// Names are padded to five characters so that messages line up in the output; write() trims the
// padding off for captured lines.
std::string_view upper_name(Level level) {
  switch (level) {
    case Level::trace: return "TRACE";
    case Level::debug: return "DEBUG";
    case Level::info: return " INFO";
    case Level::warn: return " WARN";
    case Level::error: return "ERROR";
    case Level::off: break;
  }
  return "  OFF";
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
    case Level::off: break;
  }
  return spdlog::level::off;
}

Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return Level::trace;
    case spdlog::level::debug: return Level::debug;
    case spdlog::level::info: return Level::info;
    case spdlog::level::warn: return Level::warn;
    default: return Level::error;
  }
}

// %* prints our level names ("WARN" rather than spdlog's "warning").
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string_view name = upper_name(from_spdlog(msg.level));
    dest.append(name.data(), name.data() + name.size());
  }
  // spdlog copies a formatter when several sinks need one, and the copy has to carry this flag
  // along.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // The flag must be added before set_pattern, which compiles the pattern and looks the flag up.
  // The Z is literal text and is right because the formatter was made with UTC time. %^ and %$
  // limit the colour to the level name.
  f->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %v");
  return f;
}

// Works on a fresh Setup and publishes nothing, so a failure leaves the current one in force. With
// neither console nor file the logger stays null and records are dropped.
Result<std::shared_ptr<const Setup>> build(const Config& config) {
  auto setup = std::make_shared<Setup>();
  setup->filter = config.filter;
  std::vector<spdlog::sink_ptr> sinks;
  try {
    if (config.console) {
      const bool color = config.color && ::isatty(STDERR_FILENO) == 1;
      sinks.push_back(std::make_shared<spdlog::sinks::stderr_color_sink_mt>(
          color ? spdlog::color_mode::always : spdlog::color_mode::never));
    }
    if (config.file) {
      // The error code is not examined: if the folder cannot be made, the file sink fails to open
      // its file and the catch below reports that.
      std::error_code ec;
      if (config.file->has_parent_path()) std::filesystem::create_directories(config.file->parent_path(), ec);
      // Log lines can name paths and settings of the owner: the file is the owner's alone, like the rest of
      // the state folder (an older file keeps its lines but loses any wider access).
      if (const int fd = ::open(config.file->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600); fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
      }
      // Comes after the block above, so that the sink finds a file that already has its narrow
      // mode instead of creating one with default access.
      sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(config.file->string(), /*truncate=*/false));
    }
  } catch (const spdlog::spdlog_ex& e) {
    return fail(std::string("could not open log file: ") + e.what());
  }
  if (!sinks.empty()) {
    auto logger = std::make_shared<spdlog::logger>("kavri", sinks.begin(), sinks.end());
    logger->set_formatter(make_formatter());
    logger->set_level(spdlog::level::trace);  // the filter decides before records get here
    // Every record is flushed as it is written, so lines already logged do not sit in the
    // process's buffer if it crashes.
    logger->flush_on(spdlog::level::trace);
    setup->logger = std::move(logger);
  }
  return setup;
}

std::shared_ptr<const Setup> setup() {
  auto s = current_setup().load(std::memory_order_acquire);
  if (s) return s;
  Config config = config_from_env();
  auto built = build(config);  // console only: cannot fail
  // Null is the expected value, so the exchange succeeds just while nothing is installed. If
  // another thread or init() came first, its Setup stays and the one built here is dropped.
  std::shared_ptr<const Setup> expected;
  current_setup().compare_exchange_strong(expected, *built);
  // Loads again instead of returning the local one, so that the threads in such a race use the
  // Setup that won.
  return current_setup().load(std::memory_order_acquire);
}

bool needs_quotes(std::string_view v) {
  if (v.empty()) return true;
  for (const char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '=' || c == '\\') return true;
  }
  return false;
}

// A newline in a value comes out as \n and does not split the record. Blanks and '=' force the
// quotes but pass through unchanged inside them.
void append_value(std::string& out, std::string_view v) {
  if (!needs_quotes(v)) {
    out += v;
    return;
  }
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Writes two hex digits, high half first: 0x01 becomes \x01 and 0x7F becomes \x7f.
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

// The key is kept as a view, so its text must outlive the field. to_chars gives the shortest text
// that reads back as the same double, 0.5 rather than 0.500000; that is at most 24 characters, so
// the buffer is large enough and the error code needs no check.
Field::Field(std::string_view k, double v) : key(k) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  value.assign(buf, r.ptr);
}

// parse_level compares against these names, so changing one also changes what KAVRI_LOG accepts.
std::string_view level_name(Level level) {
  switch (level) {
    case Level::trace: return "trace";
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warn: return "warn";
    case Level::error: return "error";
    case Level::off: break;
  }
  return "off";
}

// The whole text has to match and blanks are not trimmed here; Filter::parse does that before
// calling.
std::optional<Level> parse_level(std::string_view text) {
  std::string lower;
  for (const char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "warning") return Level::warn;
  for (const Level l : {Level::trace, Level::debug, Level::info, Level::warn, Level::error, Level::off}) {
    if (lower == level_name(l)) return l;
  }
  return std::nullopt;
}

Result<Filter> Filter::parse(std::string_view spec) {
  Filter filter;
  while (!spec.empty()) {
    const std::size_t comma = spec.find(',');
    const std::string_view part = trim_ascii(spec.substr(0, comma));
    // The test for npos is needed: npos + 1 wraps to 0, and substr(0) would return the same text
    // again without end.
    spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      // A bare word that is not a level is taken as a target, so "loud" alone is accepted while
      // "a=loud" is an error.
      if (auto level = parse_level(part)) {
        filter.default_level_ = *level;
      } else {
        filter.directives_.push_back({std::string(part), Level::trace});  // a bare target shows everything
      }
      continue;
    }
    const std::string_view target = trim_ascii(part.substr(0, eq));
    const auto level = parse_level(trim_ascii(part.substr(eq + 1)));
    if (target.empty() || !level) return fail("invalid log filter directive \"" + std::string(part) + "\"");
    filter.directives_.push_back({std::string(target), *level});
  }
  // Longest first; for equal targets the later directive wins, as it is written last.
  std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  // The sort compares lengths alone, so equal targets may have others between them and all later
  // entries are scanned. For "a=info,a=off" the first entry takes over "off". The second stays in
  // the list but is not reached, as level_for stops at the first match.
  for (std::size_t i = 0; i < filter.directives_.size(); ++i) {
    for (std::size_t j = i + 1; j < filter.directives_.size(); ++j) {
      if (filter.directives_[j].target == filter.directives_[i].target) {
        filter.directives_[i].level = filter.directives_[j].level;
      }
    }
  }
  return filter;
}

Level Filter::level_for(std::string_view target) const {
  for (const auto& d : directives_) {
    // The target must be equal or continue with "::", so a directive for "kavri_server::ws" covers
    // "kavri_server::ws::frames" but not "kavri_server::wsx". The first hit is the longest because
    // of the sort in parse().
    if (target.starts_with(d.target) &&
        (target.size() == d.target.size() || target.substr(d.target.size()).starts_with("::"))) {
      return d.level;
    }
  }
  return default_level_;
}

Config config_from_env() {
  Config config;
  if (const char* spec = std::getenv("KAVRI_LOG")) {
    // An unreadable spec silently leaves the default filter here, as logging may not be set up
    // yet; init_from_env parses it again to report it.
    if (auto filter = Filter::parse(spec)) config.filter = std::move(*filter);
  }
  const char* no_color = std::getenv("NO_COLOR");
  config.color = no_color == nullptr || *no_color == '\0';
  return config;
}

// Stores the new Setup after it was built in full. The release store pairs with the acquire load
// in setup(), so readers see a complete object. The new Setup has no capture, so calling this
// while a Capture is alive ends its recording.
Result<void> init(const Config& config) {
  auto built = build(config);
  if (!built) return std::unexpected(std::move(built.error()));
  current_setup().store(std::move(*built), std::memory_order_release);
  return {};
}

Result<void> init_from_env(std::optional<std::filesystem::path> file) {
  Config config = config_from_env();
  config.file = std::move(file);
  if (auto r = init(config); !r) return r;
  if (const char* spec = std::getenv("KAVRI_LOG")) {
    // Runs after init so that the warning reaches the new console and file. It passes the filter,
    // since an unreadable spec left the default "info" in place.
    if (auto filter = Filter::parse(spec); !filter) {
      warn("kavri::log", "ignoring log filter from KAVRI_LOG", {{"error", filter.error()}});
    }
  }
  return {};
}

// Makes the same decision as write(), so callers can skip building costly fields for a record that
// would be dropped.
bool enabled(Level level, std::string_view target) {
  const auto s = setup();
  if (s->capture) return s->capture->filter.enabled(level, target);
  return s->logger && s->filter.enabled(level, target);
}

std::string format_record(std::string_view target, std::string_view message, Fields fields) {
  std::string out;
  // The 2 is for ": " and 16 per field is an estimate; a longer record just makes the string grow.
  out.reserve(target.size() + message.size() + 2 + fields.size() * 16);
  out += target;
  out += ": ";
  out += message;
  for (const Field& f : fields) {
    out += ' ';
    out += f.key;
    out += '=';
    append_value(out, f.value);
  }
  return out;
}

void write(Level level, std::string_view target, std::string_view message, Fields fields) {
  if (level == Level::off) return;
  const auto s = setup();
  if (s->capture) {
    if (!s->capture->filter.enabled(level, target)) return;
    std::string line(trim_ascii(upper_name(level)));
    line += ' ';
    line += format_record(target, message, fields);
    // The line is already formatted, so the lock covers no more than the append.
    std::lock_guard lock(s->capture->mutex);
    s->capture->lines.push_back(std::move(line));
    return;
  }
  if (!s->logger || !s->filter.enabled(level, target)) return;
  const std::string text = format_record(target, message, fields);
  // Passed as a string view, the text is logged as it is and not read as a format string, so
  // braces in a message stay literal.
  s->logger->log(to_spdlog(level), spdlog::string_view_t(text.data(), text.size()));
}

void flush() {
  if (const auto s = setup(); s->logger) s->logger->flush();
}

// Copies the current Setup and changes just the capture, so the logger and its filter are still
// there when the Capture ends.
Capture::Capture(Filter filter) : state_(std::make_shared<State>()) {
  state_->filter = std::move(filter);
  auto s = std::make_shared<Setup>(*setup());
  s->capture = state_;
  current_setup().store(std::move(s), std::memory_order_release);
}

// Clears the capture rather than bringing back an earlier one, so two Captures should not overlap.
Capture::~Capture() {
  auto s = std::make_shared<Setup>(*setup());
  s->capture.reset();
  current_setup().store(std::move(s), std::memory_order_release);
}

// Returns a copy made under the lock, so the caller can go through it while other threads keep
// logging.
std::vector<std::string> Capture::lines() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

}  // namespace kavri::support::log
