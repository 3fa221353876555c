// Project shells and the shell lists of the whole read model.
#pragma once

#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/contracts/orchestration/shell.hpp"

namespace kavri::core {

contracts::OrchestrationProjectShell build_project_shell(const contracts::OrchestrationProject& project);

// Live projects, and live threads (only the archived ones when `archived_only`), in list order, with the
// model's sequence and time.
contracts::OrchestrationShellSnapshot build_shell_lists(const contracts::OrchestrationReadModel& model,
                                                        bool archived_only);

}  // namespace kavri::core
