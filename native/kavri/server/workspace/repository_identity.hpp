// How the server recognises a project's repository, so that clients can show clones, worktrees and folders of
// one repository as one project: the repository's git remote ("origin", else the first remote by name) names
// it, and the remote's address in a normal form is the key they share. A folder outside git, or a repository
// without any remote, has no identity.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kavri/contracts/orchestration/shell.hpp"
#include "kavri/contracts/project.hpp"

namespace kavri::server::workspace {

// The key of a remote address. A network address (URL or scp form "user@host:path") gives the host in lower
// case, "/" and the path, without user, port, surrounding slashes and a final ".git"; the path is lower-cased
// too on hosts that ignore its case (github.com, gitlab.com, bitbucket.org). A local address ("file://", an
// absolute or a relative path, the latter taken from `base`) gives the normalized absolute path without a
// final "/.git". Empty for an empty address.
std::string repository_canonical_key(std::string_view remote_url, const std::string& base);

// The identity of the repository whose top folder is `root`, known by its remote `remote_name` at
// `remote_url`: the key above, the remote as its locator (the address without a password), `root`, the
// repository's name (the address's last path segment without ".git", also its display name), for a network
// address the owner (the path before the name), and the provider ("github", "gitlab", "bitbucket") where the
// host is one of theirs.
contracts::RepositoryIdentity repository_identity_from_remote(std::string remote_name, std::string remote_url,
                                                              std::string root);

// Reads the identity of the repository holding `workspace_root` with git (blocking: run on the child-process
// pool). Nothing outside a work tree or without a remote.
std::optional<contracts::RepositoryIdentity> read_repository_identity(const std::string& workspace_root);

// Identities by workspace root, each read again once it is older than `lifetime`, so that shell snapshots do
// not run git for every project every time while a remote added later still shows up. Thread-safe.
class RepositoryIdentityCache {
 public:
  explicit RepositoryIdentityCache(std::chrono::steady_clock::duration lifetime = std::chrono::seconds(30))
      : lifetime_(lifetime) {}
  // Blocking when the root's entry is missing or old.
  std::optional<contracts::RepositoryIdentity> get(const std::string& workspace_root);
  // Without running git: the fresh entry, or no identity for a root that is not a folder; nothing when git
  // has to be asked.
  std::optional<std::optional<contracts::RepositoryIdentity>> known(const std::string& workspace_root);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point read_at;
    std::optional<contracts::RepositoryIdentity> identity;
  };
  std::chrono::steady_clock::duration lifetime_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// The server's one cache.
RepositoryIdentityCache& repository_identity_cache();

// Gives every project shell without an identity the one read for its workspace root (blocking).
void fill_repository_identities(std::vector<contracts::OrchestrationProjectShell>& projects,
                                RepositoryIdentityCache& cache = repository_identity_cache());
// The same where no git run is needed (see `known`); true when every shell is done, false when the blocking
// fill has to follow on the child-process pool.
bool fill_known_repository_identities(std::vector<contracts::OrchestrationProjectShell>& projects,
                                      RepositoryIdentityCache& cache = repository_identity_cache());

}  // namespace kavri::server::workspace
