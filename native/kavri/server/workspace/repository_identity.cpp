#include "kavri/server/workspace/repository_identity.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

#include "kavri/server/workspace/git_runner.hpp"

namespace kavri::server::workspace {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// A network address split into host and path (both as written); nothing for a local one.
struct NetworkAddress {
  std::string host;
  std::string path;
};

std::optional<NetworkAddress> network_address(std::string_view url) {
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    if (lower(url.substr(0, scheme)) == "file") return std::nullopt;
    std::string_view rest = url.substr(scheme + 3);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {  // an IPv6 literal keeps its colons
      const auto close = authority.find(']');
      authority = authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1);
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
      authority = authority.substr(0, colon);
    }
    return NetworkAddress{std::string(authority), std::string(path)};
  }
  // git's scp form: a colon before any slash ("git@host:owner/name.git"); a path with a slash first is local.
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (url.substr(0, colon).find('/') != std::string_view::npos) return std::nullopt;
  std::string_view authority = url.substr(0, colon);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return NetworkAddress{std::string(authority), std::string(url.substr(colon + 1))};
}

// The path's segments joined by single slashes, without a final ".git".
std::string clean_network_path(std::string_view path) {
  std::string out;
  std::size_t at = 0;
  while (at <= path.size()) {
    const auto next = std::min(path.find('/', at), path.size());
    std::string_view segment = path.substr(at, next - at);
    if (!segment.empty()) {
      if (!out.empty()) out += '/';
      out += segment;
    }
    at = next + 1;
  }
  if (out.size() > 4 && out.ends_with(".git")) out.resize(out.size() - 4);
  return out;
}

std::optional<std::string> known_provider(const std::string& host) {
  if (host == "github.com") return "github";
  if (host == "gitlab.com") return "gitlab";
  if (host == "bitbucket.org") return "bitbucket";
  return std::nullopt;
}

std::string local_key(std::string_view url, const std::string& base) {
  if (lower(url.substr(0, std::min<std::size_t>(url.size(), 7))) == "file://") url.remove_prefix(7);
  fs::path path(url);
  if (path.is_relative()) path = fs::path(base) / path;
  std::string text = path.lexically_normal().generic_string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  if (text.size() > 5 && text.ends_with("/.git")) text.resize(text.size() - 5);
  return text;
}

std::optional<std::string> non_empty(std::string text) {
  if (trim(text).empty()) return std::nullopt;
  return text;
}

// The address without a password ("https://user:secret@host/…" becomes "https://user@host/…"): clients see
// the locator.
std::string without_password(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const auto start = scheme + 3;
  const auto end = std::min(url.find('/', start), url.size());
  const auto at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const auto colon = url.substr(start, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start + colon)) + std::string(url.substr(start + at));
}

}  // namespace

std::string repository_canonical_key(std::string_view remote_url, const std::string& base) {
  const std::string_view url = trim(remote_url);
  if (url.empty()) return {};
  if (auto address = network_address(url)) {
    const std::string host = lower(address->host);
    std::string path = clean_network_path(address->path);
    if (known_provider(host)) path = lower(path);
    return path.empty() ? host : host + "/" + path;
  }
  return local_key(url, base);
}

contracts::RepositoryIdentity repository_identity_from_remote(std::string remote_name, std::string remote_url,
                                                              std::string root) {
  contracts::RepositoryIdentity identity;
  identity.canonical_key = repository_canonical_key(remote_url, root);
  const std::string_view url = trim(remote_url);
  std::string path;
  if (auto address = network_address(url)) {
    path = clean_network_path(address->path);
    identity.provider = known_provider(lower(address->host));
  } else {
    path = identity.canonical_key;
  }
  const auto last = path.rfind('/');
  std::string name = last == std::string::npos ? path : path.substr(last + 1);
  if (name.size() > 4 && name.ends_with(".git")) name.resize(name.size() - 4);
  if (network_address(url) && last != std::string::npos) identity.owner = non_empty(path.substr(0, last));
  identity.name = non_empty(name);
  identity.display_name = identity.name;
  identity.root_path = non_empty(std::move(root));
  identity.locator = contracts::RepositoryIdentityLocator{std::move(remote_name), without_password(url)};
  return identity;
}

