// The command authority: before any native command runs, it decides whether the calling window, web view
// and page may call it. Built once with the application context (from assets/grants.json) and read-only
// afterwards, so any thread may consult it.
//
// How the shell calls it, for every message a page posts:
//
//   desktop::Caller caller{.window_label = "main", .webview_label = "main",
//                          .page_url = webkit_web_view_get_uri(view)};
//   auto verdict = context.authority.admit(caller, command);
//   if (!verdict) reject(verdict.error());          // "Command <name> not allowed by ACL"
//   else run it (commands/router.hpp does both steps and the dispatch).
//
// Which pages are the application's own: those loaded from the application's scheme (`kavri://app/...`),
// in whichever web view. A preview web view showing one would hold every grant of the main window (its
// window is "main"), so the shell never lets one get there: the preview views' context has no such scheme,
// their navigations to it are refused (`is_app_page_url`) and so are their messages from such a page.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::desktop {

// A shell-style wildcard over a whole label, case significant (fnmatch(3) with flags 0). Compiling checks
// the pattern's syntax: a bracket expression must be closed and a backslash must escape something.
class LabelPattern {
 public:
  static support::Result<LabelPattern> compile(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }
  bool operator==(const LabelPattern& other) const { return text_ == other.text_; }

 private:
  std::string text_;
};

// A URL pattern of the form "<scheme>://<host>[:<port>][<path>]" where the host and path may hold "*"
// (any run of characters). A pattern without a port matches every port, and one without a path every path,
// query and fragment. Scheme and host compare without regard to ASCII case, as URLs do.
class OriginUrlPattern {
 public:
  static support::Result<OriginUrlPattern> parse(std::string_view text);
  bool matches(std::string_view url) const;
  const std::string& text() const { return text_; }
  bool operator==(const OriginUrlPattern& other) const { return text_ == other.text_; }

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;
  std::optional<std::string> port_;
  std::optional<std::string> path_;
};

struct InvokeOrigin {
  enum class Kind : std::uint8_t { local, remote };
  Kind kind = Kind::local;
  std::optional<OriginUrlPattern> url;  // set for remote
  bool operator==(const InvokeOrigin&) const = default;
};

struct CommandGrant {
  InvokeOrigin invoke_origin;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  std::optional<std::uint64_t> scope_id;
  bool operator==(const CommandGrant&) const = default;
};

struct ScopeEntries {
  std::vector<support::Json> allow;
  std::vector<support::Json> deny;
  bool operator==(const ScopeEntries&) const = default;
};

// The scheme and host of the application's own pages.
inline constexpr std::string_view kAppPageOrigin = "kavri://app";
// True for "kavri://app", "kavri://app/..." (any letter case of scheme and host).
bool is_app_page_url(std::string_view url);

// Who calls: the labels of the calling web view and of the window holding it, and the address of the page
// it shows.
struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view page_url;
  // Local for a page of the application's scheme.
  bool is_local_page() const;
};

// What an admitted call may consult: the admitting grants and the scope entries of its module.
struct Admission {
  std::vector<const CommandGrant*> grants;
  const ScopeEntries* module_scope = nullptr;  // only the opener has one
};

struct CommandAuthority {
  using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;
  GrantMap grants_by_command;
  GrantMap denials_by_command;
  std::map<std::uint64_t, ScopeEntries> scopes_by_id;
  std::map<std::string, ScopeEntries, std::less<>> scopes_by_module;
  bool checks_app_commands = true;

  // The grants that admit `caller` to `command`; empty when refused.
  std::vector<const CommandGrant*> admitting_grants(const Caller& caller, std::string_view command) const;
  // The admission, or the refusal text "Command <command> not allowed by ACL".
  std::expected<Admission, std::string> admit(const Caller& caller, std::string_view command) const;
};

// "Command <command> not allowed by ACL".
std::string refusal_text(std::string_view command);

// The module a command belongs to: "window" for "plugin:window|close", "__app-acl__" for an own command.
std::string_view command_module(std::string_view command);

// Builds the authority from its data text, compiling every label pattern and parsing every URL pattern
// afresh for each grant. Fails with the pattern's error (its position and reason) on a bad pattern.
support::Result<CommandAuthority> build_command_authority(std::string_view grants_json);

}  // namespace kavri::desktop
