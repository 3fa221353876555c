// JSON values of the nested records that commands carry, in their stored forms (members left out or
// written as null as the stored form says). Only the command value form uses them.
#pragma once

#include <vector>

#include "kavri/contracts/commands/records.hpp"
#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/contracts/project.hpp"
#include "kavri/support/json.hpp"

namespace kavri::contracts::internal {

support::Json value_of(const ModelSelection& selection);
support::Json value_of(const std::vector<ProjectScript>& scripts);
support::Json value_of(const ThreadOrigin& origin);
support::Json value_of(const QlixThreadAccount& account);
support::Json value_of(const SourceProposedPlanReference& reference);
support::Json value_of(const OrchestrationSession& session);
support::Json value_of(const OrchestrationProposedPlan& plan);
support::Json value_of(const std::vector<OrchestrationCheckpointFile>& files);
support::Json value_of(const OrchestrationThreadActivity& activity);
support::Json value_of(const UploadChatAttachment& attachment);
support::Json value_of(const TurnStartMessage& message);
support::Json value_of(const BootstrapCreateThread& create);
support::Json value_of(const BootstrapPrepareWorktree& prepare);
support::Json value_of(const TurnStartBootstrap& bootstrap);
support::Json value_of(const ThreadHistoryImportMessage& message);

}  // namespace kavri::contracts::internal
