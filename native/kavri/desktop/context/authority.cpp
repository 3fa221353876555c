#include "kavri/desktop/context/authority.hpp"

#include <fnmatch.h>

#include "kavri/desktop/context/manifests.hpp"

namespace kavri::desktop {

namespace {

using support::Json;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// "*" matches any run of characters, everything else itself.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
          c == '.'))
      return false;
  return true;
}

// The parts of "<scheme>://<authority><rest>".
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;  // empty: none given
  std::string rest;  // path, query and fragment
};

std::optional<UrlParts> split_url(std::string_view url) {
  std::size_t colon = url.find("://");
  if (colon == std::string_view::npos || !valid_scheme(url.substr(0, colon))) return std::nullopt;
  UrlParts parts;
  parts.scheme = lowered(url.substr(0, colon));
  std::string_view after = url.substr(colon + 3);
  std::size_t end = after.find_first_of("/?#");
  std::string_view authority = after.substr(0, end);
  parts.rest = end == std::string_view::npos ? std::string() : std::string(after.substr(end));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::size_t port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
    parts.port = std::string(authority.substr(port_colon + 1));
    authority = authority.substr(0, port_colon);
  }
  parts.host = lowered(authority);
  return parts;
}

support::Result<std::vector<LabelPattern>> compile_labels(const Json* list) {
  std::vector<LabelPattern> out;
  if (!list) return out;
  if (!list->is_array()) return support::fail("label patterns must be a list of texts");
  for (const auto& item : *list) {
    if (!item.is_string()) return support::fail("label patterns must be a list of texts");
    auto pattern = LabelPattern::compile(item.get<std::string>());
    if (!pattern) return std::unexpected(pattern.error());
    out.push_back(std::move(*pattern));
  }
  return out;
}

// One grant of the data: {"origin": "local"|"remote", "url"?, "windows"?, "webviews"?, "commands"}.
support::Result<CommandGrant> build_grant(const Json& entry) {
  CommandGrant grant;
  std::string origin = entry.value("origin", std::string());
  if (origin == "remote") {
    const Json* url = support::find_member(entry, "url");
    if (!url || !url->is_string()) return support::fail("a remote grant needs a url pattern");
    auto pattern = OriginUrlPattern::parse(url->get<std::string>());
    if (!pattern) return std::unexpected(pattern.error());
    grant.invoke_origin = {InvokeOrigin::Kind::remote, std::move(*pattern)};
  } else if (origin != "local") {
    return support::fail("a grant's origin is \"local\" or \"remote\"");
  }
  auto windows = compile_labels(support::find_member(entry, "windows"));
  if (!windows) return std::unexpected(windows.error());
  auto webviews = compile_labels(support::find_member(entry, "webviews"));
  if (!webviews) return std::unexpected(webviews.error());
  grant.window_patterns = std::move(*windows);
  grant.webview_patterns = std::move(*webviews);
  return grant;
}

}  // namespace

support::Result<LabelPattern> LabelPattern::compile(std::string_view text) {
  auto bad = [&](std::string reason, std::size_t at) {
    return support::fail("invalid label pattern \"" + std::string(text) + "\": " + reason + " at position " +
                         std::to_string(at));
  };
  if (text.empty()) return bad("empty pattern", 0);
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\0') return bad("NUL character", i);
    if (c == '\\') {
      if (i + 1 == text.size()) return bad("trailing backslash", i);
      i += 2;
    } else if (c == '[') {
      std::size_t j = i + 1;
      if (j < text.size() && (text[j] == '!' || text[j] == '^')) ++j;
      if (j < text.size() && text[j] == ']') ++j;
      while (j < text.size() && text[j] != ']') {
        if (text[j] == '[' && j + 1 < text.size() && (text[j + 1] == ':' || text[j + 1] == '.' || text[j + 1] == '=')) {
          std::string close{text[j + 1], ']'};
          std::size_t end = text.find(close, j + 2);
          if (end == std::string_view::npos) return bad("unterminated character class name", j);
          j = end + 2;
        } else {
          ++j;
        }
      }
      if (j >= text.size()) return bad("unterminated bracket expression", i);
      i = j + 1;
    } else {
      ++i;
    }
  }
  LabelPattern pattern;
  pattern.text_ = std::string(text);
  return pattern;
}

bool LabelPattern::matches(std::string_view label) const {
  if (label.find('\0') != std::string_view::npos) return false;
  return ::fnmatch(text_.c_str(), std::string(label).c_str(), 0) == 0;
}

