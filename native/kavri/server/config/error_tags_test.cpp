/*
 * Checks the mapping from method, code and details to a cause, and then the frame around it. One
 * table drives the cause checks: each row is turned into a HandlerFailure, and the result is
 * compared as JSON text. Because text is compared, a change in key order, spacing or an extra
 * field fails a row just as a wrong tag does. The second test covers what the table leaves out,
 * namely the Exit wrapper and the request id.
 */
#include "kavri/server/config/error_tags.hpp"

#include <gtest/gtest.h>

namespace kavri::server::config {
namespace {

using support::Json;

// One row of the table: the inputs of failure_cause_for_method and the exact text it must give.
// The fields are filled by position, so reordering them would silently shift the rows, several of
// which hold nothing but strings.
struct Case {
  // Printed when the row fails, which is the only way to tell rows apart inside the single test.
  const char* name;
  std::string_view method;
  std::string_view code;
  std::string_view message;
  const char* details;  // JSON text or nullptr
  // Keys must stand in byte order, as the serializer writes them: "_tag" comes first because the
  // underscore sorts before lower-case letters, then for example "command", "cwd", "detail",
  // "operation".
  const char* cause;    // expected cause entry, compact JSON
};

// The rows follow the order of decisions: special codes, tagged details, the terminal family, the
// method groups, and last the fallback to RpcError. Some come in pairs that pin down a boundary.
// TerminalSessionLookupError passes for "terminal.write" but dies for "subscribeTerminalEvents",
// and "vcs.init" is tried with object details and with a JSON string. The near misses "Vcs.pull"
// and "vcs.pul" show that names match whole and with case. A method newly given its own error
// shape should get a row here.
const Case kCases[] = {
    {"unknown method is a defect even for a listed method", "vcs.pull", "unknown_method", "unknown method vcs.pull",
     nullptr, R"({"_tag":"Die","defect":"unknown method vcs.pull"})"},
    {"unauthorized wins over the table", "vcs.pull", "unauthorized", "no", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"EnvironmentAuthorizationError","message":"no"}})"},
    {"tagged details pass unchanged", "projects.readFile", "internal", "m", R"({"_tag":"Custom","x":1})",
     R"({"_tag":"Fail","error":{"_tag":"Custom","x":1}})"},
    {"untagged details use the table", "projects.readFile", "internal", "m", R"({"x":1})",
     R"({"_tag":"Fail","error":{"_tag":"ProjectReadFileError","message":"m"}})"},
    {"terminal keeps a known tag", "terminal.write", "not_found", "m", R"({"_tag":"TerminalSessionLookupError","id":"t"})",
     R"({"_tag":"Fail","error":{"_tag":"TerminalSessionLookupError","id":"t"}})"},
    {"terminal with another tag dies", "terminal.write", "not_found", "m", R"({"_tag":"Other"})",
     R"({"_tag":"Die","defect":"m"})"},
    {"terminal without details dies", "terminal.open", "internal", "m", nullptr, R"({"_tag":"Die","defect":"m"})"},
    {"terminal subscriptions always die", "subscribeTerminalEvents", "not_found", "m",
     R"({"_tag":"TerminalSessionLookupError"})", R"({"_tag":"Die","defect":"m"})"},
    {"vcs object details get the git tag", "vcs.init", "internal", "m", R"({"cwd":"/r"})",
     R"({"_tag":"Fail","error":{"_tag":"GitCommandError","cwd":"/r"}})"},
    {"vcs string details build the record", "vcs.init", "internal", "m", R"("text")",
     R"({"_tag":"Fail","error":{"_tag":"GitCommandError","command":"git","cwd":"","detail":"m","operation":"vcs.init"}})"},
    {"vcs status stream", "subscribeVcsStatus", "internal", "m", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"GitManagerError","cwd":"","detail":"m","operation":"subscribeVcsStatus"}})"},
    {"review diff", "review.getDiffPreview", "internal", "m", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"GitCommandError","command":"git diff","cwd":"","detail":"m","message":"m","operation":"review.getDiffPreview"}})"},
    {"git manager", "git.resolvePullRequest", "internal", "m", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"GitManagerError","cwd":"","detail":"m","message":"m","operation":"git.resolvePullRequest"}})"},
    {"source control", "sourceControl.cloneRepository", "internal", "m", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"SourceControlProviderError","cwd":"","detail":"m","message":"m","operation":"sourceControl.cloneRepository"}})"},
    {"settings", "server.updateSettings", "invalid_params", "m", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"ServerSettingsError","message":"m","settingsPath":"settings.json"}})"},
    {"keybindings", "server.removeKeybinding", "internal", "m", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"KeybindingsConfigError","configPath":"keybindings.json","detail":"m","message":"m"}})"},
    {"self update", "server.updateServerWithProgress", "internal", "m", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"ServerSelfUpdateError","message":"m","reason":"m"}})"},
    {"editor", "shell.openInEditor", "internal", "m", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"ExternalLauncherUnknownEditorError","editor":"","message":"m"}})"},
    {"preview", "preview.resize", "internal", "m", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"PreviewSessionLookupError","message":"m","tabId":"","threadId":""}})"},
    {"session import without details", "providerSessions.listStored", "internal", "m", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"StoredProviderSessionImportError","message":"m","operation":"list","reason":"m"}})"},
    {"session import object details get tag and message", "providerSessions.importStored", "internal", "m",
     R"({"message":"old","path":"p"})",
     R"({"_tag":"Fail","error":{"_tag":"StoredProviderSessionImportError","message":"m","path":"p"}})"},
    {"workflow script", "orchestration.getWorkflowScript", "internal", "m", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"OrchestrationGetWorkflowScriptError","message":"m","reason":"root-unavailable","scriptPath":""}})"},
    {"qlix blank message", "qlix.getUsage", "internal", "  ", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"QlixUsageError","detail":"QLIX request failed","message":"  ","operation":"fetch-usage"}})"},
    {"qlix unlink is a link operation", "qlix.unlink", "internal", " m ", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"QlixUsageError","detail":" m ","message":" m ","operation":"link"}})"},
    {"qlix account login", "qlix.completeAccountLogin", "internal", "m", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"QlixUsageError","detail":"m","message":"m","operation":"add-account"}})"},
    {"mcp servers use the transcript error", "orchestration.listMcpServers", "internal", "m", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"OrchestrationGetAgentTranscriptError","message":"m"}})"},
    {"snapshot streams", "orchestration.subscribeThread", "not_found", "m", nullptr,
     R"({"_tag":"Fail","error":{"_tag":"OrchestrationGetSnapshotError","message":"m"}})"},
    {"letter case differs", "Vcs.pull", "internal", "m", nullptr, R"({"_tag":"Fail","error":{"_tag":"RpcError","message":"m"}})"},
    {"prefix of a listed name", "vcs.pul", "internal", "m", nullptr, R"({"_tag":"Fail","error":{"_tag":"RpcError","message":"m"}})"},
    {"empty method", "", "internal", "m", nullptr, R"({"_tag":"Fail","error":{"_tag":"RpcError","message":"m"}})"},
    {"empty object details are no tag", "foo.bar", "internal", "m", "{}", R"({"_tag":"Fail","error":{"_tag":"RpcError","message":"m"}})"},
};

