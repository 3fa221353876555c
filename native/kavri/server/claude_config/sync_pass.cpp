/*
 * Decides whether this machine's Claude settings or the service's copy wins, and carries out the
 * result. A pass goes through the gate, takes the process-wide pass lock without waiting, asks the
 * service for its version numbers, then compares them and the local digest with the state saved by
 * the last pass. The settings document is settled first and the status-line layout second. Both
 * work on one SyncState in memory, which is written only at the end, so a pass that fails before
 * then leaves the saved state as it was. The environment and the last start time have mutexes of
 * their own, so reading them doesn't wait for a running pass.
 */
#include "kavri/server/claude_config/sync_pass.hpp"

#include <cstdlib>
#include <mutex>

#include "kavri/core/time/time.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/claude_config/claude_files.hpp"
#include "kavri/server/claude_config/sync_document.hpp"
#include "kavri/server/claude_config/sync_http.hpp"
#include "kavri/server/claude_config/sync_log.hpp"
#include "kavri/server/claude_config/sync_state.hpp"
#include "kavri/server/config/version_probe.hpp"
#include "kavri/server/qlix/link_file.hpp"
#include "kavri/server/runtime/digest.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/process/default_timers.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::claude_config {

namespace fs = std::filesystem;
using support::Json;

namespace {

constexpr std::size_t kJsonAnswerCap = 10 * 1024 * 1024;
// Cap for a GET of a document. A longer answer is an error that names the limit, 8 * 1024 * 1024 =
// 8388608 bytes, and nothing of it is applied.
constexpr std::size_t kDocumentCap = 8 * 1024 * 1024;
constexpr std::string_view kConfigPath = "/config/claude";
constexpr std::string_view kLayoutPath = "/statusline/config";

// Guards environment_slot(). A function-local static is built on first use, so it is ready even
// when another static initializer asks for the environment.
std::mutex& environment_mutex() {
  static std::mutex mutex;
  return mutex;
}
// The server's own: the account pool's link file and the account-switching tool's state under the home.
SyncEnvironment process_sync_environment() {
  // state_dir and getenv stay empty here, so state_dir_of falls back to process_state_dir() and
  // the empty getenv is passed on as it is.
  SyncEnvironment env;
  env.load_link = []() -> std::optional<SyncLink> {
    auto config = qlix::load_qlix_config();
    if (!config) return std::nullopt;
    return SyncLink{std::move(config->server), std::move(config->token), std::move(config->machine_id)};
  };
  env.tool_state_file = [] { return qlix::qlix_state_file_path(qlix::QlixPlaces::of_process()); };
  return env;
}

// Call only with environment_mutex held: the language guards the first construction, but not a
// later assignment through the returned reference.
SyncEnvironment& environment_slot() {
  static SyncEnvironment environment = process_sync_environment();
  return environment;
}

// Held for a whole pass, network requests included, so take it only with try_lock. last_pass has a
// separate mutex because its readers must not wait that long.
std::mutex pass_lock;
std::mutex last_pass_mutex;
std::optional<std::chrono::steady_clock::time_point> last_pass;

std::optional<fs::path> state_dir_of(const SyncEnvironment& env) {
  return env.state_dir ? env.state_dir() : process_state_dir();
}

// An environment without a loader counts as unlinked. There is no fallback to the process's link
// here, unlike state_dir_of.
std::optional<SyncLink> link_of(const SyncEnvironment& env) {
  return env.load_link ? env.load_link() : std::nullopt;
}

// The machine id goes with document requests (machine = true) and not with the versions request.
// It is left out when the link has none, rather than sent empty.
std::vector<std::pair<std::string, std::string>> service_headers(const SyncLink& link, bool machine, bool json_body) {
  std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "Bearer " + link.token}};
  if (json_body) headers.emplace_back("Content-Type", "application/json");
  if (machine && link.machine_id) headers.emplace_back("X-Machine-Id", *link.machine_id);
  return headers;
}

// Turns an oversized or unparsable body into null, so callers need only their is_object() check to
// treat it as an answer without members.
Json json_or_null(const ServiceAnswer& answer) {
  if (answer.over_cap) return nullptr;
  auto parsed = support::parse_json(answer.body);
  return parsed ? std::move(*parsed) : Json(nullptr);
}

