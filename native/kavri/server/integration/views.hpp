// The thread, project and open-request objects of integration results. Keys come out in ascending byte
// order (the JSON objects are ordered maps) and an absent value is written as null, never left out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/server/integration/models.hpp"
#include "kavri/server/integration/requests.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::integration {

// threadId, projectId, title, origin ("tamberlyn" or "desktop"), status, model, effort, createdAt, updatedAt.
support::Json build_thread_view(const contracts::OrchestrationThread& thread, std::span<const IntegrationModel> models);
// The view with `archived` and the effective `settled` and `settledBy`.
support::Json build_thread_list_entry(const contracts::OrchestrationThread& thread,
                                      std::span<const IntegrationModel> models,
                                      std::optional<double> auto_settle_after_days);
// The view with the newest context-window report and the stored settled state.
support::Json build_thread_detail_view(const contracts::OrchestrationThread& thread,
                                       std::span<const IntegrationModel> models);
// Replaces `settled` by the effective state and sets `settledBy`, as of now.
void add_settled_fields(support::Json& view, const contracts::OrchestrationThread& thread,
                        std::optional<double> auto_settle_after_days);
bool thread_effectively_settled(const contracts::OrchestrationThread& thread,
                                std::optional<double> auto_settle_after_days, std::int64_t now_ms);

// The selection's "effort" option when it is text, else the listed model's default effort.
std::optional<std::string> thread_effort(const contracts::ModelSelection& selection,
                                         std::span<const IntegrationModel> models);

// The request item of an open approval or question with its `type` ("approval" or "input") and `turnId`.
std::optional<support::Json> build_pending_request_view(const OpenRequest& request, Roots roots);

// projectId, title, path, defaultModel, defaultEffort.
support::Json build_project_view(const contracts::OrchestrationProject& project);

}  // namespace kavri::server::integration
