#include "kavri/server/qlix/codex_pool.hpp"

#include <charconv>

#include "kavri/core/time/time.hpp"
#include "kavri/server/qlix/answer_fields.hpp"
#include "kavri/server/qlix/usage.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::qlix {

using support::Json;

void CodexUsableCache::store(bool verdict) {
  const auto stamp = now();
  std::lock_guard lock(mutex_);
  stored_ = std::pair{stamp, verdict};
}

void CodexUsableCache::clear() {
  std::lock_guard lock(mutex_);
  stored_.reset();
}

std::optional<bool> CodexUsableCache::fresh() const {
  const auto current = now();
  std::lock_guard lock(mutex_);
  if (!stored_) return std::nullopt;
  const auto [stamp, verdict] = *stored_;
  const bool young = current < stamp || std::chrono::duration_cast<std::chrono::seconds>(current - stamp) <
                                            kUsableVerdictLife;
  if (young) return verdict;
  return std::nullopt;
}

CodexUsableCache& process_codex_usable_cache() {
  static CodexUsableCache cache;
  return cache;
}

namespace {

CodexUsableCache& cache_of(const QlixContext& context) {
  return context.codex_cache ? *context.codex_cache : process_codex_usable_cache();
}

std::string plain_number(double value) {
  char buffer[400];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

// The answer's `data` when it has one, else the answer itself.
const Json& pool_data(const Json& answer) {
  if (answer.is_object()) {
    if (auto found = answer.find("data"); found != answer.end()) return *found;
  }
  return answer;
}

const Json& pool_accounts(const Json& data) {
  static const Json kEmpty = Json::array();
  const Json* accounts = array_member(data, "accounts");
  return accounts ? *accounts : kEmpty;
}

void log_read_failure(const std::string& error) {
  support::log::debug(kCodexLogTarget, "could not read the Codex pool", {{"error", error}});
}

Json unavailable(std::string_view reason) { return Json{{"version", 1}, {"status", "unavailable"}, {"reason", reason}}; }

bool model_provider_is_pool(const QlixContext& context) {
  const auto path = codex_config_path(context);
  if (!path) return false;
  const auto text = support::read_file(*path);
  if (!text || !support::process::is_valid_utf8(*text)) return false;
  return top_level_model_provider(*text) == "vornio_qlix";
}

std::string_view trim_ascii(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

}  // namespace

QlixAnswer linked_pool_request(const QlixContext& context, std::string_view method, std::string_view path,
                               const std::optional<Json>& body) {
  const auto link = context.load();
  if (!link) return std::unexpected(std::string(kNotLinked));
  return context.request(method, *link, path, body);
}

Json map_codex_account(const Json& record) {
  auto id = present_text(record, "id");
  if (!id) return nullptr;
  const double slot = number_member(record, "slot").value_or(0);
  auto email = present_text(record, "email");
  auto label = present_text(record, "label");
  if (!label) label = email;
  if (!label) label = "Codex slot " + plain_number(slot);
  auto plan = present_text(record, "plan");
  if (!plan) plan = present_text(record, "authMode");
  const Json* windows = array_member(record, "windows");
  return Json{{"id", std::move(*id)},
              {"slot", slot},
              {"label", std::move(*label)},
              {"email", text_or_null(email)},
              {"plan", text_or_null(plan)},
              {"isActive", bool_member(record, "isActive").value_or(false)},
              {"needsReauth", bool_member(record, "needsReauth").value_or(false)},
              {"stillServing", bool_member(record, "stillServing").value_or(false)},
              {"dedicated", bool_member(record, "dedicatedAuth").value_or(false)},
              {"cooldownUntil", text_or_null(present_text(record, "cooldownUntil"))},
              {"windows", map_usage_windows(windows ? *windows : Json::array())}};
}

bool codex_record_can_serve(const Json& record, std::int64_t now_ms) {
  const bool needs_reauth = bool_member(record, "needsReauth").value_or(false);
  const bool still_serving = bool_member(record, "stillServing").value_or(false);
  if (needs_reauth && !still_serving) return false;
  if (record.is_object()) {
    const auto found = record.find("cooldownUntil");
    if (found != record.end() && found->is_string()) {
      const auto until = core::parse_timestamp_ms(found->get_ref<const std::string&>());
      if (until && *until > now_ms) return false;
    }
  }
  return true;
}

bool any_codex_account_usable(const QlixContext& context, const Json& accounts) {
  bool verdict = false;
  if (accounts.is_array()) {
    for (const Json& record : accounts) {
      if (codex_record_can_serve(record, core::now_ms())) {
        verdict = true;
        break;
      }
    }
  }
  cache_of(context).store(verdict);
  return verdict;
}

bool codex_pool_has_usable_account(const QlixContext& context) {
  if (auto cached = cache_of(context).fresh()) return *cached;
  const QlixAnswer answer = linked_pool_request(context, "GET", "/codex/accounts");
  if (!answer) {
    log_read_failure(answer.error());
    return false;
  }
  return any_codex_account_usable(context, pool_accounts(pool_data(*answer)));
}

std::optional<std::string> top_level_model_provider(std::string_view toml) {
  constexpr std::string_view kKey = "model_provider";
  while (!toml.empty()) {
    const auto end = toml.find('\n');
    std::string_view line = toml.substr(0, end);
    toml = end == std::string_view::npos ? std::string_view{} : toml.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_ascii(line);
    if (line.starts_with('[')) return std::nullopt;
    if (!line.starts_with(kKey)) continue;
    std::string_view rest = line.substr(kKey.size());
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t") == std::string_view::npos
                                                 ? rest.size()
                                                 : rest.find_first_not_of(" \t")));
    if (!rest.starts_with('=')) return std::nullopt;
    std::string_view value = trim_ascii(rest.substr(1));
    value = trim_ascii(value.substr(0, value.find('#')));
    while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> codex_config_path(const QlixContext& context) {
  std::filesystem::path home;
  if (auto codex_home = context.env("CODEX_HOME"); codex_home && !codex_home->empty()) {
    home = *codex_home;
  } else if (auto user_home = context.env("HOME")) {
    home = std::filesystem::path(*user_home) / ".codex";
  } else if (auto profile = context.env("USERPROFILE")) {
    home = std::filesystem::path(*profile) / ".codex";
  } else {
    return std::nullopt;
  }
  return home / "config.toml";
}

std::optional<Json> read_codex_auth(const std::filesystem::path& codex_home) {
  const auto text = support::read_file(codex_home / "auth.json");
  if (!text) return std::nullopt;
  Json document = Json::parse(*text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  bool credentials = false;
  if (const Json* tokens = object_member(document, "tokens")) {
    const auto access = tokens->find("access_token");
    const auto refresh = tokens->find("refresh_token");
    credentials = access != tokens->end() && access->is_string() && refresh != tokens->end() && refresh->is_string();
  }
  if (const auto key = document.find("OPENAI_API_KEY");
      key != document.end() && key->is_string() && !key->get_ref<const std::string&>().empty())
    credentials = true;
  if (!credentials) return std::nullopt;
  return document;
}

bool machine_has_codex_login(const QlixContext& context) {
  const auto path = codex_config_path(context);
  return path && read_codex_auth(path->parent_path()).has_value();
}

CodexRouting decide_codex_routing(const QlixContext& context) {
  const auto link = context.load();
  if (!link) return CodexRoutingOff{std::string(kNotLinked)};
  if (!link->proxy_token) return CodexRoutingOff{"this machine has no proxy token yet"};
  if (model_provider_is_pool(context)) return CodexRoutingCodexConfig{};
  if (codex_pool_has_usable_account(context)) return CodexRoutingKavricode{};
  return CodexRoutingOff{"the Codex pool has no account that can serve"};
}

Json get_codex_pool(const QlixContext& context) {
  if (!context.load()) return unavailable("state-missing");
  const QlixAnswer answer = linked_pool_request(context, "GET", "/codex/accounts");
  if (!answer) {
    log_read_failure(answer.error());
    return unavailable("request-failed");
  }
  const Json& data = pool_data(*answer);
  const Json& records = pool_accounts(data);
  any_codex_account_usable(context, records);
  Json accounts = Json::array();
  for (const Json& record : records) {
    Json account = map_codex_account(record);
    if (!account.is_null()) accounts.push_back(std::move(account));
  }
  Json pool = {{"version", 1},
               {"status", "ready"},
               {"autoswitch", bool_member(data, "autoswitch").value_or(true)},
               {"accounts", std::move(accounts)}};
  const CodexRouting routing = decide_codex_routing(context);
  if (std::holds_alternative<CodexRoutingKavricode>(routing)) {
    pool["routing"] = "kavricode";
    pool["routingDetail"] = nullptr;
  } else if (const auto* off = std::get_if<CodexRoutingOff>(&routing)) {
    pool["routing"] = "off";
    pool["routingDetail"] = off->reason;
  } else {
    pool["routing"] = "codex-config";
    const bool falls_back = !codex_pool_has_usable_account(context) && machine_has_codex_login(context);
    pool["routingDetail"] = falls_back
                                ? "Codex's own configuration routes through the QLIX CLI's proxy, but the pool has no "
                                  "account that can serve, so sessions use this machine's own Codex login."
                                : "Codex's own configuration already routes through the QLIX CLI's proxy.";
  }
  return pool;
}

QlixOutcome refresh_codex_pool(const QlixContext& context, const QlixAnswer& change) {
  if (!change) return std::unexpected(change.error());
  cache_of(context).clear();
  return get_codex_pool(context);
}

QlixOutcome activate_codex_account(const QlixContext& context, const std::string& account_id) {
  return refresh_codex_pool(
      context, linked_pool_request(context, "POST", "/codex/accounts/" + encode_path_segment(account_id) + "/activate"));
}

QlixOutcome rename_codex_account(const QlixContext& context, const std::string& account_id, const std::string& label) {
  return refresh_codex_pool(context, linked_pool_request(context, "PATCH",
                                                         "/codex/accounts/" + encode_path_segment(account_id),
                                                         Json{{"label", label}}));
}

QlixOutcome remove_codex_account(const QlixContext& context, const std::string& account_id) {
  return refresh_codex_pool(
      context, linked_pool_request(context, "DELETE", "/codex/accounts/" + encode_path_segment(account_id)));
}

QlixOutcome set_codex_autoswitch(const QlixContext& context, bool enabled) {
  return refresh_codex_pool(context,
                            linked_pool_request(context, "POST", "/codex/accounts/autoswitch", Json{{"enabled", enabled}}));
}

QlixAnswer post_codex_account(const QlixContext& context, const Json& auth, const std::optional<std::string>& label,
                              bool dedicated) {
  Json body = {{"auth", auth}, {"dedicated", dedicated}};
  if (label) {
    const std::string_view trimmed = support::trim_unicode_white_space(*label);
    if (!trimmed.empty()) body["label"] = std::string(trimmed);
  }
  return linked_pool_request(context, "POST", "/codex/accounts", body);
}

CodexRoute resolve_codex_session_route(const QlixContext& context) {
  const CodexRouting routing = decide_codex_routing(context);
  if (std::holds_alternative<CodexRoutingKavricode>(routing)) {
    const auto link = context.load();
    if (!link || !link->proxy_token) return CodexRoute{};
    return CodexRoute{.kind = CodexRoute::Kind::account_proxy,
                      .base_url = link->server + "/codex/" + *link->proxy_token + "/v1",
                      .token = *link->proxy_token};
  }
  if (std::holds_alternative<CodexRoutingCodexConfig>(routing)) {
    if (!codex_pool_has_usable_account(context) && machine_has_codex_login(context)) {
      support::log::info(kCodexLogTarget,
                         "the Codex pool has no account that can serve; this session uses the machine's own Codex "
                         "login instead of the QLIX CLI's provider");
      return CodexRoute{.kind = CodexRoute::Kind::default_provider, .base_url = {}, .token = {}};
    }
  }
  return CodexRoute{};
}

}  // namespace kavri::server::qlix
