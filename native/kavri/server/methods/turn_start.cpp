/*
 * Moves the images of a "thread.turn.start" command out of its JSON into files and puts id, type
 * and size in their place. The budget's admit() looks at sizes only and keeps a running total.
 * prepare_turn_start() compares the estimated sizes with what the thread and the server already
 * store, then has decode_data_url() check, decode and write each image. A turn is stored whole or
 * not at all: the first bad image removes the files written before it. On success the paths go
 * back to the caller with the changed parameters.
 */
#include "kavri/server/methods/turn_start.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include "kavri/server/methods/base64.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/server/methods/thread_attachments.hpp"
#include "kavri/support/unicode.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::server::methods {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTooLarge = "attachment is too large";

// Characters, not bytes: only counted when the byte length could exceed the limit.
bool data_url_too_long(std::string_view text) {
  // A text never has more code points than UTF-8 bytes, so one that is short enough in bytes needs
  // no count.
  return text.size() > kMaxDataUrlChars && support::utf8_code_points(text) > kMaxDataUrlChars;
}

// Whether an id can be a file name directly inside the attachments folder.
bool plain_file_name_part(std::string_view text) {
  // The length 4 is given so that the NUL counts as one of the characters; without it the view
  // would end before it. Two dots are refused anywhere, so "a..b" fails as well.
  return text.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos &&
         text.find("..") == std::string_view::npos;
}

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Writes `bytes` to a new file (never an existing one, never through a link).
std::expected<void, std::string> write_new_file(const fs::path& path, std::string_view bytes) {
  // O_EXCL makes the call fail if the name is taken, by a link too. Mode 0600 lets only the owner
  // read the image, and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One write may take only part of the bytes, so the loop goes on from where it ended. An
    // interrupted call wrote nothing and is repeated.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close and remove can overwrite errno. The partial file is removed so
      // that no cut-off image stays behind.
      const int error = errno;
      ::close(fd);
      std::error_code ignored;
      fs::remove(path, ignored);
      return std::unexpected(errno_text(error));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so this counts as a failure of the
  // whole file.
  if (::close(fd) != 0) {
    const int error = errno;
    std::error_code ignored;
    fs::remove(path, ignored);
    return std::unexpected(errno_text(error));
  }
  return {};
}

}  // namespace

// Works from the length of the base64 text without decoding it. Other methods, other commands and
// turns without an attachment array pass and cost nothing.
std::optional<RpcError> TurnImageBudget::admit(std::string_view method, const support::Json& params) {
  if (method != "orchestration.dispatchCommand") return std::nullopt;
  const support::Json* type = find_param(params, "type");
  if (!type || !type->is_string() || type->get_ref<const std::string&>() != "thread.turn.start") return std::nullopt;
  const support::Json* message = find_param(params, "message");
  const support::Json* attachments = message ? find_param(*message, "attachments") : nullptr;
  if (!attachments || !attachments->is_array()) return std::nullopt;
  std::size_t images = 0;
  std::uint64_t bytes = 0;
  for (const auto& element : *attachments) {
    const support::Json* data_url = element.is_object() ? find_param(element, "dataUrl") : nullptr;
    if (!data_url) continue;
    // Every element with a dataUrl counts as an image, whatever its value; bytes are added only
    // for a string with a comma.
    ++images;
    if (data_url->is_string()) {
      const std::string_view text = data_url->get_ref<const std::string&>();
      const std::size_t comma = text.find(',');
      if (comma != std::string_view::npos) bytes += base64_decoded_size(text.substr(comma + 1));
    }
  }
  if (images > kMaxImagesPerTurn)
    return rpc_error(RpcErrorCode::invalid_params, "a turn carries at most " + std::to_string(kMaxImagesPerTurn) + " images");
  // Compared with the room left, so the sum cannot overflow, and min() keeps the subtraction from
  // wrapping. With a total of 100 and 90 stored, 10 more bytes are admitted and 11 are refused.
  if (bytes > total_ - std::min(stored_, total_))
    return rpc_error(RpcErrorCode::rejected, "this connection has stored as many images as it may (" +
                                                 std::to_string(total_ / (1024 * 1024)) + " MiB)");
  // Charged on admission, before anything is decoded or written. A refused call leaves the total
  // as it was.
  stored_ += bytes;
  return std::nullopt;
}

