// Opening a folder in the user's code editor or the file manager (`shell.openInEditor`). The program is
// started and left alone: detached in a session of its own, nothing waits for it or watches it.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::methods {

// The programs tried for an editor id, in order; ids are compared exactly, and every id but "zed", "code",
// "vscode", "cursor" and "windsurf" opens the file manager.
std::span<const std::string_view> editor_candidates(std::string_view editor);

// Starts the editor's program on `path`, an existing directory: the first candidate found on PATH (else
// the first candidate), with `path` as its only argument, standard streams on /dev/null, a new session, and
// its exit collected so that no zombie stays. `not_found` "{path} does not exist" before any lookup;
// `rejected` "{path} is not a directory"; `rejected` "{program}: {system text}" when it cannot start.
// A program that starts and then fails still counts as success. Blocking (briefly).
std::expected<void, RpcError> open_in_editor(std::string_view path, std::string_view editor);

// open_in_editor as the answer of `shell.openInEditor` (JSON null), for the workspace methods, which have
// already confined the path to a project folder (canonical and absolute, so never an option to the program).
MethodResult serve_open_in_editor(const std::string& path, const std::string& editor);

}  // namespace kavri::server::methods
