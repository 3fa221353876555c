// Test side of the release feed: an Ed25519 key pair made at run time (or read from a PEM file), signed
// manifests, and gzip+tar archives built with libarchive.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/host/manifest.hpp"

namespace kavri::host::testing {

// EVP_EncodeBlock writes a terminating zero after the text, hence the extra byte, and returns the
// length without it. A 64-byte signature gives 4 * 22 = 88 characters: 89 bytes are reserved and
// cut back to 88.
inline std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Holds one private key and derives from it both the trust settings and the signed manifests, so
// the two match when they come from the same signer. Their default key ids are equal for the same
// reason; a caller that changes one has to change the other.
class ReleaseSigner {
 public:
  // A fresh key pair.
  ReleaseSigner() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                   &EVP_PKEY_CTX_free);
    // Must start as null, which makes EVP_PKEY_keygen allocate the key. key_ then owns it.
    EVP_PKEY* made = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &made) != 1)
      throw std::runtime_error("ed25519 key generation");
    key_.reset(made);
  }
  // The private key of a PEM file (the fixture key the pinned test program trusts).
  explicit ReleaseSigner(const std::filesystem::path& pem) {
    std::FILE* file = std::fopen(pem.c_str(), "r");
    if (!file) throw std::runtime_error("cannot open " + pem.string());
    key_.reset(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    // Closed before the key is checked, so the file does not stay open when the constructor
    // throws.
    std::fclose(file);
    if (!key_) throw std::runtime_error("cannot read " + pem.string());
  }

  ReleaseTrust trust(std::string key_id = "0123456789abcdef") const {
    // With a null pointer i2d_PUBKEY allocates the buffer itself, so it has to be released with
    // OPENSSL_free once the bytes are copied.
    unsigned char* der = nullptr;
    const int n = i2d_PUBKEY(key_.get(), &der);
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return {base64(bytes), std::move(key_id)};
  }

  // The raw 64-byte signature of `message`.
  std::string sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string out(64, '\0');
    // Goes in as the room available and comes back as the length written, 64 for Ed25519.
    std::size_t length = out.size();
    // No digest is named because Ed25519 does its own hashing. OpenSSL therefore takes the message
    // in a single EVP_DigestSign call, not in pieces.
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
      throw std::runtime_error("ed25519 signing");
    return out;
  }

  // A manifest for `version` whose artifact name and signature are right for `feed`.
  ReleaseManifest manifest(const ReleaseFeed& feed, std::string version, std::string sha256,
                           std::string key_id = "0123456789abcdef") const {
    // The version is copied, not moved, because the artifact name is built from it as well. The
    // signature stays empty here and is filled in last, from the message made of the finished
    // manifest.
    ReleaseManifest m{version, expected_artifact_name(feed, version), std::move(sha256), std::move(key_id), {}};
    m.signature = base64(sign(signed_release_message(m)));
    return m;
  }

 private:
  struct Free {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  std::unique_ptr<EVP_PKEY, Free> key_;
};

// The values are inserted without escaping, so they must not contain quotes or backslashes. Hex
// digests and base64 text never do.
inline std::string manifest_json(const ReleaseManifest& m) {
  return R"({"version":")" + m.version + R"(","artifact":")" + m.artifact + R"(","sha256":")" + m.sha256 +
         R"(","keyId":")" + m.key_id + R"(","signature":")" + m.signature + R"("})";
}

// The defaults describe a regular file that is not executable. A test sets another type to get,
// for example, a symbolic link.
struct ArchiveEntry {
  std::string path;
  std::string content;
  unsigned type = AE_IFREG;
  unsigned mode = 0644;
};

// A gzip-compressed tar archive of `entries`, in order.
inline std::string make_archive(const std::vector<ArchiveEntry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), &archive_write_free);
  archive_write_add_filter_gzip(a.get());
  archive_write_set_format_pax_restricted(a.get());
  // libarchive writes into this fixed buffer and cannot enlarge it, so the size is a generous
  // upper estimate. One entry with 3 bytes of content gives 65536 + 4096 + 6 + 1024 = 70662 bytes.
  std::vector<char> buffer(64 * 1024 + entries.size() * 4096);
  for (const auto& e : entries) buffer.resize(buffer.size() + e.content.size() * 2 + 1024);
  std::size_t used = 0;
  if (archive_write_open_memory(a.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error("archive open");
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_filetype(entry.get(), e.type);
    archive_entry_set_perm(entry.get(), e.mode);
    // Only regular files carry data; a size on another type would announce bytes that are never
    // written.
    archive_entry_set_size(entry.get(), e.type == AE_IFREG ? static_cast<la_int64_t>(e.content.size()) : 0);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry.get(), "elsewhere");
    archive_write_header(a.get(), entry.get());
    if (e.type == AE_IFREG) archive_write_data(a.get(), e.content.data(), e.content.size());
  }
  // Closing flushes the compressor and writes the end of the archive, so `used` is final only
  // after this call.
  if (archive_write_close(a.get()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a.get()));
  return std::string(buffer.data(), used);
}

}  // namespace kavri::host::testing
