/*
 * Fetches, verifies and installs new versions of the program over HTTP. make_http_updater checks
 * the configuration and builds an HttpUpdater, whose check() reads the feed and compares versions,
 * whose download() verifies the package's signature before returning it, and whose install() puts
 * it in place of the program file. Both fetches go through http_get, which collects the response
 * in a Transfer through the on_data callback. The order matters: install() takes the bytes as
 * given and counts on download() having verified them.
 */
#include "kavri/desktop/commands/http_updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "kavri/support/json.hpp"

namespace kavri::desktop {

namespace {

namespace fs = std::filesystem;
using support::Json;

// Runs once per process however many threads arrive together, and both libraries are set up when
// it returns. sodium_init gives 1 when it has already run, so only a negative result is a failure.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (sodium_init() < 0) support::fatal("the signature library could not start");
  });
}

// The buffer is as long as the text, more than the three quarters that decoding needs, and is then
// cut to the real length. Spaces and line ends are skipped; as no end pointer is passed, any other
// leftover character makes the decoding fail.
std::optional<std::string> decode_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// Accepts LF and CRLF ends and drops empty lines, so callers can pick lines by position. The views
// point into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The search goes on after the inserted text, so a `to` that contains `from` is not expanded
// again. `from` must not be empty, or the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

int compare_identifier(std::string_view a, std::string_view b) {
  auto numeric = [](std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; };
  const bool na = numeric(a);
  const bool nb = numeric(b);
  if (na && nb) {
    // Numbers without leading zeros order by length first, then as text, so no conversion can
    // overflow: "9" comes before "10" because 1 < 2.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  if (na != nb) return na ? -1 : 1;
  return a.compare(b);
}

struct Curl {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~Curl() {
    curl_slist_free_all(headers);
    if (handle) curl_easy_cleanup(handle);
  }
};

struct Transfer {
  std::string body;
  long status = 0;
  bool bad_status = false;
  bool started = false;
  std::optional<std::uint64_t> total;
  const Updater::ChunkCallback* on_chunk = nullptr;
  CURL* handle = nullptr;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t.started) {
    t.started = true;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &t.status);
    if (t.status < 200 || t.status > 299) {
      // Returning 0 makes libcurl abort with a write error, so this flag is what lets http_get
      // report the status instead.
      t.bad_status = true;
      return 0;  // stop: the body of a failure is not the package
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      t.total = static_cast<std::uint64_t>(length);
      // The length is only what the server announced, so reserving stops at 1 GiB (1 << 30); a
      // longer body grows the string as it arrives.
      t.body.reserve(static_cast<std::size_t>(std::min<curl_off_t>(length, curl_off_t{1} << 30)));
    }
  }
  t.body.append(data, n);
  if (t.on_chunk) (*t.on_chunk)(n, t.total);
  return n;
}

// GET `url`; the body, or the failure's text. `status_prefix` starts the text of a non-success answer.
support::Result<Transfer> http_get(const std::string& url, const char* accept, const std::string& user_agent,
                                   std::string_view status_prefix, const Updater::ChunkCallback* on_chunk) {
  global_init();
  Curl curl;
  if (!curl.handle) return support::fail("could not start an HTTP request");
  Transfer t;
  t.handle = curl.handle;
  t.on_chunk = on_chunk;
  curl.headers = curl_slist_append(curl.headers, (std::string("Accept: ") + accept).c_str());
  curl_easy_setopt(curl.handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.handle, CURLOPT_HTTPHEADER, curl.headers);
  curl_easy_setopt(curl.handle, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(curl.handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.handle, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &t);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.handle, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(curl.handle);
  // on_data does not run for an answer without a body, such as 204, so the status is read here;
  // check() depends on it.
  if (!t.started) curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &t.status);
  // Tested before `code`, because a bad status also shows up as a write error, whose text would
  // hide the real reason.
  if (t.bad_status || (code == CURLE_OK && (t.status < 200 || t.status > 299)))
    return support::fail(std::string(status_prefix) + status_text(t.status));
  if (code != CURLE_OK) return support::fail(error[0] ? std::string(error) : curl_easy_strerror(code));
  t.handle = nullptr;
  return t;
}

class HttpUpdater final : public Updater {
 public:
  HttpUpdater(HttpUpdaterConfig config, MinisignKey key, SemanticVersion current)
      : config_(std::move(config)), key_(key), current_(std::move(current)),
        user_agent_("kavri-desktop/" + config_.current_version) {}

