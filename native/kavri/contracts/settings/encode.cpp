/*
 * Turns a settings record into JSON through one template that picks its path at compile time. A
 * patch gives back its own change object, a stream event is assembled by hand around its type, and
 * the remaining records go through the value tree of their field description. The explicit
 * instantiations at the end let the header declare the template without its body.
 */
#include "kavri/contracts/settings/encode.hpp"

#include "kavri/contracts/settings/fields.hpp"

namespace kavri::contracts::settings {

using support::Json;

template <class R>
Json encode_settings(const R& record) {
  using Type = ServerConfigStreamEvent::Type;
  if constexpr (std::is_same_v<R, ServerSettingsPatch>) {
    const Json& changes = json_of(record.changes);
    // Changes that are not an object, such as null, encode as `{}`.
    return changes.is_object() ? changes : Json::object();
  } else if constexpr (std::is_same_v<R, ServerConfigStreamEvent>) {
    Json out = Json::object();
    out["version"] = 1;
    out["type"] = std::string(to_string(record.type));
    // Only the members belonging to the type are written; others are ignored even when filled.
    switch (record.type) {
      case Type::Snapshot:
        out["config"] = value_tree(record.config);
        break;
      case Type::KeybindingsUpdated:
        out["payload"] = Json{{"keybindings", json_of(record.keybindings)}, {"issues", value_tree(record.issues)}};
        break;
      case Type::ProviderStatuses:
        out["payload"] = Json{{"providers", value_tree(record.providers)}};
        break;
      case Type::SettingsUpdated:
        out["payload"] = Json{{"settings", value_tree(record.settings)}};
        break;
    }
    return out;
  } else {
    return value_tree(record);
  }
}

#define KAVRI_SETTINGS_ENCODER(R) template Json encode_settings(const R&);
KAVRI_SETTINGS_RECORDS(KAVRI_SETTINGS_ENCODER)
#undef KAVRI_SETTINGS_ENCODER

}  // namespace kavri::contracts::settings
