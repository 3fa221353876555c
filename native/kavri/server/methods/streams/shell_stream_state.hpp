// What one shell stream has last told its client about every project and thread, so that an item that
// tells the client nothing new is not sent: a busy thread yields an up-to-date shell for every event, and
// a replay of a long log yields the same shell again and again. Owned and used by one stream task only.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/contracts/orchestration/shell.hpp"

namespace kavri::server::streams {

class ShellStreamState {
 public:
  // Forgets everything, then remembers every project and thread shell of the snapshot as shown.
  void reset_from_snapshot(const contracts::OrchestrationShellSnapshot& snapshot);

  // True when `item` is to go out; remembers what it tells the client. An upsert equal in every field to
  // the shell last shown for its id is held back, and so is a removal already reported; a snapshot resets
  // the state; "synchronized" always goes.
  bool filter_shell_item(const contracts::OrchestrationShellStreamItem& item);

 private:
  template <class Shell>
  using Shown = std::unordered_map<std::string, Shell, contracts::IdTextHash, std::equal_to<>>;
  using Removed = std::unordered_set<std::string, contracts::IdTextHash, std::equal_to<>>;

  template <class Shell>
  static bool admit_upsert(Shown<Shell>& shown, Removed& removed, const Shell& shell);
  template <class Shell>
  static bool admit_removal(Shown<Shell>& shown, Removed& removed, std::string_view id);

  Shown<contracts::OrchestrationThreadShell> threads_;
  Shown<contracts::OrchestrationProjectShell> projects_;
  Removed removed_threads_;
  Removed removed_projects_;
};

}  // namespace kavri::server::streams