support::Result<OriginUrlPattern> OriginUrlPattern::parse(std::string_view text) {
  auto bad = [&](std::string reason) {
    return support::fail("invalid URL pattern \"" + std::string(text) + "\": " + reason);
  };
  std::size_t colon = text.find("://");
  if (colon == std::string_view::npos) return bad("expected <scheme>://<host>");
  if (!valid_scheme(text.substr(0, colon))) return bad("invalid scheme");
  auto parts = split_url(text);
  if (!parts) return bad("expected <scheme>://<host>");
  if (parts->host.empty()) return bad("empty host");
  for (char c : parts->host)
    if (static_cast<unsigned char>(c) <= ' ') return bad("invalid character in host");
  std::string_view after = text.substr(colon + 3);
  bool has_port = parts->port.size() > 0 || after.substr(0, after.find_first_of("/?#")).ends_with(':');
  if (has_port) {
    if (parts->port.empty()) return bad("empty port");
    if (parts->port != "*")
      for (char c : parts->port)
        if (c < '0' || c > '9') return bad("invalid port");
  }
  OriginUrlPattern pattern;
  pattern.text_ = std::string(text);
  pattern.scheme_ = parts->scheme;
  pattern.host_ = parts->host;
  if (has_port) pattern.port_ = parts->port;
  if (!parts->rest.empty()) pattern.path_ = parts->rest;
  return pattern;
}

bool OriginUrlPattern::matches(std::string_view url) const {
  auto parts = split_url(url);
  if (!parts || parts->scheme != scheme_ || parts->host.empty()) return false;
  if (!wildcard_match(host_, parts->host)) return false;
  if (port_ && !wildcard_match(*port_, parts->port)) return false;
  if (path_ && !wildcard_match(*path_, parts->rest)) return false;
  return true;
}

bool is_app_page_url(std::string_view url) {
  if (url.size() < kAppPageOrigin.size() || lowered(url.substr(0, kAppPageOrigin.size())) != kAppPageOrigin)
    return false;
  if (url.size() == kAppPageOrigin.size()) return true;
  char next = url[kAppPageOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool Caller::is_local_page() const { return is_app_page_url(page_url); }

std::string refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string_view command_module(std::string_view command) {
  if (!command.starts_with("plugin:")) return kAppManifestKey;
  std::string_view rest = command.substr(7);
  return rest.substr(0, rest.find('|'));
}

std::vector<const CommandGrant*> CommandAuthority::admitting_grants(const Caller& caller,
                                                                   std::string_view command) const {
  std::vector<const CommandGrant*> out;
  if (denials_by_command.contains(command)) return out;
  auto it = grants_by_command.find(command);
  if (it == grants_by_command.end()) return out;
  const bool local = caller.is_local_page();
  for (const auto& grant : it->second) {
    bool origin_ok = grant.invoke_origin.kind == InvokeOrigin::Kind::local
                         ? local
                         : !local && grant.invoke_origin.url && grant.invoke_origin.url->matches(caller.page_url);
    if (!origin_ok) continue;
    bool labels_ok = false;
    for (const auto& p : grant.webview_patterns) labels_ok = labels_ok || p.matches(caller.webview_label);
    for (const auto& p : grant.window_patterns) labels_ok = labels_ok || p.matches(caller.window_label);
    if (labels_ok) out.push_back(&grant);
  }
  return out;
}

std::expected<Admission, std::string> CommandAuthority::admit(const Caller& caller, std::string_view command) const {
  Admission admission;
  auto scope = scopes_by_module.find(command_module(command));
  if (scope != scopes_by_module.end()) admission.module_scope = &scope->second;
  if (!command.starts_with("plugin:") && !checks_app_commands) return admission;
  admission.grants = admitting_grants(caller, command);
  if (admission.grants.empty()) return std::unexpected(refusal_text(command));
  return admission;
}

support::Result<CommandAuthority> build_command_authority(std::string_view grants_json) {
  auto parsed = support::parse_json(grants_json);
  if (!parsed) return std::unexpected(std::move(parsed.error()).context("reading the command grants"));
  const Json* grants = support::find_member(*parsed, "grants");
  if (!grants || !grants->is_array()) return support::fail("the command grants have no grant list");
  CommandAuthority authority;
  for (const auto& entry : *grants) {
    if (!entry.is_object()) return support::fail("a command grant must be an object");
    auto commands = support::find_member(entry, "commands");
    if (!commands || !commands->is_array()) return support::fail("a command grant needs its commands");
    for (const auto& command : *commands) {
      if (!command.is_string()) return support::fail("a command grant's commands must be texts");
      // every grant gets its own compiled patterns
      auto grant = build_grant(entry);
      if (!grant) return std::unexpected(std::move(grant.error()).context("granting " + command.get<std::string>()));
      authority.grants_by_command[command.get<std::string>()].push_back(std::move(*grant));
    }
  }
  if (const Json* scopes = support::find_member(*parsed, "module_scopes")) {
    if (!scopes->is_object()) return support::fail("module scopes must be an object");
    for (const auto& [module, entries] : scopes->items()) {
      ScopeEntries scope;
      for (const char* side : {"allow", "deny"}) {
        const Json* list = support::find_member(entries, side);
        if (!list) continue;
        if (!list->is_array()) return support::fail("the scope of module " + module + " must hold lists");
        (std::string_view(side) == "allow" ? scope.allow : scope.deny).assign(list->begin(), list->end());
      }
      authority.scopes_by_module.emplace(module, std::move(scope));
    }
  }
  authority.checks_app_commands = true;
  return authority;
}

}  // namespace kavri::desktop
