// Opening a folder in the user's code editor or the file manager, or a file at a line in a code editor
// (`shell.openInEditor`). The program is started and left alone: detached in a session of its own, nothing
// waits for it or watches it.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::methods {

// The programs tried for an editor id, in order; ids are compared exactly, and every id but "zed", "code",
// "vscode", "cursor" and "windsurf" opens the file manager.
std::span<const std::string_view> editor_candidates(std::string_view editor);

// What to open: a directory, or a file with an optional line (and a column only with a line), each a run of
// decimal digits.
struct EditorTarget {
  std::string path;
  std::string line;    // empty: none
  std::string column;  // empty: none
};

// The arguments after the program name for a file or folder: the path alone, or for a position the form
// the program's command line takes ("zed path:line[:column]", the others "--goto path:line[:column]").
std::vector<std::string> editor_arguments(std::string_view program, const EditorTarget& target);

// Starts the editor's program on `target`: the first candidate found on PATH (else the first candidate),
// with editor_arguments, standard streams on /dev/null, a new session, and its exit collected so that no
// zombie stays. A directory opens in any editor; a regular file only in a code editor (a file manager
// handed a file would run it). `not_found` "{path} does not exist" before any lookup; `rejected` "{path} is
// not a directory" for anything else; `rejected` "{program}: {system text}" when it cannot start. A program
// that starts and then fails still counts as success. Blocking (briefly).
std::expected<void, RpcError> open_in_editor(const EditorTarget& target, std::string_view editor);
std::expected<void, RpcError> open_in_editor(std::string_view path, std::string_view editor);

// open_in_editor as the answer of `shell.openInEditor` (JSON null), for the workspace methods, which have
// already confined the path to a project folder or a file inside one (canonical and absolute, so never an
// option to the program).
MethodResult serve_open_in_editor(const EditorTarget& target, const std::string& editor);

}  // namespace kavri::server::methods
