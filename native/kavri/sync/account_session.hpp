// The account session that turns cloud sync on: `account-session.json` in the state directory, an object
// with `version`, `accountUrl`, `accessToken` and `deviceId`. Any other content (the desktop's protected
// sign-in, a bare token, a broken file) is no session and leaves cloud sync off.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/support/error.hpp"

namespace kavri::sync {

inline constexpr std::string_view kAccountSessionFile = "account-session.json";

struct AccountSession {
  std::uint32_t version = 0;  // read, not used
  std::string account_url;
  std::string access_token;
  std::string device_id;  // read, not used by the push
  bool operator==(const AccountSession&) const = default;
};

// The session in `text`: one JSON object (blanks around it allowed), the four members once each with their
// JSON types; other members are ignored. Nothing for anything else.
std::optional<AccountSession> parse_account_session(std::string_view text);

// The session of the state directory, or nothing (no file, unreadable, another form). Reports nothing.
std::optional<AccountSession> read_account_session(const std::filesystem::path& state_dir);

// The file's text for `session`: members in the order above, two-space indented.
std::string account_session_text(const AccountSession& session);

struct AccountLink {
  std::string account_url;
  std::string access_token;
  std::optional<std::string> device_id;  // a new UUID when not given
};

// Writes the session of `link` as version 1, mode 0600, through a temporary file. Refuses to replace a file
// that is not a session of this form: the desktop keeps its own sign-in there. Returns what was written.
support::Result<AccountSession> link_account_session(const std::filesystem::path& state_dir, AccountLink link);

}  // namespace kavri::sync
