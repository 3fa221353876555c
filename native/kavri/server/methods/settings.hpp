// The server's settings and keybinding edits: `server.updateSettings` merges a partial document into
// settings.json, `server.upsertKeybinding` and `server.removeKeybinding` edit the user rules of
// keybindings.json. Every successful write tells each open server-configuration stream at once
// ("settingsUpdated", "keybindingsUpdated"). Each file's read-modify-write holds that file's lock.
#pragma once

#include <optional>
#include <string_view>

#include "kavri/server/auth/access.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::methods {

// Deep merge: objects merge member by member (recursively where both sides hold an object); anything else,
// arrays and nulls included, replaces the target's value.
void merge_json(support::Json& target, const support::Json& patch);

// The stored "textGenerationModelSelection" after a patch whose member of that name is the object `patch`:
// a new instance or model takes exactly the patch's options; options alone adjust `previous`'s by "id".
support::Json rebuild_model_selection(const support::Json& patch, const support::Json* previous);

// The stored overrides after `patch` (an object) is applied to `stored` (an object) with `previous`
// selection taken before the merge.
void apply_settings_patch(support::Json& stored, const support::Json& patch, const support::Json* previous);

// Blocking (file work under the file's lock); runs the three methods. Any other name: `unknown_method`.
// Without `may_choose_programs` (a caller other than the owner) a settings write that would change what
// the server starts or how (program_choices.hpp) is refused, `forbidden` "Only the owner can change which
// programs this server runs.", and nothing is written.
MethodResult handle_settings_method(const AppState& state, std::string_view method, const support::Json& params,
                                    bool may_choose_programs = true);

// Whether `caller` may make this call, judged before it runs (every call passes for a caller that acts as the
// owner, auth::acts_as_owner): a claudeCode.updateSettings that sets or changes a key other clients may not
// (claude_config/owner_keys.hpp) is refused with claude_config::owner_keys_refusal; a projects.writeFile of a
// file that makes Claude Code or Codex run programs with its claude_config::agent_program_file_refusal;
// qlix.installStatusline and qlix.removeStatusline with claude_config::kClaudeProgramsRefusal; qlix.link, qlix.unlink and qlix.getUsageToken (the pool
// link's tokens) with "Only the owner can change this machine's account pool link."; qlix.snapshotLocalAccount
// and qlix.importCodexLogin with "Only the owner can add this machine's sign-ins to the account pool.". Every
// other call passes.
std::optional<RpcError> settings_change_refusal(const auth::AuthPrincipal& caller, std::string_view method,
                                                const support::Json& params);

// Serves the three methods from the method table on the blocking pool (sets `settings_method`), the programs
// kept to callers that act as the owner (called_by_owner). A settings write that carries `providerInstances` also publishes the rebuilt provider list ("providerStatuses") before it answers.
void add_settings_hook(MethodHooks& hooks);

}  // namespace kavri::server::methods
