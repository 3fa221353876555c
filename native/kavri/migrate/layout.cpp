/*
 * Builds the paths of the earlier install and answers questions about what lies at them. The
 * probes turn errors of the file system into false, so a caller cannot tell a missing path from an
 * unreadable one. The two readers, list_dir_names and read_whole_file, return an IoError with the
 * system's code instead, and is_not_found picks out the missing case. Text meant for people or for
 * lists of names goes through lossy_utf8, so it is valid UTF-8 and cannot always be turned back
 * into a path.
 */
#include "kavri/migrate/layout.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace kavri::migrate {

fs::path legacy_systemd_unit_path(const fs::path& home) {
  return home / ".config" / "systemd" / "user" / "kavricode.service";
}
fs::path legacy_userdata_dir(const fs::path& root) { return root / "userdata"; }
fs::path legacy_state_db_path(const fs::path& root) { return root / "userdata" / "state.sqlite"; }
fs::path legacy_server_runtime_path(const fs::path& root) { return root / "userdata" / "server-runtime.json"; }
fs::path legacy_bin_dir(const fs::path& root) { return root / "bin"; }
fs::path legacy_runtime_dir(const fs::path& root) { return root / "runtime"; }

// Status follows links, so a link to a file is judged by its target and a dangling link gives
// false. Whatever exists and is not a directory passes, a socket or FIFO included.
bool is_regular_file_at(const fs::path& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  return !ec && st.type() != fs::file_type::directory && st.type() != fs::file_type::not_found &&
         st.type() != fs::file_type::symlink;
}

bool exists_at(const fs::path& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

bool is_real_directory(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link to a directory gives false here, while
  // exists_at would accept it.
  auto st = fs::symlink_status(path, ec);
  return !ec && st.type() == fs::file_type::directory;
}

bool legacy_runtime_present(const fs::path& root) {
  auto runtime = legacy_runtime_dir(root);
  if (is_regular_file_at(runtime / "service-launcher.mjs")) return true;
  return exists_at(runtime / "node");
}

std::optional<fs::path> legacy_home_dir() {
  if (const char* home = std::getenv("HOME")) return fs::path(home);
  if (const char* profile = std::getenv("USERPROFILE")) return fs::path(profile);
  return std::nullopt;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC3 has the top bits 110 and starts two bytes. A stray
    // continuation byte such as 0x82 matches no pattern and gets length 0, which marks it as
    // faulty.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2,
      // 3 and 4. C3 A9 becomes (3 << 6) | 0x29 = 0xE9.
      char32_t cp = c & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
      ok = cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) &&
           cp >= (len == 2 ? 0x80u : len == 3 ? 0x800u : 0x10000u);
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // One replacement per faulty byte, then decoding resumes at the very next byte so that valid
      // text after it is kept. The cut-off sequence E2 82 therefore yields two U+FFFD.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string display_path(const fs::path& path) { return lossy_utf8(path.native()); }

IoResult<std::vector<std::string>> list_dir_names(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return std::vector<std::string>{};
    return std::unexpected(IoError{ec, {}});
  }
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(lossy_utf8(it->path().filename().native()));
  }
  // Directory order is unspecified; sorting makes the result repeatable. The comparison is on the
  // converted names.
  std::stable_sort(names.begin(), names.end());
  return names;
}

IoResult<std::string> read_whole_file(const fs::path& path) {
  // Opening a directory read-only succeeds on Linux; the failure shows up only at the first read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IoError{std::error_code(errno, std::generic_category()), {}});
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      int err = errno;  // EISDIR for a directory in a file's place
      ::close(fd);
      return std::unexpected(IoError{std::error_code(err, std::generic_category()), {}});
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool is_not_found(const IoError& error) { return error.code == std::errc::no_such_file_or_directory; }

}  // namespace kavri::migrate
