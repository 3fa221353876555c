#include "kavri/desktop/presence/discord_ipc.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kavri/support/uuid.hpp"

namespace kavri::desktop::presence {

using support::Json;
namespace fs = std::filesystem;

namespace {

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t get_u32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int index = 3; index >= 0; --index) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(index)]);
  return value;
}

std::string_view trim_ipc_text(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string system_error_text(int error) { return std::strerror(error); }

// A socket of our own user only: a shared temporary directory may hold one planted by someone else.
int open_ipc_socket(const fs::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// All of `bytes`, continuing after interruptions; MSG_NOSIGNAL turns a closed peer into EPIPE, not SIGPIPE.
int send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return 0;
}

// Waits for READY on one socket until the deadline; true when accepted (`user_id` set).
bool await_ready(int fd, const fs::path& path, std::chrono::steady_clock::time_point deadline, const PresenceLog& log,
                 std::string& user_id) {
  IpcFrameAssembler frames;
  char chunk[kIpcReadChunk];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    frames.append(std::string_view(chunk, static_cast<std::size_t>(got)));
    while (auto frame = frames.next_frame()) {
      HandshakeReply reply = read_handshake_reply(frame->payload);
      if (reply.kind == HandshakeReply::Kind::ready) {
        log(support::log::Level::debug, "discord presence: handshake accepted", {{"path", path.string()}});
        user_id = std::move(reply.user_id);
        return true;
      }
      if (reply.kind == HandshakeReply::Kind::refused) {
        log(support::log::Level::debug, "discord presence: handshake refused", {{"detail", reply.detail.dump()}});
        return false;
      }
    }
  }
}

}  // namespace

std::string encode_ipc_frame(std::uint32_t opcode, const Json& payload) {
  const std::string text = payload.dump();
  std::string frame;
  frame.reserve(8 + text.size());
  put_u32(frame, opcode);
  put_u32(frame, static_cast<std::uint32_t>(text.size()));
  frame += text;
  return frame;
}

std::optional<IpcFrame> IpcFrameAssembler::next_frame() {
  while (buffered() >= 8) {
    const std::string_view rest = std::string_view(buffer_).substr(start_);
    const std::uint32_t length = get_u32(rest.substr(4, 4));
    if (length > kIpcPayloadMax) {
      buffer_.clear();
      start_ = 0;
      return std::nullopt;
    }
    if (rest.size() < 8 + static_cast<std::size_t>(length)) break;
    IpcFrame frame{get_u32(rest.substr(0, 4)), std::string(rest.substr(8, length))};
    start_ += 8 + length;
    if (start_ == buffer_.size()) {
      buffer_.clear();
      start_ = 0;
    }
    return frame;
  }
  // Compact only while waiting for more, so many frames in one read are cut off without moving the rest.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return std::nullopt;
}

HandshakeReply read_handshake_reply(std::string_view payload) {
  HandshakeReply reply;
  auto parsed = support::parse_json(payload);
  if (!parsed || !parsed->is_object()) return reply;
  const Json& object = *parsed;
  const auto evt = object.find("evt");
  if (evt == object.end() || !evt->is_string()) return reply;
  const auto data = object.find("data");
  if (evt->get_ref<const std::string&>() == "ERROR") {
    reply.kind = HandshakeReply::Kind::refused;
    reply.detail = data != object.end() ? *data : Json(nullptr);
    return reply;
  }
  if (evt->get_ref<const std::string&>() != "READY" || data == object.end() || !data->is_object()) return reply;
  const auto user = data->find("user");
  if (user == data->end() || !user->is_object()) return reply;
  const auto id = user->find("id");
  if (id == user->end() || !id->is_string()) return reply;
  const std::string_view trimmed = trim_ipc_text(id->get_ref<const std::string&>());
  if (trimmed.empty()) return reply;
  reply.kind = HandshakeReply::Kind::ready;
  reply.user_id = std::string(trimmed);
  return reply;
}

std::vector<fs::path> discord_ipc_paths() {
  fs::path dir;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    if (const char* value = std::getenv(name); value && *value) {
      dir = value;
      break;
    }
  }
  if (dir.empty()) {
    std::error_code ignored;
    dir = fs::temp_directory_path(ignored);
    if (dir.empty()) dir = "/tmp";
  }
  std::vector<fs::path> paths;
  for (int index = 0; index < 10; ++index) paths.push_back(dir / ("discord-ipc-" + std::to_string(index)));
  return paths;
}

DiscordConnection& DiscordConnection::operator=(DiscordConnection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

DiscordConnection::~DiscordConnection() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<DiscordSession> connect_discord_ipc(std::string_view client_id, const DiscordIpcOptions& options) {
  const std::string handshake = encode_ipc_frame(kOpHandshake, Json{{"v", 1}, {"client_id", client_id}});
  for (const fs::path& path : options.paths) {
    DiscordConnection connection(open_ipc_socket(path), path);
    if (connection.fd() < 0) continue;
    if (send_all(connection.fd(), handshake) != 0) continue;
    std::string user_id;
    if (await_ready(connection.fd(), path, std::chrono::steady_clock::now() + options.handshake_limit, options.log, user_id))
      return DiscordSession{std::move(connection), std::move(user_id)};
  }
  return std::nullopt;
}

support::Result<void> send_set_activity(DiscordConnection& connection, const Json& activity) {
  const Json payload{{"cmd", "SET_ACTIVITY"},
                     {"args", Json{{"pid", static_cast<std::uint64_t>(::getpid())}, {"activity", activity}}},
                     {"nonce", support::new_uuid_v4()}};
  if (const int error = send_all(connection.fd(), encode_ipc_frame(kOpFrame, payload)); error != 0)
    return support::fail(system_error_text(error));
  return {};
}

}  // namespace kavri::desktop::presence
