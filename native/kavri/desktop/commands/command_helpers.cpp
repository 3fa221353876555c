/*
 * Turns doubtful input into plain values the caller can test: file reading yields nullopt on
 * failure, and the member readers treat a missing key, a wrong type and a parent that is no object
 * alike. The functions share no state and do not call one another. File bytes come back undecoded,
 * so a caller that needs UTF-8 runs the validity check itself.
 */
#include "kavri/desktop/commands/command_helpers.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace kavri::desktop::detail {

using support::Json;
namespace fs = std::filesystem;

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) { ++i; continue; }
    // C0 and C1 could only start overlong forms, and bytes above F4 lie past U+10FFFF, so no
    // branch takes them. `n` counts continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
    else return false;
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses what the lead byte alone lets through: overlong forms (E0 80 80 gives 0) and
    // surrogates (ED A0 80 gives D800).
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// An empty file gives an empty string, not nullopt.
std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

std::string text_member(const Json& element, std::string_view key) {
  if (!element.is_object()) return {};
  auto it = element.find(key);
  return it != element.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool true_member(const Json& element, std::string_view key) {
  if (!element.is_object()) return false;
  auto it = element.find(key);
  return it != element.end() && it->is_boolean() && it->get<bool>();
}

// The pointer leads into `element`, so it is good only while that value lives unchanged.
const Json* array_member(const Json& element, std::string_view key) {
  if (!element.is_object()) return nullptr;
  auto it = element.find(key);
  return it != element.end() && it->is_array() ? &*it : nullptr;
}

std::string iso_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
  return text;
}

}  // namespace kavri::desktop::detail