  support::Result<std::optional<UpdateDescriptor>> check() override {
    std::string url = replace_all(replace_all(config_.endpoint, "{{target}}", config_.target), "{{arch}}", config_.arch);
    auto got = http_get(url, "application/json", user_agent_, "Update feed request failed with status: ", nullptr);
    if (!got) return std::unexpected(got.error());
    if (got->status == 204) return std::nullopt;
    auto feed = support::parse_json(got->body);
    if (!feed || !feed->is_object()) return support::fail("the update feed is not a JSON object");
    auto text = [&](std::string_view key) -> std::optional<std::string> {
      const Json* member = support::find_member(*feed, key);
      return member && member->is_string() ? std::optional(member->get<std::string>()) : std::nullopt;
    };
    auto version = text("version");
    auto package = text("url");
    auto signature = text("signature");
    if (!version || !package || !signature) return support::fail("the update feed lacks version, url or signature");
    auto parsed = parse_semantic_version(*version);
    if (!parsed) return support::fail("the update feed's version is invalid: " + parsed.error().to_string());
    // An equal or older version is no update: with 1.2.0 running, 1.2.0 and 1.1.9 give nothing,
    // while 1.2.1 is offered.
    if (compare_versions(*parsed, current_) <= 0) return std::nullopt;
    return UpdateDescriptor{.version = *version, .body = text("notes"), .url = *package, .signature = *signature};
  }

  support::Result<std::string> download(const UpdateDescriptor& update, const ChunkCallback& on_chunk) override {
    auto got = http_get(update.url, "application/octet-stream", user_agent_, "Download request failed with status: ",
                        &on_chunk);
    if (!got) return std::unexpected(got.error());
    // The signature covers the whole body, so `on_chunk` has already reported all the progress
    // when a mismatch turns the download into a failure.
    if (auto verified = verify_minisign(key_, update.signature, got->body); !verified)
      return std::unexpected(verified.error());
    return std::move(got->body);
  }

  support::Result<void> install(const UpdateDescriptor&, std::string_view package) override {
    return replace_executable(config_.executable, package);
  }

 private:
  // Must be declared before `user_agent_`, whose initializer reads it after the constructor's
  // parameter has been moved from.
  HttpUpdaterConfig config_;
  MinisignKey key_;
  SemanticVersion current_;
  std::string user_agent_;
};

}  // namespace

// A pre-release ranks below its release: 1.0.0-rc.1 < 1.0.0. Two pre-releases are compared part by
// part between the dots: for "rc.2" and "rc.10", "rc" ties and 2 < 10 gives -1. The side that runs
// out first is lower, as "rc" is against "rc.1".
int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
  std::string_view x = a.pre_release;
  std::string_view y = b.pre_release;
  while (true) {
    if (x.empty() || y.empty()) return x.empty() == y.empty() ? 0 : (x.empty() ? -1 : 1);
    const auto xe = x.find('.');
    const auto ye = y.find('.');
    if (int c = compare_identifier(x.substr(0, xe), y.substr(0, ye)); c != 0) return c < 0 ? -1 : 1;
    x = xe == std::string_view::npos ? std::string_view() : x.substr(xe + 1);
    y = ye == std::string_view::npos ? std::string_view() : y.substr(ye + 1);
  }
}