// The match is exact and case-sensitive; every other type is stored as "bin".
std::string_view attachment_extension(std::string_view mime_type) {
  if (mime_type == "image/png") return "png";
  if (mime_type == "image/jpeg") return "jpg";
  if (mime_type == "image/gif") return "gif";
  if (mime_type == "image/webp") return "webp";
  if (mime_type == "image/svg+xml") return "svg";
  return "bin";
}

// Stores one image and returns its record and path, or the reason as text. The URL, its size and
// its base64 are all checked before the folder is created, and a failed write cleans up after
// itself, so an error leaves no file behind.
std::expected<StoredAttachment, std::string> decode_data_url(const fs::path& attachments_dir,
                                                             std::string_view id_prefix,
                                                             const support::Json& attachment) {
  const support::Json* data_url = find_param(attachment, "dataUrl");
  if (!data_url || !data_url->is_string()) return std::unexpected(std::string("dataUrl is required"));
  const std::string_view text = data_url->get_ref<const std::string&>();
  if (data_url_too_long(text)) return std::unexpected(std::string(kTooLarge));

  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::unexpected(std::string("malformed data URL"));
  const std::string_view header = text.substr(0, comma);
  const std::string_view payload = text.substr(comma + 1);
  std::string mime_type = "application/octet-stream";
  // "data:image/png;base64" gives "image/png". Without a semicolon the whole rest is taken, and a
  // header without "data:" keeps the default.
  if (header.starts_with("data:")) {
    const std::string_view rest = header.substr(5);
    mime_type = std::string(rest.substr(0, rest.find(';')));
  }
  if (header.find(";base64") == std::string_view::npos) return std::unexpected(std::string("data URL must be base64"));
  // Refused before decoding, so an oversized image is never held twice.
  if (base64_decoded_size(payload) > kMaxAttachmentBytes) return std::unexpected(std::string(kTooLarge));

  std::string bytes;
  if (auto decoded = decode_base64_strict(payload, bytes); !decoded) return std::unexpected(std::move(decoded).error());
  // The limit applies to the decoded bytes themselves, whatever the estimate from the text said.
  if (bytes.size() > kMaxAttachmentBytes) return std::unexpected(std::string(kTooLarge));

  const std::string_view extension = attachment_extension(mime_type);
  std::error_code ec;
  // A folder that already exists is not an error here.
  fs::create_directories(attachments_dir, ec);
  if (ec) return std::unexpected(ec.message());

  // Prefix "t1" gives "t1-{uuid}", the form attachment_thread_part() takes apart again. The
  // sweeper and the per-thread count rely on it.
  std::string id(id_prefix);
  id += '-';
  id += support::new_uuid_v4();
  if (!plain_file_name_part(id)) return std::unexpected("attachment id " + id + " is not a plain file name");
  // Built while id still holds its text; it is moved into the record further down.
  fs::path file = attachments_dir / (id + "." + std::string(extension));
  if (auto written = write_new_file(file, bytes); !written) return std::unexpected(std::move(written).error());

  StoredAttachment out;
  out.record = support::Json::object();
  out.record["id"] = std::move(id);
  out.record["mimeType"] = std::move(mime_type);
  const support::Json* name = find_param(attachment, "name");
  out.record["name"] = name ? *name : support::Json("image");
  out.record["sizeBytes"] = static_cast<std::uint64_t>(bytes.size());
  out.record["type"] = "image";
  out.file = std::move(file);
  return out;
}

