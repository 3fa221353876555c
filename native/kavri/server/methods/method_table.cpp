/*
 * Maps a method name to the route that serves it. The names are written in readable groups, then
 * sorted at compile time by length and indexed by length, so a lookup compares the incoming name
 * only with names of exactly its size. Prefix families surround that lookup: "integration." is
 * tested before the table and the preview prefixes after it. The tables are constexpr, so nothing
 * needs initialising before the first call.
 */
#include "kavri/server/methods/method_table.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace kavri::server::methods {

namespace {

using R = MethodRoute;

// The size is written by hand and must change with the list. Too many entries fail to compile, but
// missing ones would be filled with value-initialised entries. The order here is free, since
// lookups use the sorted copy.
constexpr std::array<MethodName, 88> kUnsorted = {{
    // orchestration and provider sessions
    {"orchestration.dispatchCommand", R::dispatch_command},
    {"orchestration.getArchivedShellSnapshot", R::archived_shell_snapshot},
    {"orchestration.searchThreads", R::search_threads},
    {"orchestration.getTurnDiff", R::thread_diff},
    {"orchestration.getFullThreadDiff", R::thread_diff},
    {"orchestration.getWorkflowScript", R::workflow_script},
    {"orchestration.listMcpServers", R::list_mcp_servers},
    {"orchestration.getAgentTranscript", R::agent_transcript},
    {"providerSessions.listStored", R::list_stored_sessions},
    {"providerSessions.importStored", R::import_stored_session},
    // server
    {"server.probe", R::server_probe},
    {"server.getConfig", R::server_get_config},
    {"server.refreshProviders", R::refresh_providers},
    {"server.updateProvider", R::update},
    {"server.updateServer", R::update},
    {"server.updateSettings", R::settings},
    {"server.upsertKeybinding", R::settings},
    {"server.removeKeybinding", R::settings},
    {"server.getBackgroundPolicy", R::server_status},
    {"server.getTraceDiagnostics", R::diagnostics},
    {"server.getProcessDiagnostics", R::telemetry},
    {"server.discoverSourceControl", R::server_status},
    {"server.retryResourceTelemetry", R::telemetry},
    {"server.getResourceTelemetryHistory", R::telemetry},
    {"server.getProcessResourceHistory", R::telemetry},
    {"server.signalProcess", R::diagnostics},
    // workspace, source control, terminals, assets
    {"projects.listEntries", R::workspace},
    {"projects.readFile", R::workspace},
    {"projects.searchEntries", R::workspace},
    {"projects.searchContents", R::workspace},
    {"projects.writeFile", R::workspace},
    {"filesystem.browse", R::workspace},
    {"review.getDiffPreview", R::workspace},
    {"review.getDiffFileContents", R::workspace},
    {"shell.openInEditor", R::workspace},
    {"vcs.refreshStatus", R::vcs_status},
    {"vcs.listRefs", R::vcs_status},
    {"vcs.pull", R::worktree},
    {"vcs.createWorktree", R::worktree},
    {"vcs.removeWorktree", R::worktree},
    {"vcs.createRef", R::worktree},
    {"vcs.switchRef", R::worktree},
    {"vcs.init", R::worktree},
    {"git.resolvePullRequest", R::pull_request},
    {"git.preparePullRequestThread", R::pull_request},
    {"terminal.open", R::terminal},
    {"terminal.write", R::terminal},
    {"terminal.resize", R::terminal},
    {"terminal.clear", R::terminal},
    {"terminal.restart", R::terminal},
    {"terminal.close", R::terminal},
    {"sourceControl.lookupRepository", R::source_control},
    {"sourceControl.cloneRepository", R::source_control},
    {"sourceControl.publishRepository", R::source_control},
    {"assets.createUrl", R::create_asset_url},
    // account pool
    {"qlix.getUsage", R::qlix},
    {"qlix.getActive", R::qlix},
    {"qlix.getLink", R::qlix},
    {"qlix.getHistory", R::qlix},
    {"qlix.getCodexPool", R::qlix},
    {"qlix.getStatusline", R::qlix},
    {"qlix.pollCodexLogin", R::qlix},
    {"qlix.getThreadAccounts", R::qlix},
    {"qlix.activateAccount", R::qlix},
    {"qlix.renameAccount", R::qlix},
    {"qlix.removeAccount", R::qlix},
    {"qlix.setAutoswitch", R::qlix},
    {"qlix.getUsageToken", R::qlix},
    {"qlix.beginAccountLogin", R::qlix},
    {"qlix.completeAccountLogin", R::qlix},
    {"qlix.snapshotLocalAccount", R::qlix},
    {"qlix.link", R::qlix},
    {"qlix.unlink", R::qlix},
    {"qlix.beginOAuth", R::qlix},
    {"qlix.pollOAuth", R::qlix},
    {"qlix.getPresencePrefs", R::qlix},
    {"qlix.setPresencePrefs", R::qlix},
    {"qlix.activateCodexAccount", R::qlix},
    {"qlix.removeCodexAccount", R::qlix},
    {"qlix.renameCodexAccount", R::qlix},
    {"qlix.setCodexAutoswitch", R::qlix},
    {"qlix.importCodexLogin", R::qlix},
    {"qlix.beginCodexLogin", R::qlix},
    {"qlix.installStatusline", R::qlix},
    {"qlix.removeStatusline", R::qlix},
    // Claude Code
    {"claudeCode.getSettings", R::claude_code},
    {"claudeCode.updateSettings", R::claude_code},
    {"claudeCode.getModelCatalog", R::claude_code},
}};

// Length is the primary key because the buckets need names of one size to be contiguous. The byte
// order within a size makes equal names neighbours, which the duplicate check relies on.
constexpr bool shorter_then_bytes(const MethodName& a, const MethodName& b) {
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

constexpr std::array<MethodName, kUnsorted.size()> sorted_names() {
  auto names = kUnsorted;
  std::sort(names.begin(), names.end(), shorter_then_bytes);
  return names;
}

constexpr auto kNames = sorted_names();
// The last name after sorting is a longest one. At present that is
// "orchestration.getArchivedShellSnapshot", 38 bytes.
constexpr std::size_t kLongest = kNames.back().name.size();

static_assert(
    [] {
      // Comparing neighbours is enough, because sorting has put equal names side by side. A
      // duplicate would otherwise be silently shadowed by whichever copy came first.
      for (std::size_t i = 1; i < kNames.size(); ++i)
        if (kNames[i - 1].name == kNames[i].name) return false;
      return true;
    }(),
    "a method name is listed twice");

// bucket[n] .. bucket[n + 1]: the names of n bytes.
constexpr std::array<std::uint8_t, kLongest + 2> length_buckets() {
  // Two more slots than kLongest: lengths run from 0 to kLongest, and the longest also needs an
  // end bound at kLongest + 1. Elements are 8 bits wide, so the table may hold at most 255 names.
  std::array<std::uint8_t, kLongest + 2> out{};
  std::size_t i = 0;
  for (std::size_t len = 0; len <= kLongest + 1; ++len) {
    while (i < kNames.size() && kNames[i].name.size() < len) ++i;
    // Stores the index of the first name with at least `len` bytes. The shortest names are
    // "vcs.init" and "vcs.pull" at 8 bytes, so out[8] is 0 and out[9] is 2. A length no name has
    // gets equal bounds, an empty range: out[10] and out[11] are both 3.
    out[len] = static_cast<std::uint8_t>(i);
  }
  return out;
}

constexpr auto kBuckets = length_buckets();

// The trailing dot is part of each prefix, so "previewAutomation.x" does not match "preview." and
// needs its own entry.
constexpr std::string_view kIntegrationPrefix = "integration.";
constexpr std::string_view kPreviewPrefix = "preview.";
constexpr std::string_view kPreviewAutomationPrefix = "previewAutomation.";

}  // namespace

// The span covers static storage and stays valid for the whole run. Its order is by length, then
// bytes, not the grouping of the list above.
std::span<const MethodName> exact_method_names() { return kNames; }

MethodRoute route_method(std::string_view method) noexcept {
  // Tested first, so an exact entry beginning with this prefix would never be reached.
  if (method.starts_with(kIntegrationPrefix)) return MethodRoute::integration;
  const std::size_t len = method.size();
  // Keeps `len + 1` inside kBuckets. Longer names can still match a preview prefix below.
  if (len <= kLongest) {
    // For "vcs.pull" the range is 0 to 2: "vcs.init" fails, "vcs.pull" matches and gives
    // `worktree`. memcmp over `len` bytes is a full comparison, since names in this range have
    // exactly that length. An empty method gets the empty range 0 to 0 and ends as `unknown`.
    for (std::size_t i = kBuckets[len]; i < kBuckets[len + 1]; ++i)
      if (std::memcmp(kNames[i].name.data(), method.data(), len) == 0) return kNames[i].route;
  }
  // Comes after the table so that an exact entry would win over the prefix.
  if (method.starts_with(kPreviewPrefix) || method.starts_with(kPreviewAutomationPrefix)) return MethodRoute::preview;
  return MethodRoute::unknown;
}

}  // namespace kavri::server::methods
