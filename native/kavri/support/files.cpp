/*
 * Wraps POSIX file calls so that a failed one becomes an Error naming the action, the path and the
 * system's reason. An atomic write goes through a temporary beside the target: write_temp fills
 * and syncs it, a rename puts it in place, and fsync_directory makes the new name durable. The
 * order matters, since a rename made before the data is synced could leave an empty or partial
 * target after a crash.
 */
#include "kavri/support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "kavri/support/fd.hpp"

namespace kavri::support {
namespace {

namespace fs = std::filesystem;

// The error number is an argument because a cleanup call may change errno before the message is
// built.
std::unexpected<Error> os_fail(std::string_view what, const fs::path& path, int err) {
  return fail(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

Result<void> write_all(int fd, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    // write may take fewer bytes than asked: with 10 left and 4 taken, the next turn offers the
    // remaining 6.
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_fail("could not write", path, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> fsync_directory(const fs::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return os_fail("could not open folder", dir, errno);
  // Some file systems cannot sync a folder and answer EINVAL, which is not counted as a failure.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return os_fail("could not sync folder", dir, errno);
  return {};
}

Result<void> write_temp(const fs::path& temp, std::string_view contents, FileAccess access) {
  // A temporary left by an earlier crash may have any mode; start from a new file so the mode is ours.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return os_fail("could not remove", temp, errno);
  const mode_t mode = access == FileAccess::secret ? 0600 : 0666;
  // open applies the mode only to a file it creates, so O_EXCL makes it fail rather than reuse
  // one.
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (fd.get() < 0) return os_fail("could not create", temp, errno);
  if (auto r = write_all(fd.get(), contents, temp); !r) return r;
  if (::fsync(fd.get()) != 0) return os_fail("could not sync", temp, errno);
  // Closed by hand because the destructor drops close's result, and a late write error must stop
  // the rename.
  if (fd.close() != 0) return os_fail("could not close", temp, errno);
  return {};
}

}  // namespace

TempName TempName::replace_extension(std::string extension) { return {Kind::replace_extension, std::move(extension)}; }
TempName TempName::append(std::string suffix) { return {Kind::append, std::move(suffix)}; }

fs::path TempName::for_target(const fs::path& target) const {
  fs::path temp = target;
  if (kind_ == Kind::append) {
    temp += text_;
  } else {
    temp.replace_extension(text_);
  }
  return temp;
}

Result<void> write_file_atomically(const fs::path& target, std::string_view contents, const TempName& temp_name,
                                   FileAccess access) {
  const fs::path temp = temp_name.for_target(target);
  if (auto r = write_temp(temp, contents, access); !r) {
    ::unlink(temp.c_str());
    return r;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // Kept before the cleanup, as unlink may overwrite errno.
    const int err = errno;
    ::unlink(temp.c_str());
    return os_fail("could not replace", target, err);
  }
  fs::path dir = target.parent_path();
  // A bare name such as "state.json" has an empty parent, which open would reject.
  if (dir.empty()) dir = ".";
  return fsync_directory(dir);
}

Result<void> create_private_directory(const fs::path& given) {
  const fs::path dir = given.has_filename() ? given : given.parent_path();  // "state/" is "state"
  std::error_code ec;
  // For "a/b/state" this makes "a/b"; a bare "state" has no parent to make.
  if (const fs::path parent = dir.parent_path(); !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return fail("could not create folder " + parent.string() + ": " + ec.message());
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    if (errno != EEXIST) return os_fail("could not create folder", dir, errno);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return os_fail("could not inspect", dir, errno);
    // lstat does not follow links, so a symbolic link to a folder is refused as well.
    if (!S_ISDIR(st.st_mode)) return fail(dir.string() + " exists and is not a folder");
  }
  // mkdir's mode is narrowed by the umask, and an existing folder may be wider: set it exactly.
  if (::chmod(dir.c_str(), 0700) != 0) return os_fail("could not restrict folder", dir, errno);
  return {};
}

Result<fs::path> set_aside_unreadable(const fs::path& path) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const std::string stamp = ".unreadable-" + std::to_string(ms.count());
  fs::path aside = path;
  aside += stamp;
  std::error_code ec;
  // Never replace an earlier copy kept aside in the same millisecond.
  for (int n = 1; fs::symlink_status(aside, ec).type() != fs::file_type::not_found && n < 1000; ++n) {
    // Built again from the original path, so the second try ends in "-2" and not "-1-2".
    aside = path;
    aside += stamp + "-" + std::to_string(n);
  }
  if (::rename(path.c_str(), aside.c_str()) != 0) return os_fail("could not move aside", path, errno);
  return aside;
}

Result<std::string> read_file(const fs::path& path, std::size_t max_bytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_fail("could not open", path, errno);
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_fail("could not read", path, errno);
    }
    if (n == 0) break;
    // The size never passes max_bytes, so the subtraction cannot wrap, and comparing this way
    // avoids an overflowing sum when the limit is SIZE_MAX.
    if (static_cast<std::size_t>(n) > max_bytes - out.size())
      return fail(path.string() + " is larger than " + std::to_string(max_bytes) + " bytes");
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace kavri::support