// Anything that isn't a non-negative integer counts as 0, which the deciding code reads as "the
// service has no copy". So 4 gives 4, while -3, 4.5, "4" and a missing member give 0.
std::uint64_t non_negative_integer(const Json* value) {
  if (!value) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return 0;
}

// A collected document with none of these three members is not worth seeding, so a machine without
// them doesn't create the service's first copy.
bool has_content(const Json& document) {
  return document.is_object() &&
         (document.contains("settings") || document.contains("keybindings") || document.contains("userMemory"));
}

// The saved digest tells whether this side changed, the saved version whether the service did.
// With state v4: same digest and server v4 is Nothing; same digest and v5 is Pull; new digest and
// v4 is Push; new digest and v5 goes to the newer time. Without a saved digest there is no earlier
// agreement to compare with, so an existing server copy is pulled, whatever the times say.
SyncAction decide_config_action(const SyncState& state, const std::string& local_digest, bool content,
                                std::uint64_t server_version, std::int64_t server_time, std::int64_t local_time) {
  const SyncAction seed = content ? SyncAction::Seed : SyncAction::Nothing;
  if (!state.digest) return server_version != 0 ? SyncAction::Pull : seed;
  if (server_version == 0) return seed;
  if (*state.digest == local_digest) return server_version == state.version ? SyncAction::Nothing : SyncAction::Pull;
  if (server_version == state.version) return SyncAction::Push;
  // Both sides changed, and the whole document of one side wins. Equal times go to the service.
  return local_time > server_time ? SyncAction::Push : SyncAction::Pull;
}

// Newest modification time over the synced files and trees. Missing files are passed over and
// leave 0, which can't beat a server time of 0 or later. The result always holds a value, and
// run_locked_pass relies on that when it dereferences it.
std::optional<std::int64_t> local_config_time(const ClaudeSyncPaths& paths) {
  std::int64_t latest = 0;
  for (const fs::path* file : {&paths.settings, &paths.keybindings, &paths.user_memory, &paths.claude_json})
    if (auto at = file_mtime_ms(*file)) latest = std::max(latest, *at);
  for (const fs::path* dir : {&paths.themes, &paths.agents, &paths.skills}) latest_mtime_in_tree(*dir, latest);
  return latest;
}

// The status-line layout exchange; never fails the pass.
void sync_statusline_layout(const SyncLink& link, const SyncEnvironment& env, SyncState& state,
                            std::uint64_t server_version, std::int64_t server_time, std::vector<std::string>& applied) {
  auto path = statusline_layout_path(env.getenv);
  if (!path) return;
  auto text = support::read_file(*path);
  // A missing or unparsable layout is not usable: it is never pushed, but a pull may replace it.
  const bool usable = text && support::parse_json(*text).has_value();
  const std::string digest = usable ? sha256_hex(*text) : std::string();
  const std::int64_t modified = file_mtime_ms(*path).value_or(0);
  // An unusable file counts as changed, so with equal versions the step becomes push, which then
  // returns without a request. A broken layout is thus left alone until the service has another
  // version.
  const bool changed = !usable || !state.statusline_digest || *state.statusline_digest != digest;
  enum class Step { none, push, pull } step = Step::none;
  if (server_version == 0) {
    step = usable ? Step::push : Step::none;
  } else if (!state.statusline_digest) {
    // First exchange with a server copy present: the local layout wins only if it is valid JSON
    // and strictly newer. A missing file has modified = 0 and so is pulled.
    step = usable && modified > server_time ? Step::push : Step::pull;
  } else if (server_version == state.statusline_version) {
    step = changed ? Step::push : Step::none;
  } else {
    // An unchanged layout follows the service whatever its time. With saved v2 and server v3, a
    // local edit is pushed only if it is later than the service's updatedAt.
    step = changed && modified > server_time ? Step::push : Step::pull;
  }
  // Failures are logged and swallowed. The saved layout version and digest stay as they were, so
  // the next pass decides again from the same starting point, while the settings part of this pass
  // still counts.
  auto fail = [](std::string error) {
    support::log::debug(kSyncLogTarget, "status line layout sync failed", {{"error", error}});
  };
  if (step == Step::push) {
    if (!usable) return;
    auto stored = put_sync_document(link, kLayoutPath, *text);
    if (!stored) return fail(stored.error());
    state.statusline_version = *stored;
    state.statusline_digest = digest;
    applied.push_back("pushed the status line layout v" + std::to_string(*stored));
  } else if (step == Step::pull) {
    auto fetched = get_sync_document(link, kLayoutPath);
    if (!fetched) return fail(fetched.error());
    // A 404 leaves both the file and the saved layout state alone.
    if (!*fetched) return;
    const std::string& body = (*fetched)->body;
    if (!support::parse_json(body)) return fail("the server's status line layout is not JSON; not applying it");
    {
      // The lock spans the backup and the replacement, so the two belong together for everyone who
      // takes this lock. The body was checked as JSON before, so a bad answer touches neither
      // file.
      auto lock = lock_claude_file(*path);
      backup_before_replace(*path);
      if (auto failed = replace_file_atomically(*path, body)) return fail(failed->to_string());
    }
    // Without a version header the number from the versions answer is kept. Storing 0 would make
    // the next pass see a difference and pull again.
    state.statusline_version = (*fetched)->version != 0 ? (*fetched)->version : server_version;
    state.statusline_digest = sha256_hex(body);
    applied.push_back("status line layout v" + std::to_string(state.statusline_version));
  }
}

