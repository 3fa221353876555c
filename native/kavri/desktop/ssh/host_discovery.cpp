#include "kavri/desktop/ssh/host_discovery.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "kavri/desktop/ssh/ssh_target.hpp"
#include "kavri/support/ascii.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::desktop::ssh {

namespace fs = std::filesystem;
using support::Json;

fs::path ssh_home_dir() {
  if (const char* home = std::getenv("HOME")) return home;
  if (const char* profile = std::getenv("USERPROFILE")) return profile;
  return "/";
}

namespace {

std::optional<std::string> read_utf8(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !support::process::is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t ws = support::unicode_white_space_at(text, i);
    if (ws) {
      i += ws;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && !support::unicode_white_space_at(text, j)) ++j;
    out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

void read_include(const fs::path& home, const std::string& token, std::vector<SshConfigHost>& hosts,
                  std::vector<fs::path>& visited, int depth) {
  fs::path path;
  if (token.starts_with("~/")) path = home / token.substr(2);
  else if (token.starts_with("/")) path = token;
  else path = home / ".ssh" / token;
  if (path.string().find('*') == std::string::npos) return parse_ssh_config(home, path, hosts, visited, depth + 1);
  const fs::path dir = path.parent_path();
  const std::string pattern = path.filename().string();
  if (dir.empty() || pattern.empty()) return;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<fs::path> kept;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (matches_file_pattern(pattern, it->path().filename().string())) kept.push_back(it->path());
  }
  std::sort(kept.begin(), kept.end(), [](const fs::path& a, const fs::path& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
  });
  for (const auto& file : kept) parse_ssh_config(home, file, hosts, visited, depth + 1);
}

bool is_ip_address(const std::string& host) {
  unsigned char buffer[16];
  return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

Json entry(const std::string& alias, const std::string& hostname, const std::optional<std::string>& user,
           std::optional<std::uint16_t> port, const char* source) {
  Json out = Json::object();
  out["alias"] = alias;
  out["hostname"] = hostname;
  out["username"] = user ? Json(*user) : Json(nullptr);
  out["port"] = port ? Json(*port) : Json(nullptr);
  out["source"] = source;
  return out;
}

}  // namespace

bool matches_file_pattern(std::string_view pattern, std::string_view name) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto star = pattern.find('*', start);
    pieces.push_back(pattern.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  if (pieces.size() == 1) return pattern == name;
  if (!name.starts_with(pieces.front())) return false;
  std::string_view rest = name.substr(pieces.front().size());
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    const auto at = rest.find(pieces[i]);
    if (at == std::string_view::npos) return false;
    rest.remove_prefix(at + pieces[i].size());
  }
  return rest.ends_with(pieces.back());
}

void parse_ssh_config(const fs::path& home, const fs::path& file, std::vector<SshConfigHost>& hosts,
                      std::vector<fs::path>& visited, int depth) {
  if (depth > 8) return;
  for (const auto& seen : visited)
    if (same_path(seen, file)) return;
  visited.push_back(file);
  const auto text = read_utf8(file);
  if (!text) return;
  std::vector<std::size_t> block;
  for (std::string_view raw : lines_of(*text)) {
    if (const auto hash = raw.find('#'); hash != std::string_view::npos) raw = raw.substr(0, hash);
    const std::string_view line = support::trim_unicode_white_space(raw);
    if (line.empty()) continue;
    const auto split = line.find_first_of(" \t=");
    if (split == std::string_view::npos) continue;
    const std::string keyword = support::ascii_lower(line.substr(0, split));
    std::string_view value = support::trim_unicode_white_space(line.substr(split + 1));
    while (!value.empty() && value.front() == '=') value.remove_prefix(1);
    value = support::trim_unicode_white_space(value);
    if (keyword == "host") {
      block.clear();
      for (auto& token : words(value)) {
        if (token.find_first_of("*?") != std::string::npos || token.starts_with("!")) continue;
        hosts.push_back(SshConfigHost{token, std::nullopt, std::nullopt, std::nullopt});
        block.push_back(hosts.size() - 1);
      }
    } else if (keyword == "hostname") {
      for (auto i : block) hosts[i].hostname = std::string(value);
    } else if (keyword == "user") {
      for (auto i : block) hosts[i].user = std::string(value);
    } else if (keyword == "port") {
      for (auto i : block) hosts[i].port = parse_port_text(value);
    } else if (keyword == "match") {
      block.clear();
    } else if (keyword == "include") {
      for (const auto& token : words(value)) read_include(home, token, hosts, visited, depth);
    }
  }
}

Json scan_ssh_hosts(const fs::path& home) {
  Json out = Json::array();
  try {
    std::vector<SshConfigHost> hosts;
    std::vector<fs::path> visited;
    parse_ssh_config(home, home / ".ssh" / "config", hosts, visited, 0);
    std::set<std::string> seen;
    for (const auto& host : hosts) {
      if (!seen.insert(host.alias).second) continue;
      out.push_back(entry(host.alias, host.hostname.value_or(host.alias), host.user, host.port, "ssh-config"));
    }
    const auto known = read_utf8(home / ".ssh" / "known_hosts");
    if (!known) return out;
    for (std::string_view raw : lines_of(*known)) {
      const std::string_view line = support::trim_unicode_white_space(raw);
      if (line.empty() || line.front() == '#' || line.front() == '@' || line.front() == '|') continue;
      const auto fields = words(line);
      if (fields.empty()) continue;
      std::string_view names = fields.front();
      while (!names.empty()) {
        const auto comma = names.find(',');
        const std::string_view piece = names.substr(0, comma);
        names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
        if (piece.empty()) continue;
        std::string host(piece);
        std::optional<std::uint16_t> port;
        if (piece.front() == '[') {
          if (const auto close = piece.find("]:"); close != std::string_view::npos) {
            host = std::string(piece.substr(1, close - 1));
            port = parse_port_text(piece.substr(close + 2));
            if (host.empty()) continue;
          }
        }
        if (is_ip_address(host) || !seen.insert(host).second) continue;
        out.push_back(entry(host, host, std::nullopt, port, "known-hosts"));
      }
    }
  } catch (const std::exception&) {
    return Json::array();
  }
  return out;
}

}  // namespace kavri::desktop::ssh
