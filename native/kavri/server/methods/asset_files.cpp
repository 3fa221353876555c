/*
 * Reads project files beneath a workspace root and searches a project for its favicon. The two
 * content readers work on a descriptor from open_workspace_file and report failures as a
 * WorkspaceError. The search asks its sources in turn and ends at the first path that names an
 * existing regular file; a failure within a source, such as broken JSON or a link that leads
 * nowhere, becomes nullopt and lets the next one run. Nothing is kept between calls, so an answer
 * describes the tree only as it was during the search.
 */
#include "kavri/server/methods/asset_files.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "kavri/server/runtime/digest.hpp"
#include "kavri/server/workspace/workspace_paths.hpp"
#include "kavri/support/ascii.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::server::methods {

namespace fs = std::filesystem;
using workspace::WorkspaceError;

namespace {

WorkspaceError favicon_io_error(int error) {
  return WorkspaceError{WorkspaceError::Kind::io, std::generic_category().message(error)};
}

// The order is the precedence, since the search stops at the first hit. Keep the array size equal
// to the number of names: a larger one would add empty paths.
constexpr std::array<std::string_view, 21> kFaviconCandidates = {
    "favicon.svg",        "favicon.ico",        "favicon.png",      "public/favicon.svg", "public/favicon.ico",
    "public/favicon.png", "app/favicon.ico",    "app/favicon.png",  "app/icon.svg",       "app/icon.png",
    "app/icon.ico",       "src/favicon.ico",    "src/favicon.svg",  "src/app/favicon.ico", "src/app/icon.svg",
    "src/app/icon.png",   "assets/icon.svg",    "assets/icon.png",  "assets/logo.svg",    "assets/logo.png",
    ".idea/icon.svg",
};

constexpr std::array<std::string_view, 7> kMarkupSources = {
    "index.html",   "public/index.html", "app/routes/__root.tsx", "src/routes/__root.tsx",
    "app/root.tsx", "src/root.tsx",      "src/index.html",
};

// Tested on the character before a match only. What follows needs no such test, because only
// blanks may stand between the name and its "=" or ":".
bool name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool markup_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A file of the project read as UTF-8 text; nothing when it is missing, outside or not UTF-8.
std::optional<std::string> project_text(std::string_view project_dir, std::string_view relative_path) {
  auto bytes = read_workspace_bytes(project_dir, relative_path, kProjectTextLimit);
  if (!bytes || !support::process::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> icon_of_project_file(std::string_view project_dir) {
  const auto text = project_text(project_dir, "kavricode.json");
  if (!text) return std::nullopt;
  const auto value = support::parse_json(*text);
  if (!value || !value->is_object()) return std::nullopt;
  const support::Json* icon = support::find_member(*value, "iconPath");
  if (!icon || !icon->is_string()) return std::nullopt;
  return existing_workspace_file(project_dir, icon->get_ref<const std::string&>());
}

// The href of the first icon link of a markup text, cut before its query; nothing when it has none.
std::optional<std::string> first_icon_href(std::string_view text) {
  // Cutting at angle brackets and braces puts each tag or flat object literal in a segment of its
  // own, so rel and href are read from the same link. The last segment sets start to size + 1,
  // which ends the loop.
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("<>{}", start), text.size());
    const std::string_view segment = text.substr(start, end - start);
    start = end + 1;
    const auto rel = extract_markup_attribute(segment, "rel");
    if (!rel) continue;
    const std::string kind = support::ascii_lower(*rel);
    if (kind != "icon" && kind != "shortcut icon") continue;
    auto href = extract_markup_attribute(segment, "href");
    if (!href) continue;
    // Without a query find gives npos and the length stays. "/static/fav.png?v=3" becomes
    // "/static/fav.png", while "?v=1" becomes empty and the search goes on to the next link.
    href->resize(std::min(href->find('?'), href->size()));
    if (!href->empty()) return href;
  }
  return std::nullopt;
}

std::optional<std::string> icon_of_markup(std::string_view project_dir) {
  for (const std::string_view source : kMarkupSources) {
    const auto text = project_text(project_dir, source);
    if (!text) continue;
    const auto href = first_icon_href(*text);
    if (!href) continue;
    // A leading slash means the site's root, so it is dropped to make a path relative to the
    // project. h points into href.
    std::string_view h = *href;
    while (!h.empty() && h.front() == '/') h.remove_prefix(1);
    if (auto found = existing_workspace_file(project_dir, "public/" + std::string(h))) return found;
    if (auto found = existing_workspace_file(project_dir, h)) return found;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, WorkspaceError> read_workspace_bytes(std::string_view root, std::string_view relative_path,
                                                                std::uint64_t max_bytes) {
  auto opened = workspace::open_workspace_file(root, relative_path);
  if (!opened) return std::unexpected(std::move(opened).error());
  const WorkspaceError too_large{WorkspaceError::Kind::invalid,
                                 std::string(relative_path) + " is larger than " + std::to_string(max_bytes) + " bytes"};
  if (opened->size > max_bytes) return std::unexpected(too_large);
  // One byte more than the file holds, so that its end is seen without a second buffer.
  std::string bytes(static_cast<std::size_t>(opened->size) + 1, '\0');
  std::size_t done = 0;
  for (;;) {
    // A full buffer means more bytes than the size seen at opening. Growth stops at max_bytes + 1,
    // enough to prove the file too large: with a limit of 5, a sixth byte fills the buffer and is
    // refused here. Within the limit the resize adds at least one byte, so read never gets a zero
    // length, whose answer of 0 would look like the end.
    if (done == bytes.size()) {  // grew since it was opened
      if (done > max_bytes) return std::unexpected(too_large);
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(done + 64 * 1024, max_bytes + 1)));
    }
    const ssize_t n = ::read(opened->fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(favicon_io_error(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

std::expected<std::string, WorkspaceError> workspace_file_sha256_hex(std::string_view root,
                                                                     std::string_view relative_path) {
  auto opened = workspace::open_workspace_file(root, relative_path);
  if (!opened) return std::unexpected(std::move(opened).error());
  Sha256Hex digest;
  std::array<char, 64 * 1024> piece;
  for (;;) {
    const ssize_t n = ::read(opened->fd.get(), piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(favicon_io_error(errno));
    }
    if (n == 0) break;
    digest.update(std::string_view(piece.data(), static_cast<std::size_t>(n)));
  }
  return digest.finish();
}

std::optional<std::string> existing_workspace_file(std::string_view root, std::string_view relative_path) {
  const auto resolved = workspace::resolve_workspace_path(root, relative_path);
  if (!resolved) return std::nullopt;
  std::error_code ec;
  // The resolved path is examined without following a link in its last component, but the answer
  // is the path as given, which keeps it relative to the project.
  const fs::file_status status = fs::symlink_status(*resolved, ec);
  if (ec || status.type() != fs::file_type::regular) return std::nullopt;
  return std::string(relative_path);
}

std::optional<std::string> extract_markup_attribute(std::string_view markup, std::string_view name) {
  if (name.empty()) return std::nullopt;
  // Matching runs on a lowered copy and the value is cut from the original, so it keeps its case;
  // both have the same offsets because ASCII lowering replaces bytes one for one.
  const std::string lowered = support::ascii_lower(markup);
  for (std::size_t at = lowered.find(name); at != std::string::npos; at = lowered.find(name, at + 1)) {
    if (at > 0 && name_character(lowered[at - 1])) continue;
    std::size_t i = at + name.size();
    while (i < lowered.size() && markup_blank(lowered[i])) ++i;
    if (i == lowered.size() || (lowered[i] != '=' && lowered[i] != ':')) continue;
    ++i;
    while (i < lowered.size() && markup_blank(lowered[i])) ++i;
    if (i == lowered.size() || (lowered[i] != '"' && lowered[i] != '\'')) continue;
    const std::size_t close = markup.find(markup[i], i + 1);
    // With no closing mark the rest of the text belongs to the open value, so later occurrences
    // are not tried.
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(markup.substr(i + 1, close - i - 1));
  }
  return std::nullopt;
}

std::optional<std::string> find_project_favicon(std::string_view project_dir) {
  if (auto icon = icon_of_project_file(project_dir)) return icon;
  for (const std::string_view candidate : kFaviconCandidates)
    if (auto found = existing_workspace_file(project_dir, candidate)) return found;
  return icon_of_markup(project_dir);
}

}  // namespace kavri::server::methods