// The caller must hold pass_lock, as the state file is read at the start and written at the end
// with no other guard here against a second pass.
SyncPassOutcome run_locked_pass(const SyncEnvironment& env) {
  auto link = link_of(env);
  if (!link) return SyncFailed{"QLIX is not linked"};
  auto paths = locate_claude_sync_paths(env.getenv);
  if (!paths) return SyncFailed{"no home directory"};
  auto dir = state_dir_of(env);
  if (!dir) return SyncFailed{"no state directory"};
  const fs::path state_path = *dir / kSyncStateFile;
  SyncState state = read_sync_state(state_path);

  ServiceRequest versions_request;
  versions_request.url = link->server + "/config/versions";
  versions_request.headers = service_headers(*link, false, false);
  versions_request.body_cap = kJsonAnswerCap;
  auto versions = service_request(versions_request);
  if (!versions) return SyncFailed{versions.error().to_string()};
  const Json manifest = json_or_null(*versions);
  if (versions->status > 399) return SyncFailed{"/config/versions answered HTTP " + std::to_string(versions->status)};
  const auto [server_version, server_time] = read_manifest_version(manifest, "claude");
  const auto [layout_version, layout_time] = read_manifest_version(manifest, "statusline");

  const Json local = collect_sync_document(*paths);
  const std::string local_digest = document_digest(local);
  const std::int64_t local_time = *local_config_time(*paths);
  // Taken before anything changes state, since the check after the exchange needs to know whether
  // an agreement existed when the pass began.
  const bool had_digest = state.digest.has_value();
  const SyncAction action =
      decide_config_action(state, local_digest, has_content(local), server_version, server_time, local_time);

  std::vector<std::string> applied;
  if (action == SyncAction::Seed || action == SyncAction::Push) {
    // The replace handler substitutes invalid UTF-8 in local files; with the default strict
    // handler dump() would throw out of the pass.
    auto stored = put_sync_document(*link, kConfigPath, local.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (!stored) return SyncFailed{stored.error()};
    state.version = *stored;
  } else if (action == SyncAction::Pull) {
    auto fetched = get_sync_document(*link, kConfigPath);
    if (!fetched) return SyncFailed{fetched.error()};
    if (!*fetched) {
      // The service lists a version but answers 404 for the document. Taking the listed number as
      // agreed makes the next pass end in Nothing instead of asking again each time.
      state.version = server_version;
    } else {
      auto document = support::parse_json((*fetched)->body);
      if (!document) return SyncFailed{document.error().to_string()};
      // The envelope's own "version" only has to be a number. It marks the body as a config
      // document and is not the stored version, which comes from the header or the versions
      // answer.
      const Json* format = document->is_object() ? support::find_member(*document, "version") : nullptr;
      if (!format || !format->is_number())
        return SyncFailed{"the server's document is not a config envelope; not applying it"};
      applied = apply_sync_document(*paths, *document, state);
      state.version = (*fetched)->version != 0 ? (*fetched)->version : server_version;
    }
  }
  // The files are collected again because a pull has just changed them; the digest from before
  // would look like a local edit in the next pass. A first pass that did nothing also records its
  // digest.
  if (action != SyncAction::Nothing || !had_digest) state.digest = document_digest(collect_sync_document(*paths));

  sync_statusline_layout(*link, env, state, layout_version, layout_time, applied);

  // Last on purpose: every earlier failure return skips it, so the next pass still sees the old
  // agreement and tries again.
  if (auto failed = write_sync_state(state_path, state)) return SyncFailed{*failed};
  return SyncReport{std::move(applied), state.version, action};
}

std::string applied_text(const std::vector<std::string>& applied) {
  std::string out;
  for (const auto& item : applied) out += (out.empty() ? "" : ", ") + item;
  return out;
}

}  // namespace

