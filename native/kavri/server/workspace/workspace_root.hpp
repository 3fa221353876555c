// The workspace root a client gives for a new project, made ready to store: home-relative roots expanded,
// an existing path checked to be a directory, a missing one created when asked. Blocking (file system).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavri::server::workspace {

// Reads an environment variable (the process environment when empty).
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The root text to store for a project: trimmed; "~", "~/…" and "~\…" expanded with HOME (else
// USERPROFILE); a relative result is returned unchecked; an absolute one must be a directory, or missing
// (then created with its parents when `create` is set), and never inside the server's own folders nor at a
// place that holds private folders, nor, for a client other than the owner, where that client may not serve
// (refuse_private_location). Fails with the message text to show:
// "Cannot resolve {root}: this server has no home directory", refuse_private_location's texts,
// "Workspace root is not a directory: {path}",
// "Failed to create workspace root {path}: {error}", "Cannot read workspace root {path}: {error}".
std::expected<std::string, std::string> prepare_workspace_root(std::string_view root, bool create,
                                                               const EnvLookup& getenv = {});

// The refusal of a workspace root or worktree path (`what`: "Workspace root", "Worktree path") that is,
// or would be once made, inside the server's own folders: "{what} is inside the server's state directory:
// {path}"; or that would put private folders inside a project (a client reading a project's files would
// reach them): "{what} is the filesystem root: {path}", "{what} is the home folder: {path}" (HOME, else
// USERPROFILE, through `getenv`), "{what} holds the private folder {folder}: {path}" (held_private_folder).
// On a thread that works for a client other than the owner (SecretFoldersHidden), also a place that client
// may not serve (non_owner_refusal): "{what} is the private folder {folder}: {path}", "{what} is inside the
// private folder {folder}: {path}", "{what} is the system folder {folder}: {path}", "{what} is inside the
// system folder {folder}: {path}". Nothing for a relative path (never served) or any other. Blocking (file
// system).
std::optional<std::string> refuse_private_location(std::string_view what, std::string_view path,
                                                   const EnvLookup& getenv = {});

}  // namespace kavri::server::workspace
