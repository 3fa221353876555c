/*
 * Runs the import and the runtime reclaim at server start and turns their outcomes into log lines.
 * Neither function returns a result, so a failure reaches the log and not the caller. The import
 * asks whether one is pending, plans once for the opening log line, and then hands over to
 * run_legacy_import, which plans again for itself.
 */
#include "kavri/migrate/startup.hpp"

#include "kavri/migrate/plan.hpp"
#include "kavri/migrate/reclaim.hpp"
#include "kavri/migrate/run.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/log.hpp"

namespace kavri::migrate {

namespace fs = std::filesystem;
namespace log = support::log;

std::string log_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes before each item but the first, so an empty list gives [].
    if (i) out += ", ";
    support::append_json_string(out, items[i]);
  }
  return out + "]";
}

void import_legacy_install_at_start(const fs::path& root, LegacyHost& host) {
  if (!is_legacy_import_pending(root)) return;
  // This plan serves the log line alone and is dropped before the import starts. Failing here
  // avoids starting an import that would fail at the same step.
  auto plan = plan_legacy_import(root, host);
  if (!plan) {
    log::error(kStartupLogTarget, "could not plan the legacy import; starting without it",
               {{"error", plan.error().to_string()}});
    return;
  }
  log::info(kStartupLogTarget, "importing legacy install beside it",
            {{"events", plan->legacy_events}, {"legacy_running", plan->legacy_running}});
  { auto dropped = std::move(*plan); }
  const ImportProgress progress = [](std::uint64_t done, std::uint64_t total) {
    log::info(kStartupLogTarget, "importing legacy events", {{"done", done}, {"total", total}});
  };
  auto receipt = run_legacy_import(root, {.batch_size = 5000, .keep_legacy_install = true, .stop_service = false},
                                   host, progress);
  if (!receipt)
    log::error(kStartupLogTarget, "legacy import failed; starting without it", {{"error", receipt.error().to_string()}});
}

void reclaim_legacy_runtime_at_start(const fs::path& state_dir, LegacyHost& host) {
  auto outcome = reclaim_legacy_runtime(state_dir, host);
  // No outcome means nothing to report, so the start stays silent.
  if (!outcome) return;
  const auto& [plan, report] = *outcome;
  // One blocker is enough to report the runtime as left in place. Failures of single removals
  // appear in the other line, next to what was freed.
  if (!plan.blockers.empty())
    log::info(kStartupLogTarget, "legacy runtime left in place",
              {{"size", format_byte_size(plan.runtime_bytes)}, {"blockers", log_list(plan.blockers)}});
  else
    log::info(kStartupLogTarget, "reclaimed the retired JavaScript runtime",
              {{"freed", format_byte_size(report.freed_bytes)},
               {"versions", log_list(plan.versions)},
               {"failures", log_list(report.failures)}});
}

}  // namespace kavri::migrate
