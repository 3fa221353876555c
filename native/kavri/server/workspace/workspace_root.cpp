/*
 * Turns the root text a client gives into the text to store, or into a message saying why it is
 * refused. prepare_workspace_root trims and expands the text, hands an absolute result to
 * refuse_private_location and only then looks at the disk, so a refused place is not created.
 * Refusals are judged on the resolved path, while results and messages keep the expanded text,
 * links and ".." included.
 */
#include "kavri/server/workspace/workspace_root.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "kavri/server/workspace/private_paths.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::workspace {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

bool root_valid_utf8(std::string_view text) { return support::process::is_valid_utf8(text); }

// Links and ".." resolved as far as the path exists, without a trailing separator.
fs::path resolved_folder(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) resolved = path.lexically_normal();
  // A trailing separator leaves an empty last element, so "/a/b/" would not compare equal to
  // "/a/b". The root path has no filename either and must stay as it is.
  if (!resolved.has_filename() && resolved != resolved.root_path()) resolved = resolved.parent_path();
  return resolved;
}

}  // namespace

std::expected<std::string, std::string> prepare_workspace_root(std::string_view root, bool create,
                                                               const EnvLookup& getenv) {
  const std::string trimmed(support::trim_unicode_white_space(root));
  std::string expanded = trimmed;
  if (trimmed == "~" || trimmed.starts_with("~/") || trimmed.starts_with("~\\")) {
    std::optional<std::string> home;
    for (const char* name : {"HOME", "USERPROFILE"}) {
      auto value = getenv ? getenv(name) : process_env(name);
      // A value that is not UTF-8 counts as unset, so the next variable gets its turn.
      if (value && root_valid_utf8(*value)) {
        home = std::move(value);
        break;
      }
    }
    if (!home) return std::unexpected("Cannot resolve " + trimmed + ": this server has no home directory");
    // Only the "~" is dropped: with the home "/h", "~/app" gives "/h/app" and "~" gives "/h".
    expanded = *home + trimmed.substr(1);
  }
  const fs::path path(expanded);
  if (!path.is_absolute()) return expanded;
  if (auto refused = refuse_private_location("Workspace root", expanded, getenv))
    return std::unexpected(std::move(*refused));

  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!ec && fs::exists(status)) {
    if (fs::is_directory(status)) return expanded;
    return std::unexpected("Workspace root is not a directory: " + expanded);
  }
  // A missing path may come with or without an error code; both count as missing. Other errors,
  // such as a path below a regular file, end in the read failure.
  if (!ec || ec == std::errc::no_such_file_or_directory) {
    if (!create) return expanded;
    std::error_code made;
    fs::create_directories(path, made);
    if (made) return std::unexpected("Failed to create workspace root " + expanded + ": " + made.message());
    return expanded;
  }
  return std::unexpected("Cannot read workspace root " + expanded + ": " + ec.message());
}

std::optional<std::string> refuse_private_location(std::string_view what, std::string_view path,
                                                   const EnvLookup& getenv) {
  const fs::path location(path);
  if (!location.is_absolute()) return std::nullopt;
  const std::string shown = ": " + std::string(path);
  const fs::path resolved = resolved_folder(location);
  if (in_state_directory(resolved)) return std::string(what) + " is inside the server's state directory" + shown;
  if (resolved == resolved.root_path()) return std::string(what) + " is the filesystem root" + shown;
  for (const char* name : {"HOME", "USERPROFILE"}) {
    auto home = getenv ? getenv(name) : process_env(name);
    if (!home || home->empty() || !root_valid_utf8(*home)) continue;
    if (resolved_folder(fs::path(*home)) == resolved) return std::string(what) + " is the home folder" + shown;
    // The first usable variable decides: with a valid HOME, USERPROFILE is not compared.
    break;
  }
  if (auto held = held_private_folder(resolved, getenv))
    return std::string(what) + " holds the private folder " + held->string() + shown;
  // Comes last, so the refusals that hold for everyone keep their own texts for other clients too.
  if (auto refused = non_owner_refusal(resolved)) {
    const char* kind = refused->kind == RefusedFolder::Kind::system_folder ? "system folder " : "private folder ";
    return std::string(what) + (refused->is_it ? " is the " : " is inside the ") + kind + refused->folder.string() +
           shown;
  }
  return std::nullopt;
}

}  // namespace kavri::server::workspace