std::string status_text(long code) {
  static constexpr std::pair<long, std::string_view> kReasons[] = {
      {200, "OK"}, {204, "No Content"}, {301, "Moved Permanently"}, {302, "Found"}, {304, "Not Modified"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {408, "Request Timeout"}, {410, "Gone"}, {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  for (auto [c, reason] : kReasons)
    if (c == code) return std::to_string(code) + " " + std::string(reason);
  return std::to_string(code) + " <unknown status code>";
}

support::Result<MinisignKey> parse_minisign_key(std::string_view text) {
  global_init();
  std::string file(text);
  if (file.find('\n') == std::string::npos) {
    // The setting holds the key file as base64; a bare key line is accepted as well.
    if (auto decoded = decode_base64(text); decoded && decoded->find('\n') != std::string::npos) file = *decoded;
  }
  auto lines = lines_of(file);
  if (lines.empty()) return support::fail("the update public key is empty");
  auto raw = decode_base64(lines.back());
  // The 42 bytes are the algorithm "Ed" (2), the key id (8) and the public key (32), which gives
  // the offsets 2 and 10 below. The last line is the one decoded, so a comment line ahead of the
  // key is passed over.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return support::fail("the update public key is invalid");
  MinisignKey key;
  std::memcpy(key.id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

support::Result<void> verify_minisign(const MinisignKey& key, std::string_view signature, std::string_view data) {
  global_init();
  auto lines = lines_of(signature);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() < 4 || !lines[2].starts_with(kTrusted)) return support::fail("the update signature is malformed");
  auto sig = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74; the global signature is a bare
  // 64 bytes.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return support::fail("the update signature is malformed");
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return support::fail("the update signature uses an unknown algorithm");
  if (std::memcmp(sig->data() + 2, key.id.data(), 8) != 0)
    return support::fail("the update was signed with another key");
  const auto* signature_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  // Declared outside the branch because `message` may point into it until the verification is
  // done.
  std::string prehashed;
  std::string_view message = data;
  if (algorithm == "ED") {
    prehashed.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash(reinterpret_cast<unsigned char*>(prehashed.data()), prehashed.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    message = prehashed;
  }
  if (crypto_sign_verify_detached(signature_bytes, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), key.public_key.data()) != 0)
    return support::fail("the update package's signature does not match");
  // The global signature covers the 64 signature bytes followed by the comment text without its
  // prefix, which binds the comment to this signature. Line ends were already cut off by lines_of.
  std::string trusted(reinterpret_cast<const char*>(signature_bytes), 64);
  trusted += lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(trusted.data()), trusted.size(),
                                  key.public_key.data()) != 0)
    return support::fail("the update signature's trusted comment does not match");
  return {};
}

bool is_loopback_http_url(std::string_view url) {
  for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (!url.starts_with(host)) continue;
    // the host must end here: "http://127.0.0.1.example.com" is someone else's
    const std::string_view rest = url.substr(host.size());
    return rest.empty() || rest.front() == ':' || rest.front() == '/';
  }
  return false;
}

// When the feed is not taken, the key argument is ignored too. When it is, a missing or empty key
// leaves the one already in `config`.
void apply_loopback_feed_override(HttpUpdaterConfig& config, const char* feed, const char* pubkey) {
  if (!feed || !is_loopback_http_url(feed)) return;
  config.endpoint = feed;
  if (pubkey && *pubkey) config.pubkey = pubkey;
}

support::Result<std::unique_ptr<Updater>> make_http_updater(const HttpUpdaterConfig& config) {
  if (config.endpoint.empty()) return support::fail("no update endpoint is configured");
  auto key = parse_minisign_key(config.pubkey);
  if (!key) return std::unexpected(key.error());
  auto current = parse_semantic_version(config.current_version);
  if (!current) return std::unexpected(current.error());
  if (config.executable.empty()) return support::fail("the running program's path is unknown");
  return std::make_unique<HttpUpdater>(config, *key, *current);
}

// Empty when the link cannot be read; make_http_updater refuses a configuration with an empty
// path.
std::string running_executable() {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string machine_name() {
  utsname name{};
  if (::uname(&name) != 0) return "x86_64";
  return name.machine;
}

std::string interface_arch() {
  const std::string machine = machine_name();
  if (machine == "x86_64" || machine == "amd64") return "x64";
  if (machine == "aarch64" || machine == "arm64") return "arm64";
  return machine;
}

support::Result<void> replace_executable(const std::string& executable, std::string_view package) {
  const auto failed = [&](int error) {
    return support::fail("could not replace " + executable + ": " + std::strerror(error));
  };
  if (package.empty()) return support::fail("could not replace " + executable + ": the update package is empty");
  struct stat info{};
  if (::stat(executable.c_str(), &info) != 0) return failed(errno);
  const fs::path target(executable);
  // The temporary file sits in the target's own directory because rename cannot cross file
  // systems. For "kavri" it is ".kavri.update-" plus six characters that mkstemp writes into
  // `temp` in place.
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return failed(errno);
  std::size_t done = 0;
  int error = 0;
  while (done < package.size() && error == 0) {
    // write may take only part of the data, so `done` marks where the next call goes on; an
    // interrupted call (EINTR) adds nothing and is tried again.
    const ssize_t n = ::write(fd, package.data() + done, package.size() - done);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file with mode 0600, so without the old mode the new program could not be
  // executed.
  if (error == 0 && ::fchmod(fd, info.st_mode & 07777) != 0) error = errno;
  // The data must reach the disk before the rename; otherwise a crash could leave the program's
  // name on an incomplete file.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  // The rename swaps the name in one step while the running process keeps its old file; opening a
  // running executable for writing would fail with ETXTBSY.
  if (error == 0 && ::rename(temp.c_str(), executable.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return failed(error);
  }
  // Syncing the directory makes the rename itself last through a crash. A failure here is not
  // reported, as the new file is already in place.
  if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

support::Result<void> reexec(const std::string& executable, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.push_back(const_cast<char*>(executable.c_str()));
  // Starts at 1 because `executable` takes the place of argv[0]; an empty `argv` simply adds
  // nothing. The pointers borrow the callers' strings, and execv needs the closing null to find
  // the end.
  for (std::size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
  args.push_back(nullptr);
  ::execv(executable.c_str(), args.data());
  return support::fail("could not restart " + executable + ": " + std::strerror(errno));
}

}  // namespace kavri::desktop
