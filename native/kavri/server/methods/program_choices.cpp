/*
 * Reduces a settings document to a normal form that can be compared with plain JSON equality.
 * `program_choices` walks the providers and the instances, `record_choices` picks the program keys
 * of one record and `chosen_value` evens out a single value. Null means "chooses nothing" between
 * these helpers, and their callers leave such members out, so a default that is written down and
 * one that is absent give the same result.
 */
#include "kavri/server/methods/program_choices.hpp"

#include <array>
#include <string>
#include <string_view>

#include "kavri/support/unicode.hpp"

namespace kavri::server::methods {
namespace {

using support::Json;

// Only these keys are looked at in a record. A new setting that changes what is started has to be
// added here, or a change of it goes unnoticed.
constexpr std::array<std::string_view, 5> kProgramKeys = {"binaryPath", "homePath", "shadowHomePath", "launchArgs",
                                                          "customAgents"};

// The program a shipped driver starts when its settings name none.
std::string_view default_program(std::string_view driver) {
  if (driver == "claudeAgent") return "claude";
  if (driver == "codex") return "codex";
  return {};
}

// A program key's value as a choice, or null when it leaves the default.
Json chosen_value(std::string_view key, const Json& value, std::string_view driver) {
  if (value.is_null()) return nullptr;
  if (value.is_string()) {
    // Trimming comes before the comparison: for the driver "codex", a `binaryPath` of " codex "
    // gives null, while the same text as `homePath` is kept as "codex".
    std::string text(support::trim_unicode_white_space(value.get_ref<const std::string&>()));
    if (text.empty() || (key == "binaryPath" && text == default_program(driver))) return nullptr;
    return text;
  }
  // Only an empty array is dropped here; an empty object, a number or a boolean counts as a
  // choice.
  if (value.is_array() && value.empty()) return nullptr;
  return value;
}

// The program keys that a provider's settings or an instance's `config` sets.
Json record_choices(const Json& record, std::string_view driver) {
  if (record.is_null()) return nullptr;
  if (!record.is_object()) return record;
  Json out = Json::object();
  for (const std::string_view key : kProgramKeys) {
    const Json* value = support::find_member(record, key);
    if (!value) continue;
    if (Json chosen = chosen_value(key, *value, driver); !chosen.is_null()) out[std::string(key)] = std::move(chosen);
  }
  return out.empty() ? Json(nullptr) : out;
}

// The variables an instance's program starts with, by name and value; whether a value is shown does not count.
Json environment_choices(const Json& environment) {
  if (environment.is_null()) return nullptr;
  if (!environment.is_array()) return environment;
  // The order of the entries is kept, so swapping two variables compares as a change.
  Json out = Json::array();
  for (const Json& entry : environment) {
    if (!entry.is_object()) {
      out.push_back(entry);
      continue;
    }
    const Json* name = support::find_member(entry, "name");
    const Json* value = support::find_member(entry, "value");
    // A pair of name and value leaves out the entry's other members. An absent value becomes "",
    // so {"name":"A"} and {"name":"A","value":""} both give ["A",""].
    out.push_back(Json::array({name ? *name : Json(nullptr), value ? *value : Json("")}));
  }
  return out.empty() ? Json(nullptr) : out;
}

std::string driver_of(const Json& record) {
  const Json* driver = support::find_member(record, "driver");
  // Without a usable driver the name is empty, which has no default program, so any non-blank
  // `binaryPath` then counts as a choice.
  if (!driver || !driver->is_string()) return {};
  return std::string(support::trim_unicode_white_space(driver->get_ref<const std::string&>()));
}

}  // namespace

Json program_choices(const Json& settings) {
  if (!settings.is_object()) return settings;
  Json out = Json::object();
  if (const Json* providers = support::find_member(settings, "providers"); providers && !providers->is_null()) {
    if (!providers->is_object()) {
      out["providers"] = *providers;
    } else {
      // Here the member's name is itself the driver. `out["providers"]` comes into being with the
      // first choice, so providers that all keep their defaults leave no empty object behind.
      for (const auto& [name, record] : providers->items())
        if (Json chosen = record_choices(record, name); !chosen.is_null()) out["providers"][name] = std::move(chosen);
    }
  }
  if (const Json* instances = support::find_member(settings, "providerInstances"); instances && !instances->is_null()) {
    if (!instances->is_object()) {
      out["providerInstances"] = *instances;
    } else {
      for (const auto& [id, record] : instances->items()) {
        if (!record.is_object()) {
          // A null instance counts as absent; any other non-object is copied whole.
          if (!record.is_null()) out["providerInstances"][id] = record;
          continue;
        }
        Json chosen = Json::object();
        if (const Json* config = support::find_member(record, "config"))
          if (Json c = record_choices(*config, driver_of(record)); !c.is_null()) chosen["config"] = std::move(c);
        if (const Json* environment = support::find_member(record, "environment"))
          if (Json e = environment_choices(*environment); !e.is_null()) chosen["environment"] = std::move(e);
        // An instance with driver "codex" and the config {"binaryPath":"codex"} has chosen nothing
        // by now and is left out, just as if it were not in the settings.
        if (!chosen.empty()) out["providerInstances"][id] = std::move(chosen);
      }
    }
  }
  return out;
}

}  // namespace kavri::server::methods
