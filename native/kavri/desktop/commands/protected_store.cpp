// The protected form of the credential stores and the atomic file replacement of the desktop's stores.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "kavri/desktop/commands/desktop_commands.hpp"

namespace kavri::desktop {

namespace {

namespace fs = std::filesystem;

// Eight bytes no JSON or token text starts with.
constexpr std::string_view kMagic{"\x89KVDP1\r\n", 8};
// GCM's default nonce length in OpenSSL, which is why no call below sets a length.
constexpr std::size_t kNonce = 12;
// Full-length GCM tag, stored after the ciphertext.
constexpr std::size_t kTag = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

auto bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Loops because write may take only part of the data, and retries when a signal interrupts it. On
// failure, part of the data may already be in the file, so callers discard the file.
support::Result<void> write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return support::fail(std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

// Layout of the result: magic, nonce, ciphertext, tag. GCM ciphertext is as long as the text, so 5
// bytes of text give 8 + 12 + 5 + 16 = 41 bytes, with the ciphertext at offset 20 and the tag at
// 25. The cipher reads 32 bytes from the key.
support::Result<std::string> protect_text(const KeySource::Key& key, std::string_view text) {
  std::string out(kMagic);
  out.resize(kMagic.size() + kNonce + text.size() + kTag);
  auto* nonce = reinterpret_cast<unsigned char*>(out.data() + kMagic.size());
  // Each call needs a new nonce: repeating one under the same key breaks both the secrecy and the
  // integrity of GCM. So a failure here ends the call.
  if (RAND_bytes(nonce, kNonce) != 1) return support::fail("no random bytes for the nonce");
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  auto* cipher = reinterpret_cast<unsigned char*>(out.data() + kMagic.size() + kNonce);
  int len = 0;
  int tail = 0;
  // The null output in the first update feeds the magic in as authenticated data: it is covered by
  // the tag but not encrypted. unprotect_text must feed in the same bytes or its tag check fails.
  // The tag can be fetched only after the final step.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(kMagic), static_cast<int>(kMagic.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), cipher, &len, bytes(text), static_cast<int>(text.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), cipher + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, cipher + text.size()) != 1)
    return support::fail("encryption failed");
  return out;
}

// Looks only at the prefix, so true doesn't mean the data is complete or can be decrypted.
bool is_protected(std::string_view data) { return data.starts_with(kMagic); }

std::optional<std::string> unprotect_text(const KeySource::Key& key, std::string_view data) {
  // The shortest valid form is 8 + 12 + 16 = 36 bytes, which is empty text. Checking this first
  // keeps the length subtraction below from wrapping around.
  if (!is_protected(data) || data.size() < kMagic.size() + kNonce + kTag) return std::nullopt;
  const auto nonce = data.substr(kMagic.size(), kNonce);
  const auto cipher = data.substr(kMagic.size() + kNonce, data.size() - kMagic.size() - kNonce - kTag);
  // Copied because OpenSSL takes the tag through a non-const pointer.
  std::string tag(data.substr(data.size() - kTag));
  std::string out(cipher.size(), '\0');
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  int tail = 0;
  // The update already writes plaintext to out, but only the final step verifies the tag, so the
  // tag must be set before it. With a wrong key or a changed byte the final step fails and out is
  // dropped.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(kMagic), static_cast<int>(kMagic.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, bytes(cipher),
                        static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) != 1)
    return std::nullopt;
  return out;
}

// Reads the key file, or creates it on first use. Only a missing file leads to a new key; any
// other open error is returned, since a replacement key could not decrypt what was stored before.
support::Result<KeySource::Key> FileKeySource::key() {
  const fs::path dir = fs::path(dir_) / "secrets";
  const fs::path path = dir / "desktop-data.key";
  std::error_code ec;
  fs::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
  Key key{};
  // O_NOFOLLOW makes a symbolic link at this name an error other than ENOENT, so it is neither
  // followed nor treated as first use.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    // First use: a new key, written to a private temporary file and linked in place without replacing a
    // key another process made meanwhile.
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return support::fail("no random bytes for the key");
    const fs::path temp = dir / ("desktop-data.key." + std::to_string(::getpid()));
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) return support::fail(path.string() + ": " + std::strerror(errno));
    auto written = write_all(out, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    const bool synced = written && ::fsync(out) == 0;
    ::close(out);
    // link fails with EEXIST when the name is taken, where rename would replace it. Syncing first
    // means the final name never refers to a half-written key.
    const bool linked = synced && ::link(temp.c_str(), path.c_str()) == 0;
    // Saved now because unlink may change errno.
    const int link_error = errno;
    ::unlink(temp.c_str());
    if (linked) return key;
    if (!synced || link_error != EEXIST) return support::fail(path.string() + ": " + std::strerror(link_error));
    // Another process linked its key first, so that one is read and the key generated here is
    // dropped.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0) return support::fail(path.string() + ": " + std::strerror(errno));
  ssize_t n = 0;
  do n = ::read(fd, key.data(), key.size());
  while (n < 0 && errno == EINTR);
  // Tries to read one byte past the key, so a file that is too long is rejected just like one that
  // is too short.
  unsigned char extra = 0;
  const bool longer = ::read(fd, &extra, 1) > 0;
  ::close(fd);
  if (n != static_cast<ssize_t>(key.size()) || longer) return support::fail(path.string() + ": not a data key");
  return key;
}

// Writes a sibling temporary file, syncs it and renames it over the target, so readers see the old
// or the new content, never a mixture. On failure the target keeps its old content.
support::Result<void> replace_file(const std::string& dir, std::string_view name, std::string_view data) {
  const fs::path target = fs::path(dir) / name;
  fs::path temp = target;
  // Stays in the same directory because rename can't cross file systems; "a.json" is written as
  // "a.tmp".
  temp.replace_extension("tmp");
  const auto os_error = [&target](int error) { return support::fail(target.string() + ": " + std::strerror(error)); };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return os_error(errno);
  auto written = write_all(fd, data);
  // Takes errno before close can change it, and skips the sync when the write already failed.
  const int sync_error = written && ::fsync(fd) != 0 ? errno : 0;
  ::close(fd);
  if (!written || sync_error != 0) {
    ::unlink(temp.c_str());
    if (!written) return support::fail(target.string() + ": " + written.error().message());
    return os_error(sync_error);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int rename_error = errno;
    ::unlink(temp.c_str());
    return os_error(rename_error);
  }
  return {};
}

}  // namespace kavri::desktop
