#include "kavri/server/qlix/claude_account_login.hpp"

#include <cstdint>
#include <limits>
#include <utility>

#include "kavri/server/methods/vcs_availability.hpp"
#include "kavri/server/qlix/sign_in_common.hpp"
#include "kavri/server/qlix/usage.hpp"
#include "kavri/support/clock.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::qlix {

using support::Json;

namespace {

constexpr std::int64_t kDefaultTokenLifeSeconds = 3600;
// `claude --version` answers at once; a hung one must not hold a pool thread.
constexpr std::chrono::milliseconds kVersionLimit{10000};

PendingSignIns<std::string>& pending_verifiers() {
  static PendingSignIns<std::string> table;
  return table;
}

std::string claude_code_callback_page(const SignInAddresses& addresses) {
  return addresses.claude_console + "/oauth/code/callback";
}

std::expected<PlainAnswer, std::string> exchange_claude_code(const QlixContext& context, const std::string& code,
                                                      const std::string& state, const std::string& verifier) {
  const SignInAddresses addresses = context.sign_in_services();
  const std::string endpoint = addresses.claude_console + "/v1/oauth/token";
  const std::string redirect = claude_code_callback_page(addresses);
  const Json body{{"client_id", kClaudeClientId}, {"code", code},        {"code_verifier", verifier},
                  {"grant_type", "authorization_code"}, {"redirect_uri", redirect}, {"state", state}};
  auto answer = post_without_bearer(endpoint, "application/json", support::to_json_text(body), context.request_limit);
  if (!answer) return answer;
  // Some deployments of the token endpoint take only a form body.
  if (answer->status != 400 && answer->status != 415 && answer->status != 422) return answer;
  return post_without_bearer(endpoint, "application/x-www-form-urlencoded",
                             form_pairs({{"grant_type", "authorization_code"},
                                         {"client_id", kClaudeClientId},
                                         {"code", code},
                                         {"redirect_uri", redirect},
                                         {"code_verifier", verifier},
                                         {"state", state}}),
                             context.request_limit);
}

// Unix milliseconds `life_seconds` from now (whole seconds added, the millisecond part kept); 0 before 1970.
std::int64_t claude_token_expiry_millis(std::int64_t life_seconds) {
  const std::int64_t now = support::default_clock().now_unix_nanos();
  if (now < 0) return 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t seconds = now / 1'000'000'000;
  if (life_seconds > kMax / 1000 - seconds) return kMax;
  return (seconds + life_seconds) * 1000 + (now % 1'000'000'000) / 1'000'000;
}

std::int64_t claude_token_life_seconds(const Json& answer) {
  const Json* given = support::find_member(answer, "expires_in");
  if (!given) return kDefaultTokenLifeSeconds;
  if (given->is_number_unsigned())
    return static_cast<std::int64_t>(std::min<std::uint64_t>(given->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
  if (given->is_number_integer() && given->get<std::int64_t>() >= 0) return given->get<std::int64_t>();
  return kDefaultTokenLifeSeconds;
}

Json claude_token_scopes(const Json& answer) {
  const Json* scope = support::find_member(answer, "scope");
  if (!scope || !scope->is_string()) return Json::array({"org:create_api_key", "user:profile", "user:inference"});
  Json scopes = Json::array();
  std::string_view rest = scope->get_ref<const std::string&>();
  for (;;) {
    rest = support::trim_unicode_white_space(rest);
    if (rest.empty()) break;
    std::size_t end = 0;
    while (end < rest.size() && support::unicode_white_space_at(rest, end) == 0) ++end;
    scopes.push_back(std::string(rest.substr(0, end)));
    rest.remove_prefix(end);
  }
  return scopes;
}

// The account body's `label` and `userAgent`.
void add_claude_label_and_agent(const QlixContext& context, Json& body, const std::optional<std::string>& label) {
  if (label)
    if (const std::string_view trimmed = support::trim_unicode_white_space(*label); !trimmed.empty())
      body["label"] = std::string(trimmed);
  if (auto agent = claude_cli_user_agent(context)) body["userAgent"] = std::move(*agent);
}

// POST /accounts, then the usage snapshot read afresh.
QlixOutcome post_claude_account(const QlixContext& context, const QlixConfig& link, const Json& body) {
  if (auto sent = context.request("POST", link, "/accounts", body); !sent) return std::unexpected(std::move(sent).error());
  return qlix_usage_snapshot(context);
}

std::optional<Json> read_claude_json_file(const std::filesystem::path& path) {
  auto text = support::read_file(path);
  if (!text) return std::nullopt;
  auto parsed = support::parse_json(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

QlixOutcome begin_claude_account_login(const QlixContext& context) {
  if (!context.load()) return std::unexpected(std::string("state-missing"));
  PkceValues pkce = make_pkce_values();
  const SignInAddresses addresses = context.sign_in_services();
  const std::string url = addresses.claude_sign_in + "/oauth/authorize?" +
                          form_pairs({{"code", "true"},
                                      {"client_id", kClaudeClientId},
                                      {"response_type", "code"},
                                      {"redirect_uri", claude_code_callback_page(addresses)},
                                      {"scope", kClaudeScope},
                                      {"code_challenge", pkce.challenge},
                                      {"code_challenge_method", "S256"},
                                      {"state", pkce.state}});
  pending_verifiers().put(pkce.state, std::move(pkce.verifier));
  return Json{{"state", std::move(pkce.state)}, {"url", url}};
}

QlixOutcome complete_claude_account_login(const QlixContext& context, std::string_view pasted,
                                          const std::optional<std::string>& label) {
  const std::optional<QlixConfig> link = context.load();
  if (!link) return std::unexpected(std::string("state-missing"));
  const std::string_view text = support::trim_unicode_white_space(pasted);
  const std::size_t hash = text.find('#');
  if (hash == std::string_view::npos) return std::unexpected(std::string("paste the whole code, including the part after #"));
  const std::string code(text.substr(0, hash));
  const std::string state(text.substr(hash + 1));
  std::optional<std::string> verifier = pending_verifiers().take(state);
  if (!verifier) return std::unexpected(std::string("this sign-in was not started here or has expired; start it again"));

  auto answer = exchange_claude_code(context, code, state, *verifier);
  if (!answer) return std::unexpected(std::move(answer).error());
  if (answer->status != 200) return std::unexpected("Claude did not accept the code (" + status_with_reason(answer->status) + ")");
  auto tokens = support::parse_json(answer->body);
  if (!tokens) return std::unexpected(tokens.error().to_string());
  const Json* access = support::find_member(*tokens, "access_token");
  if (!access || !access->is_string()) return std::unexpected(std::string("no access token"));
  const Json* refresh = support::find_member(*tokens, "refresh_token");
  if (!refresh || !refresh->is_string()) return std::unexpected(std::string("no refresh token"));

  Json body{{"dedicated", true},
            {"oauth",
             Json{{"accessToken", *access},
                  {"expiresAt", claude_token_expiry_millis(claude_token_life_seconds(*tokens))},
                  {"refreshToken", *refresh},
                  {"scopes", claude_token_scopes(*tokens)}}}};
  add_claude_label_and_agent(context, body, label);
  return post_claude_account(context, *link, body);
}

QlixOutcome snapshot_local_claude_account(const QlixContext& context, const std::optional<std::string>& label) {
  const std::optional<QlixConfig> link = context.load();
  if (!link) return std::unexpected(std::string("state-missing"));
  std::optional<std::string> home = context.env("HOME");
  if (!home) home = context.env("USERPROFILE");
  if (!home) return std::unexpected(std::string("no home directory"));
  const std::optional<std::string> config_dir = context.env("CLAUDE_CONFIG_DIR");
  const std::filesystem::path claude_dir = config_dir ? std::filesystem::path(*config_dir) : std::filesystem::path(*home) / ".claude";

  const std::optional<Json> credentials = read_claude_json_file(claude_dir / ".credentials.json");
  if (!credentials) return std::unexpected(std::string("no Claude login on this machine; run `claude auth login` first"));
  // The member is taken whole, null included.
  const auto oauth = credentials->is_object() ? credentials->find("claudeAiOauth") : credentials->end();
  if (oauth == credentials->end()) return std::unexpected(std::string("the Claude credentials file has no OAuth login"));

  Json body{{"oauth", *oauth}};
  // The account record is always the one in the home folder, whatever CLAUDE_CONFIG_DIR says.
  if (const std::optional<Json> account_file = read_claude_json_file(std::filesystem::path(*home) / ".claude.json");
      account_file && account_file->is_object())
    if (const auto account = account_file->find("oauthAccount"); account != account_file->end())
      body["oauthAccount"] = *account;
  add_claude_label_and_agent(context, body, label);
  return post_claude_account(context, *link, body);
}

std::optional<std::string> claude_cli_user_agent(const QlixContext& context) {
  const std::optional<std::string> path = context.env("PATH");
  const auto program = methods::find_on_path("claude", path ? std::optional<std::string_view>(*path) : std::nullopt);
  if (!program) return std::nullopt;
  const std::optional<std::string> output = methods::read_program_version(*program, kVersionLimit);
  if (!output) return std::nullopt;
  const std::string_view text = support::trim_unicode_white_space(*output);
  std::size_t end = 0;
  while (end < text.size() && support::unicode_white_space_at(text, end) == 0) ++end;
  if (end == 0) return std::nullopt;
  return "claude-cli/" + std::string(text.substr(0, end)) + " (external, cli)";
}

std::string status_with_reason(long status) {
  // The registered status codes and their phrases.
  static constexpr std::pair<long, std::string_view> kReasons[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"},
      {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"},
      {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
      {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"}, {508, "Loop Detected"}, {510, "Not Extended"},
      {511, "Network Authentication Required"}};
  for (const auto& [code, reason] : kReasons)
    if (code == status) return std::to_string(status) + " " + std::string(reason);
  return std::to_string(status) + " <unknown status code>";
}

}  // namespace kavri::server::qlix
