#include "kavri/server/runtime/session_scan.hpp"

#include "kavri/core/time/time.hpp"

namespace kavri::server {

namespace {

bool session_live(const contracts::OrchestrationThread& thread) {
  using contracts::OrchestrationSessionStatus;
  if (!thread.session) return false;
  const auto status = thread.session->status;
  return status == OrchestrationSessionStatus::Starting || status == OrchestrationSessionStatus::Running ||
         status == OrchestrationSessionStatus::Ready;
}

}  // namespace

std::optional<StoredSessionEntry> StoredSessionScan::next() {
  while (position_ < threads_.size()) {
    const contracts::OrchestrationThread& thread = threads_[position_++];
    if (thread.deleted_at) continue;
    if (sessions_->empty()) continue;
    const auto found = sessions_->find(thread.id.str());
    if (found == sessions_->end()) continue;
    const bool live = session_live(thread);
    const __int128 updated_ms = core::parse_timestamp_ms(thread.updated_at).value_or(0);
    if (!live && now_ms_ - updated_ms > kStoredSessionMaxAgeMs) continue;
    return StoredSessionEntry{updated_ms, thread.id.str(), found->second, thread.qlix_account, live};
  }
  return std::nullopt;
}

}  // namespace kavri::server