void set_sync_environment(SyncEnvironment environment) {
  std::lock_guard lock(environment_mutex());
  environment_slot() = std::move(environment);
}

// Returns a copy, so a pass keeps the same callbacks to its end even if the environment is
// replaced meanwhile.
SyncEnvironment sync_environment() {
  std::lock_guard lock(environment_mutex());
  return environment_slot();
}

std::string_view sync_action_text(SyncAction action) {
  switch (action) {
    case SyncAction::Nothing: return "Nothing";
    case SyncAction::Seed: return "Seed";
    case SyncAction::Push: return "Push";
    case SyncAction::Pull: return "Pull";
  }
  // Reached only for a value outside the enumerators. With no default label, compilers can warn
  // when a new action lacks a case.
  return "Nothing";
}

std::optional<fs::path> statusline_layout_path(const GetEnv& getenv) {
  auto home = read_environment(getenv, "HOME");
  if (!home) home = read_environment(getenv, "USERPROFILE");
  if (!home) return std::nullopt;
  return fs::path(*home) / ".config" / "plek-statusline" / "settings.json";
}

// Makes no network request. The order counts: a machine managed by the other tool's hook is
// reported as such before the local on/off switch is read.
SyncGate check_sync_gate(const SyncEnvironment& env) {
  if (!link_of(env)) return SyncGateSkip{"QLIX is not linked on this machine"};
  auto paths = locate_claude_sync_paths(env.getenv);
  if (!paths) return SyncGateSkip{"no home directory"};
  if (auto tool_file = env.tool_state_file ? env.tool_state_file() : std::nullopt) {
    auto tool = read_json_file(*tool_file);
    const Json* token = tool && tool->is_object() ? support::find_member(*tool, "token") : nullptr;
    // The tool counts as signed in only with a non-blank token, and as syncing unless
    // settings_sync is exactly false. A missing or non-boolean settings_sync means on.
    if (token && token->is_string() && !support::is_blank(token->get_ref<const std::string&>())) {
      const Json* sync = support::find_member(*tool, "settings_sync");
      if (!(sync && sync->is_boolean() && !sync->get<bool>())) {
        auto settings = read_json_file(paths->settings);
        const Json* hooks = settings && settings->is_object() ? support::find_member(*settings, "hooks") : nullptr;
        auto managed = hooks ? filter_hooks(*hooks, true) : std::nullopt;
        // Searches the serialized hooks as text, so the name is found at whatever depth of the
        // hook structure it stands.
        if (managed && managed->dump().find("qlix-settings") != std::string::npos) return SyncGateHookManaged{};
      }
    }
  }
  auto dir = state_dir_of(env);
  // Lets the pass go ahead without a state directory; run_locked_pass then reports that as a
  // failure, not as a skip.
  if (!dir) return SyncGateRun{};
  if (!read_sync_state(*dir / kSyncStateFile).enabled) return SyncGateSkip{"settings sync is off on this machine"};
  return SyncGateRun{};
}

// Accepts the sections at the top level or wrapped in "data". For
// {"data":{"versions":{"claude":4}}} the result is {4, 0}: a missing or unreadable updatedAt
// becomes 0, the oldest time, so in a conflict a dated local change wins.
std::pair<std::uint64_t, std::int64_t> read_manifest_version(const Json& document, std::string_view section) {
  const Json* data = document.is_object() ? support::find_member(document, "data") : nullptr;
  const Json& root = data ? *data : document;
  if (!root.is_object()) return {0, 0};
  const Json* versions = support::find_member(root, "versions");
  const std::uint64_t version =
      non_negative_integer(versions && versions->is_object() ? support::find_member(*versions, section) : nullptr);
  std::int64_t updated = 0;
  const Json* meta = support::find_member(root, "meta");
  const Json* entry = meta && meta->is_object() ? support::find_member(*meta, section) : nullptr;
  const Json* at = entry && entry->is_object() ? support::find_member(*entry, "updatedAt") : nullptr;
  if (at && at->is_string()) updated = core::parse_timestamp_ms(at->get_ref<const std::string&>()).value_or(0);
  return {version, updated};
}

