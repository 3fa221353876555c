#include "kavri/desktop/ssh/ssh_target.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "kavri/support/ascii.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::desktop::ssh {

using support::Json;

namespace {

support::Error bad_target(std::string_view what) { return support::Error("invalid SshTarget: " + std::string(what)); }

support::Result<std::string> text_field(const Json& value, std::string_view name) {
  if (!value.is_string()) return std::unexpected(bad_target("`" + std::string(name) + "` must be a string"));
  return value.get<std::string>();
}

support::Result<std::optional<std::string>> optional_text(const Json* value, std::string_view name) {
  if (!value || value->is_null()) return std::optional<std::string>();
  auto text = text_field(*value, name);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

support::Result<std::optional<std::uint16_t>> optional_port(const Json* value) {
  if (!value || value->is_null()) return std::optional<std::uint16_t>();
  if (!value->is_number_integer() || value->get<std::int64_t>() < 0 || value->get<std::int64_t>() > 65535)
    return std::unexpected(bad_target("`port` must be a number from 0 to 65535"));
  return std::optional<std::uint16_t>(static_cast<std::uint16_t>(value->get<std::int64_t>()));
}

// What ssh could take for an option or split into two words.
bool unsafe_word(std::string_view text) {
  if (text.empty() || text.front() == '-') return true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c == 0x7F) return true;
    // C1 controls (U+0080..U+009F) and the other white space
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    if (support::unicode_white_space_at(text, i) != 0) return true;
  }
  return false;
}

}  // namespace

support::Result<SshTarget> decode_ssh_target(const Json& value) {
  const Json *alias = nullptr, *hostname = nullptr, *username = nullptr, *port = nullptr;
  if (value.is_object()) {
    auto member = [&](const char* key) -> const Json* {
      auto it = value.find(key);
      return it == value.end() ? nullptr : &*it;
    };
    alias = member("alias"), hostname = member("hostname"), username = member("username"), port = member("port");
    if (!alias) return std::unexpected(bad_target("missing field `alias`"));
    if (!hostname) return std::unexpected(bad_target("missing field `hostname`"));
  } else if (value.is_array()) {
    if (value.size() != 4) return std::unexpected(bad_target("an array must hold 4 elements"));
    alias = &value[0], hostname = &value[1], username = &value[2], port = &value[3];
  } else {
    return std::unexpected(bad_target("expected an object or an array"));
  }
  SshTarget target;
  auto a = text_field(*alias, "alias");
  if (!a) return std::unexpected(a.error());
  auto h = text_field(*hostname, "hostname");
  if (!h) return std::unexpected(h.error());
  auto u = optional_text(username, "username");
  if (!u) return std::unexpected(u.error());
  auto p = optional_port(port);
  if (!p) return std::unexpected(p.error());
  return SshTarget{std::move(*a), std::move(*h), std::move(*u), *p};
}

support::Result<void> check_ssh_target(const SshTarget& target) {
  const bool by_alias = !support::is_blank(target.alias);
  if (unsafe_word(by_alias ? target.alias : target.hostname))
    return support::fail(std::string("invalid SSH target: ") + (by_alias ? "alias" : "hostname"));
  if (target.username && !support::is_blank(*target.username) && unsafe_word(*target.username))
    return support::fail("invalid SSH target: username");
  return {};
}

Json ssh_target_json(const SshTarget& target) {
  Json out = Json::object();
  out["alias"] = target.alias;
  out["hostname"] = target.hostname;
  out["username"] = target.username ? Json(*target.username) : Json(nullptr);
  out["port"] = target.port ? Json(*target.port) : Json(nullptr);
  return out;
}

std::string ssh_host_name(const SshTarget& target) {
  return support::is_blank(target.alias) ? target.hostname : target.alias;
}

std::string format_ssh_destination(const SshTarget& target) {
  if (target.username && !support::is_blank(*target.username)) return *target.username + "@" + ssh_host_name(target);
  return ssh_host_name(target);
}

std::string format_ssh_target_key(const SshTarget& target) {
  return target.username.value_or("") + "@" + ssh_host_name(target) + ":" + std::to_string(target.port.value_or(22));
}

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::string> find_prefixed_line_value(std::string_view text, std::string_view prefix) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with(prefix)) {
      const auto rest = support::trim_unicode_white_space(line.substr(prefix.size()));
      if (rest.empty()) return std::nullopt;
      return std::string(rest);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

namespace {

// The changed-host-key warning's frame and its general advice; its headline, the fingerprint, the offending
// known_hosts line, the way to remove it and ssh's verdict stay.
constexpr std::array<std::string_view, 5> kHostKeyBoilerplate = {
    "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!",
    "Someone could be eavesdropping on you right now (man-in-the-middle attack)!",
    "It is also possible that a host key has just been changed.",
    "Please contact your system administrator.",
    "to get rid of this message.",
};

}  // namespace

std::string without_ssh_notices(std::string_view error_output) {
  std::string kept;
  while (!error_output.empty()) {
    const auto end = error_output.find('\n');
    const std::string_view line = error_output.substr(0, end == std::string_view::npos ? error_output.size() : end + 1);
    error_output.remove_prefix(line.size());
    if (line.starts_with("Warning: Permanently added ") && line.find("to the list of known hosts") != std::string_view::npos) continue;
    const std::string_view text = support::trim_unicode_white_space(line);
    if (!text.empty() && text.find_first_not_of('@') == std::string_view::npos) continue;
    if (std::ranges::any_of(kHostKeyBoilerplate, [&](std::string_view advice) { return text.ends_with(advice); })) continue;
    if (text.size() > 2 && text.starts_with("@ ") && text.ends_with(" @")) {
      kept += support::trim_unicode_white_space(text.substr(1, text.size() - 2));
      kept += '\n';
      continue;
    }
    kept += line;
  }
  return kept;
}

bool is_ssh_auth_failure(std::string_view error_output) {
  const std::string lower = support::ascii_lower(error_output);
  for (std::string_view needle : {"permission denied", "password", "too many authentication failures"})
    if (lower.find(needle) != std::string::npos) return true;
  return false;
}

}  // namespace kavri::desktop::ssh
