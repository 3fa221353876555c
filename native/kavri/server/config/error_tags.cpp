/*
 * Turns a handler's failure into the tagged cause that clients expect for the failed method, and
 * wraps it in an Exit frame. The error code is looked at first, then any tagged details, then the
 * method name, and a generic RpcError catches the rest. Terminal methods take a separate path that
 * ends in a Die unless the details carry one of a few known tags. The functions share no mutable
 * state and copy what they need from the failure, so its views and details pointer only have to
 * stay valid during the call.
 */
#include "kavri/server/config/error_tags.hpp"

#include <array>
#include <string>
#include <utility>

#include "kavri/support/unicode.hpp"

namespace kavri::server::config {
namespace {

using support::Json;

// A Die carries bare text under "defect", while a Fail carries a whole error record under "error";
// the two shapes are not interchangeable.
Json die(std::string_view message) { return Json{{"_tag", "Die"}, {"defect", std::string(message)}}; }

Json fail(Json error) { return Json{{"_tag", "Fail"}, {"error", std::move(error)}}; }

Json tagged(std::string_view tag, std::string_view message) {
  return Json{{"_tag", std::string(tag)}, {"message", std::string(message)}};
}

// Tests the pointer before reading through it, so null details are fine. An empty object counts as
// no details here, whereas the branches in table_cause that test only is_object() do accept {}.
bool non_empty_object(const Json* details) { return details && details->is_object() && !details->empty(); }

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

template <std::size_t N>
bool one_of(std::string_view method, const std::array<std::string_view, N>& names) {
  for (auto name : names)
    if (method == name) return true;
  return false;
}

// Groups the methods under coarser operation names: linking, unlinking and both OAuth steps all
// report "link". A name that is not listed, such as "qlix.getUsage", falls back to "fetch-usage",
// so a new method that belongs elsewhere needs a row here.
std::string_view qlix_operation(std::string_view method) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> table{{
      {"qlix.link", "link"},
      {"qlix.unlink", "link"},
      {"qlix.getLink", "link"},
      {"qlix.beginOAuth", "link"},
      {"qlix.pollOAuth", "link"},
      {"qlix.getActive", "fetch-active-account"},
      {"qlix.activateAccount", "activate-account"},
      {"qlix.renameAccount", "manage-account"},
      {"qlix.removeAccount", "manage-account"},
      {"qlix.setAutoswitch", "manage-account"},
      {"qlix.getUsageToken", "fetch-usage-token"},
      {"qlix.beginAccountLogin", "add-account"},
      {"qlix.completeAccountLogin", "add-account"},
      {"qlix.snapshotLocalAccount", "add-account"},
  }};
  for (const auto& [name, operation] : table)
    if (method == name) return operation;
  return "fetch-usage";
}

// Methods whose interface error is a bare tagged record carrying only the message.
std::string_view plain_tag_for(std::string_view method) {
  // Several methods may share a tag: the two subscriptions and the archived snapshot all report
  // OrchestrationGetSnapshotError.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> table{{
      {"projects.writeFile", "ProjectWriteFileError"},
      {"projects.searchContents", "ProjectSearchContentsError"},
      {"projects.listEntries", "ProjectListEntriesError"},
      {"projects.searchEntries", "ProjectSearchEntriesError"},
      {"projects.readFile", "ProjectReadFileError"},
      {"filesystem.browse", "FilesystemBrowseError"},
      {"orchestration.getTurnDiff", "OrchestrationGetTurnDiffError"},
      {"orchestration.getFullThreadDiff", "OrchestrationGetFullThreadDiffError"},
      {"orchestration.searchThreads", "OrchestrationSearchThreadsError"},
      {"orchestration.dispatchCommand", "OrchestrationDispatchCommandError"},
      {"orchestration.subscribeShell", "OrchestrationGetSnapshotError"},
      {"orchestration.subscribeThread", "OrchestrationGetSnapshotError"},
      {"orchestration.getArchivedShellSnapshot", "OrchestrationGetSnapshotError"},
      {"orchestration.getAgentTranscript", "OrchestrationGetAgentTranscriptError"},
      {"orchestration.listMcpServers", "OrchestrationGetAgentTranscriptError"},
  }};
  for (const auto& [name, tag] : table)
    if (method == name) return tag;
  // The empty view means "not listed"; table_cause tests for it before building a record, so no
  // row may have an empty tag.
  return {};
}

