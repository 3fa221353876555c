// Chat images arrive inline, as base64 data URLs inside a `thread.turn.start` command. Before the command is
// decoded and dispatched each one is stored as a file under the state directory's "attachments" folder,
// and the attachment in the command is given the stored file's id, MIME type and size.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::methods {

// The limits of an uploaded image: its data URL in characters and its decoded size in bytes; the images of
// one turn; what one connection may have stored over its life, the images of four full turns; what one
// thread keeps stored, the images of two full turns; and what the whole server keeps stored, 1 GiB, of which
// turns of paired clients fill at most half, so that they never take the owner's room.
inline constexpr std::size_t kMaxDataUrlChars = 14'000'000;
inline constexpr std::size_t kMaxAttachmentBytes = 10 * 1024 * 1024;
inline constexpr std::size_t kMaxImagesPerTurn = 8;
inline constexpr std::uint64_t kConnectionImageBytes = 4ull * kMaxImagesPerTurn * kMaxAttachmentBytes;
inline constexpr std::uint64_t kThreadImageBytes = 2ull * kMaxImagesPerTurn * kMaxAttachmentBytes;
inline constexpr std::uint64_t kServerImageBytes = 1024ull * 1024 * 1024;
inline constexpr std::uint64_t kPairedClientsImageBytes = kServerImageBytes / 2;

// How much a turn's images may find stored: of its thread's, and of all (kServerImageBytes for the owner's
// turns, kPairedClientsImageBytes for a paired client's).
struct StoredImageLimits {
  std::uint64_t thread = kThreadImageBytes;
  std::uint64_t server = kServerImageBytes;
};
StoredImageLimits stored_image_limits(bool owner);

// The turn images one connection has had stored. Each connection keeps one and asks it before a call.
class TurnImageBudget {
 public:
  explicit TurnImageBudget(std::uint64_t total = kConnectionImageBytes) : total_(total) {}

  // For an `orchestration.dispatchCommand` of a turn start with images: `invalid_params` "a turn carries
  // at most 8 images" for more, `rejected` "this connection has stored as many images as it may ({n}
  // MiB)" when they would pass the total; otherwise they are counted (at their decoded size) and nothing
  // is answered. Every other call passes.
  std::optional<RpcError> admit(std::string_view method, const support::Json& params);
  std::uint64_t stored() const { return stored_; }

 private:
  std::uint64_t total_;
  std::uint64_t stored_ = 0;
};

struct StoredAttachment {
  // {"id", "mimeType", "name", "sizeBytes", "type": "image"}
  support::Json record;
  std::filesystem::path file;
};

// The extension of a stored file for a MIME type, compared exactly ("bin" for any type not listed).
std::string_view attachment_extension(std::string_view mime_type);

// Decodes the `dataUrl` of one attachment object and writes its bytes to "{id}.{extension}" in
// `attachments_dir` (created with its parents), where the id is `id_prefix`, "-" and a fresh UUID. Fails
// with the message text ("dataUrl is required", "malformed data URL", "data URL must be base64", the
// decoder's text, "attachment is too large", or the file system's) and then writes nothing. Blocking.
std::expected<StoredAttachment, std::string> decode_data_url(const std::filesystem::path& attachments_dir,
                                                             std::string_view id_prefix,
                                                             const support::Json& attachment);

struct PreparedTurnStart {
  support::Json params;
  std::vector<std::filesystem::path> written;  // the files stored for this command
};

// For a `thread.turn.start` whose message attachments carry data URLs: stores each image (decode_data_url)
// and sets the attachment's "id", "mimeType" and "sizeBytes". Any other params come back unchanged. A
// failure is `invalid_params` with the failure's text; the files this call stored are removed again.
// Images that would take the thread's stored images past `limits.thread`, or all stored images past
// `limits.server`, are refused before any is stored: `rejected` "this thread has stored as many images as it
// may ({n} MiB)", or "this server has stored as many images as it takes ({n} MiB); deleting threads makes
// room". Turns with images are stored one at a time, so that two at once never pass a limit together.
// Blocking.
std::expected<PreparedTurnStart, RpcError> prepare_turn_start(const std::filesystem::path& state_dir,
                                                              support::Json params, StoredImageLimits limits = {});

// Removes stored attachment files (best effort) when the command that brought them fails later.
void remove_stored_attachments(const std::vector<std::filesystem::path>& files);

}  // namespace kavri::server::methods
