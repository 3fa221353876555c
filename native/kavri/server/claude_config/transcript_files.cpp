/*
 * Opens one stored session file by stepping from directory descriptor to directory descriptor,
 * then cuts what it reads into lines for a callback. The opener gives out an owned descriptor only
 * after its name, link and file type checks have passed. The reader takes a bare descriptor and
 * leaves closing it to the caller. Failures come back through std::expected, as an errno number
 * from the opener and as text from the reader.
 */
#include "kavri/server/claude_config/transcript_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

namespace kavri::server::claude_config {

namespace {

// Accepts a single path component. With "/" and ".." refused, openat cannot leave the directory it
// is given; a NUL would end c_str() early, so "a\0b" would open "a".
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::expected<support::Fd, int> open_transcript(const std::filesystem::path& projects_dir, std::string_view folder,
                                                std::string_view name) {
  if (!plain_name(folder) || !plain_name(name)) return std::unexpected(EINVAL);
  support::Fd projects(::open(projects_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (projects.get() < 0) return std::unexpected(errno);
  const std::string folder_name(folder);
  // O_NOFOLLOW covers only the last component of a path, so folder and file are opened in two
  // steps, each relative to the descriptor before it.
  support::Fd dir(::openat(projects.get(), folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(errno);
  const std::string file_name(name);
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before the type check below could
  // refuse it.
  support::Fd file(::openat(dir.get(), file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(errno);
  struct stat info {};
  // The type is asked of the open descriptor, not of the path, so the answer is about the very
  // file that is returned.
  if (::fstat(file.get(), &info) != 0) return std::unexpected(errno);
  if (!S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
  return file;
}

std::expected<void, std::string> read_transcript_lines(int fd, const TranscriptReadLimits& limits,
                                                       const std::function<bool(std::string_view line)>& on_line) {
  std::array<char, 1 << 16> buffer{};
  std::string line;
  bool skipping = false;  // inside a line past the limit
  std::uint64_t total = 0;
  auto hand_over = [&]() {
    std::string_view text = line;
    if (text.ends_with('\r')) text.remove_suffix(1);
    return on_line(text);
  };
  while (total < limits.file_bytes) {
    // The request shrinks to what the file limit leaves: with 100,000 bytes allowed and a full
    // first read of 65,536, the second asks for 34,464.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limits.file_bytes - total));
    const ssize_t n = ::read(fd, buffer.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::generic_category().message(errno));
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const std::size_t end = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, end);
      if (!skipping) {
        // Tested before the append, so `line` never grows past the limit, however many chunks a
        // line spans.
        if (line.size() + piece.size() > limits.line_bytes) {
          skipping = true;
          line.clear();
          line.shrink_to_fit();
        } else {
          line.append(piece);
        }
      }
      if (end == std::string_view::npos) break;
      chunk.remove_prefix(end + 1);
      // The line feed ends a skipped line as well, so the flag is cleared here and the next line
      // is collected normally.
      const bool skipped = std::exchange(skipping, false);
      if (!skipped && !hand_over()) return {};
      line.clear();
    }
  }
  // An empty remainder is no line: "a\n" gives one call, "a\nb" gives two.
  if (!skipping && !line.empty()) hand_over();
  return {};
}

}  // namespace kavri::server::claude_config