// Passes the details on unchanged only for a "terminal." method whose tag is one of the three
// names below; all else becomes a Die with the message. The subscribeTerminal methods also arrive
// here, but they fail the prefix test and so die even with a known tag.
Json terminal_cause(std::string_view method, const HandlerFailure& f) {
  if (starts_with(method, "terminal.") && non_empty_object(f.details)) {
    const Json* tag = support::find_member(*f.details, "_tag");
    // The type check must come before get_ref, which requires the value to be a string.
    if (tag && tag->is_string()) {
      const auto& t = tag->get_ref<const std::string&>();
      if (t == "TerminalCwdNotFoundError" || t == "TerminalSessionLookupError" || t == "TerminalCwdNotDirectoryError")
        return fail(*f.details);
    }
  }
  return die(f.message);
}

// Builds the record for methods that have a declared error shape, and returns nullopt for the
// others so that the caller can fall back. Exact names are compared whole and with case, so
// neither "Vcs.pull" nor "vcs.pul" matches. Non-empty details with a "_tag" never get this far for
// these methods, because failure_cause_for_method has already passed them on.
std::optional<Json> table_cause(std::string_view method, const HandlerFailure& f) {
  const std::string name(method);
  const std::string message(f.message);
  static constexpr std::array<std::string_view, 7> vcs_commands{"vcs.pull",      "vcs.init",           "vcs.listRefs",
                                                                "vcs.createRef", "vcs.switchRef",      "vcs.createWorktree",
                                                                "vcs.removeWorktree"};
  if (one_of(method, vcs_commands)) {
    // Object details become the error record itself, with the tag added to a copy: {"cwd":"/r"}
    // gives {"_tag":"GitCommandError","cwd":"/r"}, and the failure's message is left out. Other
    // details, such as a JSON string, are ignored and the full record is built from the message.
    if (f.details && f.details->is_object()) {
      Json error = *f.details;
      error["_tag"] = "GitCommandError";
      return fail(std::move(error));
    }
    return fail(Json{{"_tag", "GitCommandError"}, {"operation", name}, {"command", "git"}, {"cwd", ""}, {"detail", message}});
  }
  if (one_of(method, std::array<std::string_view, 2>{"vcs.refreshStatus", "subscribeVcsStatus"}))
    return fail(Json{{"_tag", "GitManagerError"}, {"operation", name}, {"cwd", ""}, {"detail", message}});
  if (one_of(method, std::array<std::string_view, 2>{"review.getDiffPreview", "review.getDiffFileContents"}))
    return fail(Json{{"_tag", "GitCommandError"}, {"operation", name}, {"command", "git diff"}, {"cwd", ""},
                     {"detail", message}, {"message", message}});
  if (one_of(method, std::array<std::string_view, 3>{"git.runStackedAction", "git.resolvePullRequest",
                                                     "git.preparePullRequestThread"}))
    return fail(Json{{"_tag", "GitManagerError"}, {"operation", name}, {"cwd", ""}, {"detail", message}, {"message", message}});
  if (one_of(method, std::array<std::string_view, 3>{"sourceControl.cloneRepository", "sourceControl.lookupRepository",
                                                     "sourceControl.publishRepository"}))
    return fail(Json{{"_tag", "SourceControlProviderError"}, {"operation", name}, {"cwd", ""}, {"detail", message},
                     {"message", message}});
  if (method == "server.updateSettings")
    return fail(Json{{"_tag", "ServerSettingsError"}, {"settingsPath", "settings.json"}, {"message", message}});
  if (one_of(method, std::array<std::string_view, 2>{"server.upsertKeybinding", "server.removeKeybinding"}))
    return fail(Json{{"_tag", "KeybindingsConfigError"}, {"configPath", "keybindings.json"}, {"detail", message},
                     {"message", message}});
  if (one_of(method, std::array<std::string_view, 2>{"server.updateServer", "server.updateServerWithProgress"}))
    return fail(Json{{"_tag", "ServerSelfUpdateError"}, {"reason", message}, {"message", message}});
  if (method == "shell.openInEditor")
    return fail(Json{{"_tag", "ExternalLauncherUnknownEditorError"}, {"editor", ""}, {"message", message}});
  if (one_of(method, std::array<std::string_view, 3>{"preview.open", "preview.resize", "preview.navigate"}))
    return fail(Json{{"_tag", "PreviewSessionLookupError"}, {"threadId", ""}, {"tabId", ""}, {"message", message}});
  if (one_of(method, std::array<std::string_view, 2>{"providerSessions.listStored", "providerSessions.importStored"})) {
    // Object details keep their own fields and get no default operation or reason; only the tag
    // and message are set over them. With {"message":"old","path":"p"} and the message "m", the
    // path stays and "old" becomes "m".
    Json error = f.details && f.details->is_object()
                     ? *f.details
                     : Json{{"operation", method == "providerSessions.listStored" ? "list" : "import"}, {"reason", message}};
    error["_tag"] = "StoredProviderSessionImportError";
    error["message"] = message;
    return fail(std::move(error));
  }
  if (method == "orchestration.getWorkflowScript")
    return fail(Json{{"_tag", "OrchestrationGetWorkflowScriptError"}, {"reason", "root-unavailable"}, {"scriptPath", ""},
                     {"message", message}});
  if (starts_with(method, "qlix.")) {
    // Only the detail gets the substitute text when the message is blank; the message field keeps
    // the original, blanks included. A message that is not blank is not trimmed, so " m " appears
    // unchanged in both.
    const std::string detail = support::is_blank(f.message) ? std::string("QLIX request failed") : message;
    return fail(Json{{"_tag", "QlixUsageError"}, {"operation", std::string(qlix_operation(method))}, {"detail", detail},
                     {"message", message}});
  }
  if (auto tag = plain_tag_for(method); !tag.empty()) return fail(tagged(tag, f.message));
  return std::nullopt;
}

}  // namespace