std::expected<std::optional<FetchedDocument>, std::string> get_sync_document(const SyncLink& link,
                                                                              std::string_view path) {
  ServiceRequest request;
  request.url = link.server + std::string(path);
  request.headers = service_headers(link, true, false);
  request.body_cap = kDocumentCap;
  auto answer = service_request(request);
  if (!answer) return std::unexpected(answer.error().to_string());
  if (answer->status == 404) return std::nullopt;
  if (answer->status >= 400)
    return std::unexpected("GET " + std::string(path) + " answered HTTP " + std::to_string(answer->status));
  if (answer->over_cap) return std::unexpected("the answer's body exceeds " + std::to_string(kDocumentCap) + " bytes");
  if (!config::is_valid_utf8(answer->body))
    return std::unexpected(std::string("the answer's body is not valid UTF-8"));
  return FetchedDocument{std::move(answer->body), parse_config_version(answer->config_version).value_or(0)};
}

// The version header has precedence over "version" in the reply, so an empty body is fine when the
// header is there. A success with neither is a failure, because without a number the state could
// not record what was agreed.
std::expected<std::uint64_t, std::string> put_sync_document(const SyncLink& link, std::string_view path,
                                                            std::string body) {
  ServiceRequest request;
  request.method = "PUT";
  request.url = link.server + std::string(path);
  request.headers = service_headers(link, true, true);
  request.body = std::move(body);
  request.body_cap = kJsonAnswerCap;
  auto answer = service_request(request);
  if (!answer) return std::unexpected(answer.error().to_string());
  const auto header = parse_config_version(answer->config_version);
  const Json reply = json_or_null(*answer);
  if (answer->status < 400) {
    if (header) return *header;
    const Json* version = reply.is_object() ? support::find_member(reply, "version") : nullptr;
    if (version && (version->is_number_unsigned() || (version->is_number_integer() && version->get<std::int64_t>() >= 0)))
      return version->get<std::uint64_t>();
    return std::unexpected(std::string("the server did not say which version it stored"));
  }
  const Json* error = reply.is_object() ? support::find_member(reply, "error") : nullptr;
  const std::string message = error && error->is_string() ? error->get<std::string>() : std::string("refused");
  return std::unexpected("PUT " + std::string(path) + " answered HTTP " + std::to_string(answer->status) + ": " + message);
}

SyncPassOutcome run_claude_sync_pass(std::string_view reason, const SyncEnvironment& env) {
  // Checked before the lock, so a gated machine neither takes it nor moves the last start time.
  if (!std::holds_alternative<SyncGateRun>(check_sync_gate(env))) return SyncSkipped{};
  std::unique_lock lock(pass_lock, std::try_to_lock);
  if (!lock.owns_lock()) return SyncSkipped{};
  {
    std::lock_guard guard(last_pass_mutex);
    // Set at the start, so a pass that fails afterwards counts as well.
    last_pass = support::process::default_timers().now();
  }
  SyncPassOutcome outcome = run_locked_pass(env);
  if (const auto* failed = std::get_if<SyncFailed>(&outcome)) {
    support::log::debug(kSyncLogTarget, "Claude Code settings sync failed", {{"reason", reason}, {"error", failed->message}});
  } else if (const auto* report = std::get_if<SyncReport>(&outcome);
             report && (report->action != SyncAction::Nothing || !report->applied.empty())) {
    support::log::info(kSyncLogTarget, "Claude Code settings sync",
                       {{"reason", reason},
                        {"action", sync_action_text(report->action)},
                        {"version", report->version},
                        {"applied", applied_text(report->applied)}});
  }
  return outcome;
}

void forget_last_sync_pass() {
  std::lock_guard guard(last_pass_mutex);
  last_pass.reset();
}

std::optional<std::chrono::steady_clock::time_point> last_sync_pass_start() {
  std::lock_guard guard(last_pass_mutex);
  return last_pass;
}

}  // namespace kavri::server::claude_config
