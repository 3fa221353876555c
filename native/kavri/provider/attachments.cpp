/*
 * Turns an attachment id into an image ready to send, by scanning a directory for a file whose
 * stem equals the id. Both single-image loaders get the MIME type and raw bytes from
 * find_attachment, pass the bytes through encode_base64 and differ only in the wrapping: a data
 * URL or a JSON block. Nothing is cached between calls, so each accepted id lists the directory
 * again.
 */
#include "kavri/provider/attachments.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "kavri/support/process/pipe.hpp"

namespace kavri::provider {

namespace fs = std::filesystem;

namespace {

struct Found {
  std::string mime;
  std::string bytes;
};

// The stem and extension of a file name split at its last dot; a leading dot alone is part of the stem.
std::pair<std::string_view, std::optional<std::string_view>> split_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // "noext" and ".png" have no extension at all, while "a." has an empty one; callers must handle
  // both.
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::optional<Found> find_attachment(const fs::path& directory, std::string_view id) {
  if (id.find('/') != std::string_view::npos || id.find("..") != std::string_view::npos) return std::nullopt;
  std::error_code error;
  fs::directory_iterator it(directory, error);
  if (error) return std::nullopt;
  // Listing order is unspecified, so if "shot.bmp" and "shot.png" both exist, which of them
  // decides the result can vary. Stems need to be unique.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    const auto [stem, extension] = split_name(name);
    // The match is exact and covers the whole stem: "report.tar.png" answers to "report.tar", not
    // to "report".
    if (!support::process::is_valid_utf8(stem) || stem != id) continue;
    auto mime = image_mime_type_for_path(path);
    if (!mime) return std::nullopt;  // the first entry with the stem decides
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // An empty file gives empty bytes and still counts as found.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return Found{std::move(*mime), std::move(bytes)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> image_mime_type_for_path(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "..") return std::nullopt;
  const auto [stem, extension] = split_name(name);
  (void)stem;
  if (!extension || !support::process::is_valid_utf8(*extension)) return std::nullopt;
  std::string lower(*extension);
  // Folds ASCII letters by hand, so the result doesn't depend on the locale.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "png") return "image/png";
  if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
  if (lower == "gif") return "image/gif";
  if (lower == "webp") return "image/webp";
  return std::nullopt;
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Integer division rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte such as 0xff would otherwise widen to a
    // negative value and spoil the bits above it. "abc" packs to 0x616263, whose 6-bit parts 24,
    // 22, 9, 35 give "YWJj".
    const auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                   static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes remain, and the missing ones count as zero bits. "a" gives 0x610000, so
    // indexes 24 and 16, then two pads: "YQ==".
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> load_attachment_image(const fs::path& directory, std::string_view id) {
  auto found = find_attachment(directory, id);
  if (!found) return std::nullopt;
  return "data:" + found->mime + ";base64," + encode_base64(found->bytes);
}

std::optional<support::Json> load_attachment_image_block(const fs::path& directory, std::string_view id) {
  auto found = find_attachment(directory, id);
  if (!found) return std::nullopt;
  support::Json source = support::Json::object();
  source["data"] = encode_base64(found->bytes);
  source["media_type"] = std::move(found->mime);
  source["type"] = "base64";
  support::Json block = support::Json::object();
  block["source"] = std::move(source);
  block["type"] = "image";
  return block;
}

std::optional<std::vector<std::string>> load_attachment_images(std::optional<fs::path> directory,
                                                               const std::vector<std::string>& ids) {
  if (!directory) return std::nullopt;
  std::vector<std::string> urls;
  // Failed ids leave no gap, so positions in the result needn't line up with ids; a repeated id is
  // loaded again and appears twice.
  for (const std::string& id : ids)
    if (auto url = load_attachment_image(*directory, id)) urls.push_back(std::move(*url));
  return urls;
}

}  // namespace kavri::provider
