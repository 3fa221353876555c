// Chat image attachments as the agents take them. The turn-start preparation stored each uploaded image in
// the attachments directory as "<attachment id>.<extension>"; here an id is found again among the
// directory's entries (never joined to a path, so no id can name a file elsewhere), and the file is encoded
// as a Claude image content block or a Codex data URL. Every failure drops that one image silently.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/json.hpp"

namespace kavri::provider {

// image/png, image/jpeg (jpg, jpeg), image/gif, image/webp by the extension after the last dot (ASCII case
// ignored); none otherwise.
std::optional<std::string> image_mime_type_for_path(const std::filesystem::path& path);

// Standard alphabet with "=" padding.
std::string encode_base64(std::string_view bytes);

// "data:<mime>;base64,<data>".
std::optional<std::string> load_attachment_image(const std::filesystem::path& directory, std::string_view id);
// {"source":{"data":…,"media_type":…,"type":"base64"},"type":"image"}.
std::optional<support::Json> load_attachment_image_block(const std::filesystem::path& directory, std::string_view id);
// None without a directory; otherwise the data URLs of the ids that could be loaded, in order.
std::optional<std::vector<std::string>> load_attachment_images(std::optional<std::filesystem::path> directory,
                                                               const std::vector<std::string>& ids);

}  // namespace kavri::provider