// Runs every row even after a mismatch, since EXPECT_EQ records the failure and goes on.
TEST(ErrorTags, CauseByMethodAndCode) {
  for (const auto& c : kCases) {
    // Declared outside the if because the failure below keeps a pointer to it, which must stay
    // valid until the cause is built.
    Json details;
    // The parse result is dereferenced without a check, so a row's details must be well-formed
    // JSON.
    if (c.details) details = *support::parse_json(c.details);
    // A row without details passes a null pointer, not a pointer to a JSON null, so the null
    // checks in the code under test are exercised.
    HandlerFailure f{c.code, c.message, c.details ? &details : nullptr};
    EXPECT_EQ(support::to_json_text(failure_cause_for_method(c.method, f)), c.cause) << c.name;
  }
}

// Uses an unknown method so that the cause is the short Die form and the comparison centres on the
// wrapper. The expected text has "exit" before "requestId", although the frame is built with them
// the other way round.
TEST(ErrorTags, FrameEchoesTheRequestIdInByteOrder) {
  // This is 2^64 - 1, the largest unsigned 64-bit value. It does not fit a signed 64-bit integer,
  // and a double would round it to 2^64, so the id comes back digit for digit only if it is kept
  // as an unsigned integer throughout.
  const Json id = *support::parse_json("18446744073709551615");
  const Json frame = legacy_error_tag_for_method("x", HandlerFailure{"unknown_method", "unknown method x", nullptr}, id);
  EXPECT_EQ(support::to_json_text(frame),
            R"({"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Die","defect":"unknown method x"}]},"requestId":18446744073709551615})");
}

}  // namespace
}  // namespace kavri::server::config
