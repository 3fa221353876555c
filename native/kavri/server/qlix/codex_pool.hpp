// The Codex side of the account pool: reading the pool's Codex accounts into the interface's records, the
// changes to them, whether any account can serve a new session (remembered for 15 s so that session starts
// do not each reach the pool server), how this machine's Codex sessions are routed, and the Codex login files
// of a Codex home.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "kavri/server/qlix/context.hpp"
#include "kavri/server/qlix/link.hpp"
#include "kavri/server/runtime/runtime_hooks.hpp"

namespace kavri::server::qlix {

inline constexpr std::string_view kNotLinked = "QLIX is not linked on this machine";
inline constexpr std::chrono::seconds kUsableVerdictLife{15};
inline constexpr std::string_view kCodexLogTarget = "kavri_server::qlix_codex";

// The pool's last verdict on whether any Codex account can serve, with when it was read.
class CodexUsableCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit CodexUsableCache(Clock clock = {}) : clock_(std::move(clock)) {}

  std::chrono::steady_clock::time_point now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }
  void store(bool verdict);
  void clear();
  // The stored verdict while it is younger than 15 s (or the clock went back).
  std::optional<bool> fresh() const;

 private:
  Clock clock_;
  mutable std::mutex mutex_;
  std::optional<std::pair<std::chrono::steady_clock::time_point, bool>> stored_;
};

// The one the server's operations use when their context names none.
CodexUsableCache& process_codex_usable_cache();

// The request to the linked server; "QLIX is not linked on this machine" without a link (nothing sent).
QlixAnswer linked_pool_request(const QlixContext& context, std::string_view method, std::string_view path,
                               const std::optional<support::Json>& body = std::nullopt);

// QlixCodexAccount of one pool record; null for a record without a present id.
support::Json map_codex_account(const support::Json& record);
// Whether one record can serve at `now_ms` (Unix milliseconds).
bool codex_record_can_serve(const support::Json& record, std::int64_t now_ms);
// Applies the rule to the list and stores the verdict.
bool any_codex_account_usable(const QlixContext& context, const support::Json& accounts);
// The cached verdict or a fresh read; a failed read is false and not cached.
bool codex_pool_has_usable_account(const QlixContext& context);

struct CodexRoutingKavricode {};
struct CodexRoutingCodexConfig {};
struct CodexRoutingOff {
  std::string reason;
};
using CodexRouting = std::variant<CodexRoutingKavricode, CodexRoutingCodexConfig, CodexRoutingOff>;

// The top-level `model_provider` of a config.toml text, scanning only up to the first table header.
std::optional<std::string> top_level_model_provider(std::string_view toml);
std::optional<std::filesystem::path> codex_config_path(const QlixContext& context);
// The whole auth.json of `codex_home` when it holds credentials.
std::optional<support::Json> read_codex_auth(const std::filesystem::path& codex_home);
bool machine_has_codex_login(const QlixContext& context);
CodexRouting decide_codex_routing(const QlixContext& context);

// QlixCodexPool; never fails.
support::Json get_codex_pool(const QlixContext& context);
// The change's error, or the pool read afresh after emptying the verdict.
QlixOutcome refresh_codex_pool(const QlixContext& context, const QlixAnswer& change);
QlixOutcome activate_codex_account(const QlixContext& context, const std::string& account_id);
QlixOutcome rename_codex_account(const QlixContext& context, const std::string& account_id, const std::string& label);
QlixOutcome remove_codex_account(const QlixContext& context, const std::string& account_id);
QlixOutcome set_codex_autoswitch(const QlixContext& context, bool enabled);
// POST /codex/accounts {"auth", "dedicated", "label"?}; the answer as the pool gives it.
QlixAnswer post_codex_account(const QlixContext& context, const support::Json& auth,
                              const std::optional<std::string>& label, bool dedicated);

// The route of one new Codex session: through the pool's proxy, on the machine's own login, or as Codex's
// own configuration says (none).
CodexRoute resolve_codex_session_route(const QlixContext& context);

}  // namespace kavri::server::qlix
