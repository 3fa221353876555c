#include "kavri/server/workspace/default_branch.hpp"

#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "kavri/server/workspace/git_runner.hpp"
#include "kavri/server/workspace/poll_memo.hpp"

namespace kavri::server::workspace {

namespace {

constexpr std::string_view kOriginHead = "refs/remotes/origin/HEAD";
constexpr std::string_view kRemotes = "refs/remotes/";
constexpr std::string_view kHeads = "refs/heads/";

// Distances by the two commits they were counted between: a count never changes while both stay put.
PollMemo<std::uint64_t>& known_counts() {
  static PollMemo<std::uint64_t> memo;
  return memo;
}

struct RefLine {
  std::string symref;
  std::string oid;
};

struct RefsRun {
  bool has_remote = false;
  std::map<std::string, RefLine, std::less<>> refs;  // by full name
};

// One `for-each-ref` over the refs that can name the default branch, with git's trace naming every
// `remote.*` setting it reads on standard error. The trace carries remote URLs: it is read for the keys
// only, and never shown or logged.
RefsRun run_refs(const std::string& cwd) {
  static const std::vector<std::string> args = {
      "for-each-ref",      "--format=%(refname)%00%(symref)%00%(objectname)", std::string(kOriginHead),
      "refs/heads/main",   "refs/heads/master",
      "refs/remotes/origin/main", "refs/remotes/origin/master"};
  static const std::vector<std::pair<std::string, std::string>> env = {
      {"GIT_TRACE2", "2"}, {"GIT_TRACE2_BRIEF", "1"}, {"GIT_TRACE2_CONFIG_PARAMS", "remote.*"}};
  RefsRun run;
  auto ran = run_git_process(cwd, args, GitRun::lookup, env);
  if (!ran) return run;
  for_each_piece(ran->err, '\n', [&](std::string_view line) {
    // "def_param scope:<scope> remote.<name>.<key>=<value>": a remote is configured.
    if (!line.starts_with("def_param ")) return;
    const std::size_t key = line.find(" remote.");
    if (key == std::string_view::npos) return;
    const std::string_view setting = line.substr(key + 8);
    if (setting.substr(0, setting.find('=')).find('.') != std::string_view::npos) run.has_remote = true;
  });
  if (!ran->success()) return run;
  for_each_piece(ran->out, '\n', [&](std::string_view line) {
    // Three fields; the symbolic target is most often empty.
    std::vector<std::string_view> fields;
    for_each_piece(line, '\0', [&](std::string_view field) { fields.push_back(field); });
    if (fields.size() != 3) return;
    run.refs.insert_or_assign(std::string(fields[0]), RefLine{std::string(fields[1]), std::string(fields[2])});
  });
  return run;
}

// `git rev-list --count {base}..HEAD`; nothing when it fails, prints nothing or does not read.
std::optional<std::uint64_t> count_ahead_of(const std::string& cwd, const std::string& base, bool& printed) {
  auto counted = run_git(cwd, {"rev-list", "--count", "--end-of-options", base + "..HEAD"});
  printed = counted && !counted->empty();
  if (!printed) return std::nullopt;
  return read_git_count(*counted);
}

struct DefaultRef {
  std::optional<std::string> name;  // without "origin/"
  std::string ref;                  // the ref the distance is counted against
};

// origin's HEAD, else main, else master.
DefaultRef pick_default(const RefsRun& run) {
  DefaultRef picked;
  if (auto head = run.refs.find(kOriginHead); head != run.refs.end() && head->second.symref.starts_with(kRemotes)) {
    std::string_view name = std::string_view(head->second.symref).substr(kRemotes.size());
    if (name.starts_with("origin/")) name.remove_prefix(7);
    picked.name = std::string(name);
    picked.ref = head->second.symref;
    return picked;
  }
  for (const std::string name : {"main", "master"}) {
    if (!run.refs.contains(std::string(kHeads) + name)) continue;
    picked.name = name;
    // The remote's copy of it when there is one, else the local branch.
    const std::string remote_copy = std::string(kRemotes) + "origin/" + name;
    picked.ref = run.refs.contains(remote_copy) ? remote_copy : std::string(kHeads) + name;
    break;
  }
  return picked;
}

}  // namespace

std::optional<std::string> default_branch_name(const std::string& cwd) { return pick_default(run_refs(cwd)).name; }

DefaultBranchFacts read_default_branch_facts(const std::string& cwd, const std::optional<std::string>& branch,
                                             const std::optional<std::string>& head_oid,
                                             const std::optional<UpstreamDistance>& upstream) {
  const RefsRun run = run_refs(cwd);
  DefaultBranchFacts facts;
  facts.has_remote = run.has_remote;

  const DefaultRef picked = pick_default(run);
  facts.default_branch = picked.name;
  const std::string& base_ref = picked.ref;
  if (!facts.default_branch || !head_oid) return facts;
  if (branch && *branch == *facts.default_branch) {
    // The default branch itself, never pushed (to an empty remote, say): what a first push publishes is what
    // no remote has yet. The count changes when HEAD or a remote's copy of the default branch moves.
    if (upstream || !run.has_remote) return facts;
    std::string key = *head_oid + "\0--remotes";
    for (const auto& [name, line] : run.refs)
      if (name.starts_with(kRemotes)) key += '\0' + line.oid;
    if (auto known = known_counts().find(key)) {
      facts.ahead_of_default = known;
      return facts;
    }
    auto counted = run_git(cwd, {"rev-list", "--count", "HEAD", "--not", "--remotes"});
    if (counted) facts.ahead_of_default = read_git_count(*counted);
    if (facts.ahead_of_default) known_counts().keep(key, *facts.ahead_of_default);
    return facts;
  }

  // Also on a detached HEAD: how far the checkout has moved from the default branch. Named as git would be
  // asked by hand: "origin/main", "main".
  const std::string name = base_ref.starts_with(kRemotes) ? base_ref.substr(kRemotes.size()) : base_ref.substr(kHeads.size());
  // A branch that tracks the default branch: git status has counted the same commits already.
  if (upstream && upstream->name == name) {
    facts.ahead_of_default = upstream->ahead;
    return facts;
  }
  auto base = run.refs.find(base_ref);
  const std::string key = *head_oid + '\0' + base_ref + '\0' + (base == run.refs.end() ? "" : base->second.oid);
  if (auto known = known_counts().find(key)) {
    facts.ahead_of_default = known;
    return facts;
  }
  bool printed = false;
  facts.ahead_of_default = count_ahead_of(cwd, name, printed);
  if (!printed && name != *facts.default_branch) facts.ahead_of_default = count_ahead_of(cwd, *facts.default_branch, printed);
  if (facts.ahead_of_default) known_counts().keep(key, *facts.ahead_of_default);
  return facts;
}

}  // namespace kavri::server::workspace
