// A temporary state directory and home for the account pool's tests: `places()` points the link file at
// them, and the tool's `~/.qlix/state.json` is written as a fixture.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "kavri/server/qlix/link_file.hpp"

namespace kavri::server::qlix::testing {

// Each instance owns one uniquely named directory tree: the constructor creates it and the
// destructor deletes it with its contents, so files written through the helpers live exactly as
// long as the fixture.
class QlixPlacesFixture {
 public:
  explicit QlixPlacesFixture(std::string default_server = "https://pool.test") : default_server_(std::move(default_server)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavri-qlix-XXXXXX").string();
    // mkdtemp fills in the six X's in place, so it needs a writable buffer, and `pattern` holds
    // the real name only after this call.
    if (!::mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    std::filesystem::create_directories(state_dir());
    std::filesystem::create_directories(home());
  }
  ~QlixPlacesFixture() {
    // With an error code remove_all reports a file system failure instead of throwing, and a throw
    // from a destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // A copy would share `root_`, and the first of the two destroyed would delete the directory
  // under the other.
  QlixPlacesFixture(const QlixPlacesFixture&) = delete;
  QlixPlacesFixture& operator=(const QlixPlacesFixture&) = delete;

  std::filesystem::path state_dir() const { return root_ / "state"; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path link_file() const { return state_dir() / "qlix.json"; }

  // With the state directory known (`state_known` false: before the server state is built).
  QlixPlaces places(bool state_known = true) const {
    QlixPlaces p;
    if (state_known) p.state_dir = state_dir();
    p.home = home();
    p.default_server = default_server_;
    return p;
  }

  static void write(const std::filesystem::path& path, std::string_view text) {
    // Needed for `.qlix`, since the constructor creates only the home directory itself.
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the caller goes on.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  void write_cli_state(std::string_view json) const { write(home() / ".qlix" / "state.json", json); }
  void write_link_file(std::string_view text) const { write(link_file(), text); }

  // A file that can't be opened reads as empty text, the same as an empty file.
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string link_text() const { return read(link_file()); }
  unsigned link_mode() const {
    struct stat st {};
    // 0 stands for a failed stat; otherwise only the permission bits are kept, so a regular file's
    // 0100600 becomes 0600.
    if (::stat(link_file().c_str(), &st) != 0) return 0;
    return st.st_mode & 0777u;
  }

 private:
  std::filesystem::path root_;
  std::string default_server_;
};

}  // namespace kavri::server::qlix::testing