// Best effort: a file that is already gone or cannot be removed does not stop the rest.
void remove_stored_attachments(const std::vector<fs::path>& files) {
  for (const auto& file : files) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

// The thread limit is the same for everyone and only the server limit depends on the owner. Either
// one is held against all files in the folder, whoever stored them.
StoredImageLimits stored_image_limits(bool owner) {
  return StoredImageLimits{.thread = kThreadImageBytes, .server = owner ? kServerImageBytes : kPairedClientsImageBytes};
}

// Anything but a turn start with an attachment array comes back unchanged with no files written.
// The thread id is checked before the message, so a bad one is refused even in a turn without
// images.
std::expected<PreparedTurnStart, RpcError> prepare_turn_start(const fs::path& state_dir, support::Json params,
                                                              StoredImageLimits limits) {
  PreparedTurnStart out;
  const support::Json* type = find_param(params, "type");
  if (!type || !type->is_string() || type->get_ref<const std::string&>() != "thread.turn.start") {
    out.params = std::move(params);
    return out;
  }
  std::string thread_part = "thread";
  if (const support::Json* thread_id = find_param(params, "threadId"); thread_id && thread_id->is_string())
    thread_part = thread_id->get<std::string>();
  if (!plain_file_name_part(thread_part))
    return std::unexpected(rpc_error(RpcErrorCode::invalid_params,
                                     "threadId cannot name an attachment file: it holds a path separator, a colon "
                                     "or \"..\""));

  auto message = params.find("message");
  if (message == params.end() || !message->is_object()) {
    out.params = std::move(params);
    return out;
  }
  auto attachments = message->find("attachments");
  if (attachments == message->end() || !attachments->is_array()) {
    out.params = std::move(params);
    return out;
  }
  const fs::path dir = state_dir / "attachments";
  // The estimated size of all images together, so a turn that does not fit is refused before its
  // first file is written.
  std::uint64_t incoming = 0;
  for (const auto& element : *attachments) {
    const support::Json* data_url = element.is_object() ? find_param(element, "dataUrl") : nullptr;
    if (!data_url || !data_url->is_string()) continue;
    const std::string_view text = data_url->get_ref<const std::string&>();
    if (const std::size_t comma = text.find(','); comma != std::string_view::npos)
      incoming += base64_decoded_size(text.substr(comma + 1));
  }
  // From the look at what is stored to the last file written: no other turn's images come in between.
  static std::mutex storing;
  // Declared outside the block so that the lock lasts until the function returns, past the last
  // write. It stays empty when there are no image bytes, and such a turn does not wait for others.
  std::unique_lock<std::mutex> held;
  if (incoming > 0) {
    held = std::unique_lock(storing);
    const auto mebibytes = [](std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)); };
    // Reaching the limit exactly is allowed: with a limit of 100 and 90 stored, 10 incoming bytes
    // fit and 11 do not.
    if (stored_thread_attachment_bytes(dir, thread_part) + incoming > limits.thread)
      return std::unexpected(rpc_error(RpcErrorCode::rejected, "this thread has stored as many images as it may (" +
                                                                   mebibytes(limits.thread) + " MiB)"));
    if (stored_attachment_bytes(dir) + incoming > limits.server)
      return std::unexpected(rpc_error(RpcErrorCode::rejected, "this server has stored as many images as it takes (" +
                                                                   mebibytes(limits.server) +
                                                                   " MiB); deleting threads makes room"));
  }
  for (auto& element : *attachments) {
    // Elements without a dataUrl stay as they are. One whose dataUrl is not a string was skipped
    // in the sum above but fails in decode_data_url() and ends the turn.
    if (!element.is_object() || !element.contains("dataUrl")) continue;
    auto stored = decode_data_url(dir, thread_part, element);
    if (!stored) {
      // Removes the images stored earlier in this turn; the failing one left no file.
      remove_stored_attachments(out.written);
      return std::unexpected(rpc_error(RpcErrorCode::invalid_params, std::move(stored).error()));
    }
    // These three values replace whatever the client sent under the same names. The name in the
    // record is not copied, so the element keeps its own.
    element["id"] = std::move(stored->record["id"]);
    element["mimeType"] = std::move(stored->record["mimeType"]);
    element["sizeBytes"] = std::move(stored->record["sizeBytes"]);
    out.written.push_back(std::move(stored->file));
  }
  // Moved only now, because message and attachments are iterators into params.
  out.params = std::move(params);
  return out;
}

}  // namespace kavri::server::methods
