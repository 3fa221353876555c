// The client side of the Discord desktop client's local IPC as the presence daemon uses it: finding its
// socket, the handshake with the presence application's client id, and one activity command. Frames are an
// 8-byte header (opcode, payload length; both 32-bit little-endian) and a compact JSON payload.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/desktop/presence/presence_host.hpp"
#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::desktop::presence {

inline constexpr std::size_t kIpcReadChunk = 4096;
inline constexpr std::uint32_t kIpcPayloadMax = 1'048'576;
inline constexpr std::uint32_t kOpHandshake = 0;
inline constexpr std::uint32_t kOpFrame = 1;

std::string encode_ipc_frame(std::uint32_t opcode, const support::Json& payload);

struct IpcFrame {
  std::uint32_t opcode = 0;
  std::string payload;
};

// Cuts whole frames off a growing receive buffer. A header announcing more than kIpcPayloadMax bytes empties
// the buffer (the bytes after it cannot be trusted to start a frame).
class IpcFrameAssembler {
 public:
  void append(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole frame, if the buffer holds one.
  std::optional<IpcFrame> next_frame();
  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;  // consumed prefix, dropped when the buffer is next compacted
};

// What a reply to the handshake says.
struct HandshakeReply {
  enum class Kind { ready, refused, other } kind = Kind::other;
  std::string user_id;   // ready: `data.user.id`, trimmed
  support::Json detail;  // refused: the payload's `data`, null without one
};
HandshakeReply read_handshake_reply(std::string_view payload);

// The ten socket paths "discord-ipc-0" … "discord-ipc-9" in the first set one of XDG_RUNTIME_DIR, TMPDIR,
// TMP and TEMP, else the system's temporary directory.
std::vector<std::filesystem::path> discord_ipc_paths();

// An open socket to the Discord client, from an accepted handshake until dropped.
class DiscordConnection {
 public:
  DiscordConnection() = default;
  DiscordConnection(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  DiscordConnection(DiscordConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  DiscordConnection& operator=(DiscordConnection&& other) noexcept;
  ~DiscordConnection();
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

struct DiscordSession {
  DiscordConnection connection;
  std::string user_id;
};

struct DiscordIpcOptions {
  std::vector<std::filesystem::path> paths = discord_ipc_paths();
  std::chrono::milliseconds handshake_limit{10'000};  // the whole exchange on one socket
  PresenceLog log = process_presence_log();
};

// Tries the sockets in order and answers the first whose handshake is accepted; nothing when none is.
std::optional<DiscordSession> connect_discord_ipc(std::string_view client_id, const DiscordIpcOptions& options = {});

// Writes one SET_ACTIVITY command (`activity` an object, or null to clear); fails with the system error of
// the write. Nothing is read back.
support::Result<void> send_set_activity(DiscordConnection& connection, const support::Json& activity);

}  // namespace kavri::desktop::presence
