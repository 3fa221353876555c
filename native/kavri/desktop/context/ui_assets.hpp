// The web interface's files, embedded in the desktop programs. The build runs the interface build, stores
// every file of its output Brotli-compressed in the program's static data and generates the table
// (`embedded_ui_assets()`, library kavri::desktop_ui_assets: only the desktop programs link it, so the
// headless server's build never runs the interface build).
//
// How the shell serves them: its handler for the application scheme answers "kavri://app/<path>" with
//
//   auto asset = context.assets->get("/" + path);      // "/" -> "/index.html" is the shell's choice
//   if (!asset) 404; else respond(asset->bytes->data(), asset->bytes->size(), asset->mime);
//
// `csp_hashes(page)` gives the 'sha256-...' sources of every script module, in stored order, for a
// Content-Security-Policy the shell may send with a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::desktop {

// One embedded file. `stored` is the Brotli stream (also for files that compress badly).
struct UiAssetFile {
  std::string_view path;  // absolute: "/index.html", "/assets/index-abc.js"
  std::span<const std::uint8_t> stored;
  std::size_t size = 0;   // decompressed
  std::string_view mime;
  bool script_module = false;
};

struct UiPageHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

// Static data only: the table refers to the program's data, it copies nothing.
struct UiAssetTable {
  std::span<const UiAssetFile> files;  // sorted by path, bytes compared as unsigned
  // "'sha256-<base64>'" of each script module's decompressed bytes, one per module of `files`.
  std::span<const std::string_view> script_hashes;
  std::span<const UiPageHashes> page_hashes;  // empty in this application
};

// The table the build generated (defined in kavri::desktop_ui_assets).
UiAssetTable embedded_ui_assets();

struct UiAsset {
  std::shared_ptr<const std::string> bytes;  // decompressed
  std::string_view mime;
};

// The asset provider the context holds. `get` decompresses on each call, except for the entry page and the
// largest script modules (the start-up path), which it keeps once decompressed. The compressed files are read once
// at the start and seldom after: each read gives their pages back (see support::release_mapped_pages), so the
// program does not hold the whole interface twice. Thread-safe.
class UiAssets {
 public:
  explicit UiAssets(UiAssetTable table);

  // The file stored under exactly `path`, decompressed; nothing for an unknown path or a corrupt stream.
  std::optional<UiAsset> get(std::string_view path) const;
  // Every path with its stored bytes.
  std::span<const UiAssetFile> iterate() const { return table_.files; }
  // All script hashes in stored order, then what `page_hashes` holds for `page`.
  std::vector<std::string_view> csp_hashes(std::string_view page) const;
  // Called by the platform once at start; nothing to do.
  void setup() const {}

  const UiAssetTable& table() const { return table_; }
  // How many files `get` keeps decompressed.
  static constexpr std::size_t kCachedModules = 3;

 private:
  const UiAssetFile* find(std::string_view path) const;

  std::optional<UiAsset> decompressed(const UiAssetFile& file) const;

  UiAssetTable table_;
  // Every file's stored bytes, from the first to the end of the last (the build stores them one after another).
  std::span<const std::uint8_t> stored_;
  // The stored bytes are the program's static data, whose pages can be given back (not a table built elsewhere).
  bool release_stored_ = false;
  struct Cached {
    const UiAssetFile* file = nullptr;
    mutable std::once_flag once;
    mutable std::shared_ptr<const std::string> bytes;
  };
  std::unique_ptr<Cached[]> cached_;
  std::size_t cached_count_ = 0;
};

// Decompresses one stored file (its size known); nothing when the stream is corrupt or of another size.
std::optional<std::string> decompress_ui_asset(const UiAssetFile& file);

}  // namespace kavri::desktop
