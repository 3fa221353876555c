/*
 * Builds the provider list from the settings' instance records and the two built-in snapshots.
 * Each usable record picks a base snapshot by its driver, gets its own id and has its name, colour
 * and switch laid over it. The built-in snapshots are appended last, unless a record already took
 * their id. Unusable records are passed over silently.
 */
#include "kavri/server/config/configured_instances.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "kavri/core/time/time.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::config {
namespace {

using support::Json;

// The record's text member, trimmed; empty when it is missing, not text or blank.
std::string trimmed_text(const Json& record, std::string_view key) {
  const Json* value = support::find_member(record, key);
  if (!value || !value->is_string()) return {};
  return std::string(support::trim_unicode_white_space(value->get_ref<const std::string&>()));
}

// What the record says of the snapshot's name, colour and switch; the driver's program facts stay.
void overlay_record(Json& snapshot, const Json& record) {
  // A blank name leaves the snapshot's own, so "  " on a Claude record still shows the driver's
  // label.
  if (std::string name = trimmed_text(record, "displayName"); !name.empty()) snapshot["displayName"] = std::move(name);
  if (std::string accent = trimmed_text(record, "accentColor"); !accent.empty())
    snapshot["accentColor"] = std::move(accent);
  const Json* enabled = support::find_member(record, "enabled");
  // The type is tested before get<bool>, which throws on other types. A true changes nothing, so
  // it cannot switch on a snapshot that starts out disabled.
  if (enabled && enabled->is_boolean() && !enabled->get<bool>()) {
    snapshot["enabled"] = false;
    // A program that is not there keeps saying so; a present one is off by choice.
    if (snapshot.value("installed", false)) snapshot["status"] = "disabled";
  }
}

// Starts disabled and not installed, and overlay_record turns neither on, so a record with
// "enabled": true for an unknown driver is still listed as off. The driver's name is the label
// until the record gives one.
Json unavailable_snapshot(const std::string& id, const std::string& driver) {
  return Json{{"instanceId", id},
              {"driver", driver},
              {"displayName", driver},
              {"enabled", false},
              {"installed", false},
              {"version", nullptr},
              {"status", "disabled"},
              {"auth", Json{{"status", "unknown"}}},
              {"checkedAt", core::now_iso()},
              {"availability", "unavailable"},
              {"unavailableReason", "This build has no '" + driver + "' provider driver."},
              {"models", Json::array()}};
}

}  // namespace

Json configured_provider_list(const Json& settings, Json claude, Json codex) {
  Json list = Json::array();
  bool claude_taken = false;
  bool codex_taken = false;
  // Settings that are no object count as having no records, which leaves the two defaults.
  const Json* records = settings.is_object() ? support::find_member(settings, "providerInstances") : nullptr;
  if (records && records->is_object()) {
    for (const auto& [id, record] : records->items()) {
      if (id.empty() || !record.is_object()) continue;
      const std::string driver = trimmed_text(record, "driver");
      if (driver.empty()) continue;
      Json snapshot;
      // Copied, not moved: several records may share a driver, and the default appended at the end
      // needs the original.
      if (driver == "claudeAgent") snapshot = claude;
      else if (driver == "codex") snapshot = codex;
      else snapshot = unavailable_snapshot(id, driver);
      // Set after the base was chosen, because a copied snapshot still carries the built-in id.
      snapshot["instanceId"] = id;
      overlay_record(snapshot, record);
      // Judged by id, not driver: "codex_personal" with driver "codex" leaves the default in the
      // list, while a record called "codex" replaces it whatever its driver is.
      claude_taken = claude_taken || id == "claudeAgent";
      codex_taken = codex_taken || id == "codex";
      list.push_back(std::move(snapshot));
    }
  }
  if (!claude_taken) list.push_back(std::move(claude));
  if (!codex_taken) list.push_back(std::move(codex));
  return list;
}

}  // namespace kavri::server::config
