/*
 * Serves embedded files from a path-sorted table by decompressing their Brotli streams. The
 * constructor works out the span that the stored bytes cover and chooses the files to keep; after
 * that the table, the span and the slot list stay fixed, and a lookup changes only a slot's
 * contents, under that slot's once_flag. Every other file is decoded anew on each request.
 */
#include "kavri/desktop/context/ui_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "kavri/support/memory.hpp"

namespace kavri::desktop {

std::optional<std::string> decompress_ui_asset(const UiAssetFile& file) {
  std::string out(file.size, '\0');
  // In and out: the buffer's capacity going in, the bytes written coming out. A stream shorter
  // than `size` decodes without an error, so the count is compared too.
  std::size_t decoded = out.size();
  // One shot into a buffer of the known size; a stream that needs more is corrupt.
  if (BrotliDecoderDecompress(file.stored.size(), file.stored.data(), &decoded,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != file.size)
    return std::nullopt;
  return out;
}

UiAssets::UiAssets(UiAssetTable table) : table_(table) {
  const std::uint8_t* first = nullptr;
  const std::uint8_t* last = nullptr;
  for (const auto& file : table_.files) {
    // An empty span may carry a null pointer, which would pull `first` down to null.
    if (file.stored.empty()) continue;
    if (!first || file.stored.data() < first) first = file.stored.data();
    if (!last || file.stored.data() + file.stored.size() > last) last = file.stored.data() + file.stored.size();
  }
  if (first) stored_ = {first, static_cast<std::size_t>(last - first)};
  release_stored_ = support::in_read_only_file_mapping(stored_);
  // The start-up path: the entry page and the largest script modules.
  std::vector<const UiAssetFile*> keep;
  for (const auto& file : table_.files)
    if (file.script_module) keep.push_back(&file);
  // Sorts pointers only; the table itself must stay in path order for the binary search in `find`.
  std::sort(keep.begin(), keep.end(), [](const UiAssetFile* a, const UiAssetFile* b) { return a->size > b->size; });
  if (keep.size() > kCachedModules) keep.resize(kCachedModules);
  // Added after the cut, so the page never competes with the modules: at most 3 + 1 = 4 slots.
  if (const UiAssetFile* entry = find("/index.html")) keep.insert(keep.begin(), entry);
  cached_count_ = keep.size();
  // A once_flag can be neither copied nor moved, so the slots sit in an array of fixed length.
  cached_ = std::make_unique<Cached[]>(cached_count_);
  for (std::size_t i = 0; i < cached_count_; ++i) cached_[i].file = keep[i];
}

const UiAssetFile* UiAssets::find(std::string_view path) const {
  auto it = std::lower_bound(table_.files.begin(), table_.files.end(), path,
                             [](const UiAssetFile& f, std::string_view p) { return f.path < p; });
  // lower_bound gives the next greater path, or the end, when `path` is missing, hence the
  // comparison.
  return it != table_.files.end() && it->path == path ? &*it : nullptr;
}

std::optional<UiAsset> UiAssets::get(std::string_view path) const {
  const UiAssetFile* file = find(path);
  if (!file) return std::nullopt;
  for (std::size_t i = 0; i < cached_count_; ++i) {
    Cached& slot = cached_[i];
    if (slot.file != file) continue;
    // Simultaneous first readers wait here for one decompression. A corrupt stream uses up the
    // flag as well: the slot stays empty and later calls answer nothing without decoding again.
    std::call_once(slot.once, [&] {
      if (auto asset = decompressed(*file)) slot.bytes = std::move(asset->bytes);
    });
    if (!slot.bytes) return std::nullopt;
    return UiAsset{slot.bytes, file->mime};
  }
  return decompressed(*file);
}

std::optional<UiAsset> UiAssets::decompressed(const UiAssetFile& file) const {
  auto bytes = decompress_ui_asset(file);
  // Also the neighbours' pages that reading this one brought in.
  if (release_stored_) support::release_mapped_pages(stored_);
  if (!bytes) return std::nullopt;
  return UiAsset{std::make_shared<const std::string>(std::move(*bytes)), file.mime};
}

std::vector<std::string_view> UiAssets::csp_hashes(std::string_view page) const {
  std::vector<std::string_view> out(table_.script_hashes.begin(), table_.script_hashes.end());
  for (const auto& entry : table_.page_hashes)
    if (entry.page == page) out.insert(out.end(), entry.hashes.begin(), entry.hashes.end());
  return out;
}

}  // namespace kavri::desktop