// The order of these tests decides the result. The two special codes win over everything, so
// "vcs.pull" with unknown_method is a Die although the method is listed. Tagged details come next
// and win over the method's own record.
Json failure_cause_for_method(std::string_view method, const HandlerFailure& f) {
  if (f.code == "unknown_method") return die(f.message);
  if (f.code == "unauthorized") return fail(tagged("EnvironmentAuthorizationError", f.message));
  // Terminal methods are kept out of the pass-through below, since terminal_cause accepts only
  // certain tags. 17 is the length of "subscribeTerminal", so the bare name counts too.
  const bool terminal_family =
      starts_with(method, "terminal.") || (method.size() >= 17 && starts_with(method, "subscribeTerminal"));
  if (!terminal_family && non_empty_object(f.details) && f.details->contains("_tag")) return fail(*f.details);
  if (terminal_family) return terminal_cause(method, f);
  if (auto cause = table_cause(method, f)) return std::move(*cause);
  // Reached by names that no table knows, the empty one included, which is how every method still
  // gets a cause.
  return fail(tagged("RpcError", f.message));
}

Json legacy_error_tag_for_method(std::string_view method, const HandlerFailure& failure, const Json& request_id) {
  // The cause is a list even though it holds a single entry, so the entry is pushed into an
  // explicit array.
  Json cause = Json::array();
  cause.push_back(failure_cause_for_method(method, failure));
  return Json{{"_tag", "Exit"},
              {"requestId", request_id},
              {"exit", Json{{"_tag", "Failure"}, {"cause", std::move(cause)}}}};
}

}  // namespace kavri::server::config
