// Build tool: turns the web interface's build output into the desktop program's embedded file table.
//
//   kavri_ui_assets_gen <dist folder> <out.cpp> <out.bin> [<quality>]
//
// Every file is Brotli-compressed (quality 11 unless given; the CI build asks for less, as its programs only
// run the tests) and appended to <out.bin>; <out.cpp> pulls the blob in with
// an assembler .incbin and lists each file (path, place in the blob, size, MIME type, script or not) in
// byte order of the paths, plus one CSP hash source "'sha256-<base64>'" per script module in that order.
// The source carries the blob's digest, so a compiler cache never hands out an object of an older blob.
// Outputs are rewritten only when their content changes.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// `x.js.gz` beside `x.js`: the web build's gzip copy of a file, which only its preview server sends.
bool is_gzip_copy(const fs::path& path) {
  return path.extension() == ".gz" && fs::is_regular_file(fs::path(path).replace_extension());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_if_changed(const fs::path& path, const std::string& content) {
  if (fs::exists(path) && read_file(path) == content) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) {
    std::fprintf(stderr, "kavri_ui_assets_gen: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::string base64(const unsigned char* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string sha256(const std::string& bytes, unsigned char (&digest)[32]) {
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return base64(digest, 32);
}

std::string hex(const unsigned char* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

struct Kind {
  const char* mime;
  BrotliEncoderMode mode;
};

Kind kind_of(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".html") return {"text/html", BROTLI_MODE_TEXT};
  if (ext == ".js" || ext == ".mjs") return {"text/javascript", BROTLI_MODE_TEXT};
  if (ext == ".css") return {"text/css", BROTLI_MODE_TEXT};
  if (ext == ".map" || ext == ".json") return {"application/json", BROTLI_MODE_TEXT};
  if (ext == ".webmanifest") return {"application/manifest+json", BROTLI_MODE_TEXT};
  if (ext == ".svg") return {"image/svg+xml", BROTLI_MODE_TEXT};
  if (ext == ".txt") return {"text/plain", BROTLI_MODE_TEXT};
  if (ext == ".png") return {"image/png", BROTLI_MODE_GENERIC};
  if (ext == ".jpg" || ext == ".jpeg") return {"image/jpeg", BROTLI_MODE_GENERIC};
  if (ext == ".gif") return {"image/gif", BROTLI_MODE_GENERIC};
  if (ext == ".webp") return {"image/webp", BROTLI_MODE_GENERIC};
  if (ext == ".ico") return {"image/x-icon", BROTLI_MODE_GENERIC};
  if (ext == ".woff2") return {"font/woff2", BROTLI_MODE_FONT};
  if (ext == ".woff") return {"font/woff", BROTLI_MODE_FONT};
  if (ext == ".ttf") return {"font/ttf", BROTLI_MODE_FONT};
  if (ext == ".wasm") return {"application/wasm", BROTLI_MODE_GENERIC};
  if (ext == ".mp3") return {"audio/mpeg", BROTLI_MODE_GENERIC};
  if (ext == ".ogg") return {"audio/ogg", BROTLI_MODE_GENERIC};
  if (ext == ".wav") return {"audio/wav", BROTLI_MODE_GENERIC};
  return {"application/octet-stream", BROTLI_MODE_GENERIC};
}

std::string compress(const std::string& bytes, BrotliEncoderMode mode, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, mode, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    std::fprintf(stderr, "kavri_ui_assets_gen: compression failed\n");
    std::exit(1);
  }
  out.resize(size);
  return out;
}

// A C++ string literal of a path (paths of a web build are plain, but escape anyway).
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  int quality = BROTLI_MAX_QUALITY;
  bool quality_ok = true;
  if (argc == 5) {
    const std::string_view text = argv[4];
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), quality);
    quality_ok = ec == std::errc() && end == text.data() + text.size();
  }
  if ((argc != 4 && argc != 5) || !quality_ok || quality < BROTLI_MIN_QUALITY || quality > BROTLI_MAX_QUALITY) {
    std::fprintf(stderr, "usage: kavri_ui_assets_gen <dist folder> <out.cpp> <out.bin> [<quality 0-11>]\n");
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path out_cpp = argv[2];
  const fs::path out_bin = fs::absolute(argv[3]);
  if (!fs::is_directory(dist)) {
    std::fprintf(stderr, "kavri_ui_assets_gen: %s is not a folder\n", dist.c_str());
    return 1;
  }
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    // The build's gzip copy of a file beside it is for the preview server; the program stores the file itself.
    if (is_gzip_copy(entry.path())) continue;
    files.emplace_back("/" + fs::relative(entry.path(), dist).generic_string(), entry.path());
  }
  std::sort(files.begin(), files.end());  // std::string compares bytes as unsigned
  if (std::none_of(files.begin(), files.end(), [](const auto& f) { return f.first == "/index.html"; })) {
    std::fprintf(stderr, "kavri_ui_assets_gen: %s has no index.html\n", dist.c_str());
    return 1;
  }

  // High qualities are slow on large modules: compress on every core, then lay the results out in path order.
  struct Packed {
    std::string bytes;
    std::string stored;
  };
  std::vector<Packed> packed(files.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  unsigned threads = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), 8));
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
        packed[i].bytes = read_file(files[i].second);
        packed[i].stored = compress(packed[i].bytes, kind_of(files[i].second).mode, quality);
      }
    });
  for (auto& w : workers) w.join();

  std::string blob;
  std::ostringstream table;
  std::vector<std::string> hashes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& [path, source] = files[i];
    const std::string& bytes = packed[i].bytes;
    const std::string& stored = packed[i].stored;
    Kind kind = kind_of(source);
    bool script = std::string_view(kind.mime) == "text/javascript";
    table << "    {" << literal(path) << ", {kavri_ui_assets_blob + " << blob.size() << ", " << stored.size() << "}, "
          << bytes.size() << ", \"" << kind.mime << "\", " << (script ? "true" : "false") << "},\n";
    if (script) {
      unsigned char digest[32];
      hashes.push_back("'sha256-" + sha256(bytes, digest) + "'");
    }
    blob += stored;
  }
  unsigned char blob_digest[32];
  sha256(blob, blob_digest);

  std::ostringstream cpp;
  cpp << "// Generated by kavri_ui_assets_gen from the web interface's build output; do not edit.\n"
      << "#include <cstdint>\n\n#include \"kavri/desktop/context/ui_assets.hpp\"\n\n"
      << "// blob sha256 " << hex(blob_digest, 32) << "\n"
      << "asm(\".pushsection .rodata\\n\"\n"
      << "    \".balign 16\\n\"\n"
      << "    \".globl kavri_ui_assets_blob\\n\"\n"
      << "    \".hidden kavri_ui_assets_blob\\n\"\n"
      << "    \".type kavri_ui_assets_blob, @object\\n\"\n"
      << "    \"kavri_ui_assets_blob:\\n\"\n"
      << "    \".incbin \\\"" << out_bin.string() << "\\\"\\n\"\n"
      << "    \".byte 0\\n\"\n"
      << "    \".size kavri_ui_assets_blob, " << blob.size() + 1 << "\\n\"\n"
      << "    \".popsection\\n\");\n\n"
      << "extern \"C\" const std::uint8_t kavri_ui_assets_blob[];\n\n"
      << "namespace kavri::desktop {\n\nnamespace {\n\n"
      << "[[maybe_unused]] constexpr char kBlobDigest[] = \"" << hex(blob_digest, 32) << "\";\n\n"
      << "const UiAssetFile kFiles[] = {\n"
      << table.str() << "};\n\n"
      << "constexpr std::string_view kScriptHashes[] = {\n";
  for (const auto& h : hashes) cpp << "    \"" << h << "\",\n";
  if (hashes.empty()) cpp << "    \"\",\n";
  cpp << "};\n\n}  // namespace\n\n"
      << "UiAssetTable embedded_ui_assets() {\n"
      << "  return UiAssetTable{kFiles, std::span<const std::string_view>(kScriptHashes, " << hashes.size()
      << "), {}};\n}\n\n}  // namespace kavri::desktop\n";

  write_if_changed(out_bin, blob);
  write_if_changed(out_cpp, cpp.str());
  return 0;
}