std::optional<contracts::RepositoryIdentity> read_repository_identity(const std::string& workspace_root) {
  std::error_code error;
  if (workspace_root.empty() || !fs::is_directory(workspace_root, error)) return std::nullopt;
  auto top = run_git(workspace_root, {"rev-parse", "--show-toplevel"});
  if (!top || top->empty()) return std::nullopt;
  // Every remote's address in one run: "remote.<name>.url" and the address, each record ended by NUL.
  auto urls = run_git(workspace_root, {"config", "-z", "--get-regexp", R"(^remote\..*\.url$)"});
  if (!urls) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> remotes;
  std::string_view rest = *urls;
  while (!rest.empty()) {
    const auto end = std::min(rest.find('\0'), rest.size());
    std::string_view record = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const auto newline = record.find('\n');
    if (newline == std::string_view::npos) continue;
    std::string_view key = record.substr(0, newline);
    std::string_view url = trim(record.substr(newline + 1));
    if (!key.starts_with("remote.") || !key.ends_with(".url") || key.size() <= 11 || url.empty()) continue;
    std::string name(key.substr(7, key.size() - 11));
    // the first address of a remote is the one git fetches from
    if (std::ranges::none_of(remotes, [&](const auto& remote) { return remote.first == name; }))
      remotes.emplace_back(std::move(name), std::string(url));
  }
  if (remotes.empty()) return std::nullopt;
  auto chosen = std::ranges::find_if(remotes, [](const auto& remote) { return remote.first == "origin"; });
  if (chosen == remotes.end()) chosen = std::ranges::min_element(remotes, {}, [](const auto& remote) { return remote.first; });
  return repository_identity_from_remote(chosen->first, chosen->second, *top);
}

std::optional<contracts::RepositoryIdentity> RepositoryIdentityCache::get(const std::string& workspace_root) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    if (auto found = entries_.find(workspace_root); found != entries_.end() && now - found->second.read_at < lifetime_)
      return found->second.identity;
  }
  // git runs without the lock; two readers of one root at once both read, the later result stays
  auto identity = read_repository_identity(workspace_root);
  std::lock_guard lock(mutex_);
  entries_[workspace_root] = Entry{now, identity};
  return identity;
}

std::optional<std::optional<contracts::RepositoryIdentity>> RepositoryIdentityCache::known(
    const std::string& workspace_root) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    if (auto found = entries_.find(workspace_root); found != entries_.end() && now - found->second.read_at < lifetime_)
      return found->second.identity;
  }
  std::error_code error;
  if (workspace_root.empty() || !fs::is_directory(workspace_root, error))
    return std::optional<contracts::RepositoryIdentity>();
  return std::nullopt;
}

RepositoryIdentityCache& repository_identity_cache() {
  static RepositoryIdentityCache cache;
  return cache;
}

void fill_repository_identities(std::vector<contracts::OrchestrationProjectShell>& projects,
                                RepositoryIdentityCache& cache) {
  for (auto& project : projects) {
    if (!project.repository_identity.is_absent()) continue;
    if (auto identity = cache.get(project.workspace_root)) project.repository_identity = std::move(*identity);
  }
}

bool fill_known_repository_identities(std::vector<contracts::OrchestrationProjectShell>& projects,
                                      RepositoryIdentityCache& cache) {
  bool done = true;
  for (auto& project : projects) {
    if (!project.repository_identity.is_absent()) continue;
    auto known = cache.known(project.workspace_root);
    if (!known) done = false;
    else if (*known) project.repository_identity = std::move(**known);
  }
  return done;
}

}  // namespace kavri::server::workspace
