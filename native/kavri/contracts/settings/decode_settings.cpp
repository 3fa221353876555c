// Decoding of the server settings document, its patch and the settings error.
#include <utility>

#include "kavri/contracts/settings/decode.hpp"
#include "kavri/contracts/settings/encode.hpp"
#include "kavri/contracts/settings/fields.hpp"

namespace kavri::contracts::settings {

namespace detail {

// Checks single values of the settings document, reduces a patch to its normalised changes and
// lays a patch over existing settings. patch_of keeps the listed keys that were given and reads
// each through the full record or a reader for partial values. apply_server_settings_patch encodes
// the current settings, merges those changes in and decodes the result, so the merged document
// passes the same checks as one that was sent whole. A blank binary path becomes the driver's
// command when a full record is read, but stays "" inside a patch until it is applied.
Decoded<std::string> codex_binary_path_of(const Content& v) {
  auto s = trimmed_of(v);
  if (s && s->empty()) return std::string("codex");
  return s;
}

// A path made only of white space also trims to nothing and gives "claude". A non-string is not
// replaced by the command: s then holds an error, which is returned.
Decoded<std::string> claude_binary_path_of(const Content& v) {
  auto s = trimmed_of(v);
  if (s && s->empty()) return std::string("claude");
  return s;
}

// The comparison is made on the double, so 1.0 passes just as 1 does, while true and "1" are
// refused by type.
Decoded<bool> number_one_of(const Content& v) {
  if (!v.is_number()) return decode_fail(invalid_type(describe_content(v), "the number 1"));
  if (v.get<double>() != 1.0) return decode_fail(invalid_value(describe_content(v), "the number 1"));
  return true;
}

// The tag must match exactly, without trimming or folding of case. The returned true carries no
// data and only says that the check passed.
Decoded<bool> error_tag_of(const Content& v) {
  if (!v.is_string()) return decode_fail(invalid_type(describe_content(v), "a string"));
  if (v.get_ref<const std::string&>() != "ServerSettingsError")
    return decode_fail(invalid_value(describe_content(v), "the tag \"ServerSettingsError\""));
  return true;
}

Decoded<JsonValue> any_value_of(const Content& v) { return make_json_value(v); }

}  // namespace detail

namespace {

using namespace detail;

// Only ASCII letters, digits and the underscore count, with no digit in front, in at most 128
// bytes. "_PATH2" passes, while "2PATH" and "MY-VAR" fail.
bool is_variable_name(std::string_view s) {
  if (s.empty() || s.size() > 128) return false;
  auto head = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!head(s[0])) return false;
  for (char c : s)
    if (!head(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

constexpr FieldSpec kVariableFields[] = {{"name"},
                                         {"value", Presence::Defaulted},
                                         {"sensitive", Presence::Defaulted},
                                         {"valueRedacted", Presence::Defaulted}};
constexpr RecordSpec kVariable{"struct ProviderInstanceEnvironmentVariable", kVariableFields};

// One environment variable of an instance, with its defaults filled in; kept as free JSON for its owner.
Decoded<Json> variable_of(const Content& v) {
  Json out = Json::object();
  // The defaults go in first, so a given key overwrites them and an absent one leaves them
  // standing. valueRedacted has no default and appears only when it was given.
  out["value"] = "";
  out["sensitive"] = false;
  auto st = read_object(v, kVariable, [&](std::size_t i, const Content& f) -> DecodeStatus {
    switch (i) {
      case 0: {
        std::string name;
        // The name is trimmed before its form is checked, so " HOME " is stored as "HOME", while a
        // space inside the name fails.
        if (auto s = put(name, trimmed_nonempty_of(f)); !s) return s;
        if (!is_variable_name(name))
          return decode_fail(invalid_value(Unexpected::of_string(name), "an environment variable name"));
        out["name"] = std::move(name);
        return {};
      }
      // text_of does not trim, so spaces around a value are kept and an empty value is allowed.
      case 1: return put(out["value"], text_of(f));
      case 2: return put(out["sensitive"], bool_of(f));
      default: return put(out["valueRedacted"], bool_of(f));
    }
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

}  // namespace

namespace detail {

// One bad variable fails the list. The entries keep their order, and repeated names stay separate
// entries.
Decoded<Json> variables_of(const Content& v) {
  std::vector<Json> variables;
  if (auto st = read_list(v, variables, [](const Content& e, Json& item) { return put(item, variable_of(e)); }); !st)
    return std::unexpected(std::move(st).error());
  Json list = Json::array();
  for (auto& item : variables) list.push_back(std::move(item));
  return list;
}

// Every key must be an instance id as written (a key is not trimmed); one bad key or entry fails the map.
Decoded<std::map<std::string, ProviderInstanceConfig>> instances_of(const Content& v) {
  if (!v.is_object()) return decode_fail(invalid_type(describe_content(v), "a map"));
  std::map<std::string, ProviderInstanceConfig> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto key = slug_of(Content(it.key()));
    if (!key || *key != it.key())
      return decode_fail(invalid_value(Unexpected::of_string(it.key()), "a provider instance id"));
    auto entry = read_as<ProviderInstanceConfig>(it.value());
    if (!entry) return std::unexpected(entry.error());
    // A JSON object holds each key once, so emplace cannot meet an entry that is already there.
    out.emplace(it.key(), std::move(*entry));
  }
  return out;
}

}  // namespace detail

namespace {

using namespace detail;

// ---- the patch ----

// The normalised value of one key of a record whose every key has a default: the record is read from
// {key: value} and the key's value taken from its value tree.
template <class Record>
Decoded<Json> normalised_member(const std::string& key, const Content& value) {
  // The record's other fields fall back to their defaults during this read, which is why Record
  // may have no required key. Callers must first make sure that key is one of its fields.
  Json single = Json::object();
  single[key] = value;
  auto record = read_as<Record>(std::as_const(single));
  if (!record) return std::unexpected(std::move(record).error());
  // Only the requested member is taken. The others are mere defaults and would overwrite current
  // settings if they got into the patch.
  return value_tree(*record)[key];
}

// A partial record: each listed inner key that is given, normalised; unlisted keys dropped.
template <class Record>
Decoded<Json> partial_of(const Content& v) {
  const RecordSpec& spec = codec_detail::kRecordSpec<Record>;
  if (auto st = require_object(v, spec.expecting); !st) return std::unexpected(std::move(st).error());
  Json out = Json::object();
  for (auto it = v.begin(); it != v.end(); ++it) {
    // match_record_field gives the number of fields when a key is not listed.
    if (match_record_field(spec, it.key()) == spec.fields.size()) continue;
    auto member = normalised_member<Record>(it.key(), it.value());
    if (!member) return std::unexpected(member.error());
    out[it.key()] = std::move(*member);
  }
  return out;
}

// No defaults are filled in, so {"model":" m "} gives just {"model":"m"}, and applying it keeps
// the current instance and options. Options that are given replace the whole list.
Decoded<Json> selection_patch_of(const Content& v) {
  static constexpr FieldSpec kFields[] = {{"instanceId", Presence::Defaulted},
                                          {"model", Presence::Defaulted},
                                          {"options", Presence::Defaulted}};
  static constexpr RecordSpec kSpec{"struct ModelSelectionPatch", kFields};
  Json out = Json::object();
  auto st = read_object(v, kSpec, [&](std::size_t i, const Content& f) -> DecodeStatus {
    if (i == 0) return put(out["instanceId"], slug_of(f));
    if (i == 1) return put(out["model"], trimmed_nonempty_of(f));
    std::vector<ProviderOptionSelection> options;
    if (auto s = put(options, option_selections_of(f)); !s) return s;
    out["options"] = value_tree(options);
    return {};
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

// In a patch the paths and launch arguments are plain trimmed text: an emptied field is sent as "".
Decoded<Json> driver_patch_of(const Content& v, bool codex) {
  static constexpr FieldSpec kCodexPatch[] = {{"enabled"},    {"binaryPath"},     {"homePath"},
                                              {"launchArgs"}, {"shadowHomePath"}, {"customModels"}};
  static constexpr FieldSpec kClaudePatch[] = {{"enabled"},    {"binaryPath"},   {"homePath"},
                                               {"launchArgs"}, {"customModels"}, {"customAgents"}};
  static constexpr RecordSpec kCodexSpec{"struct CodexSettingsPatch", kCodexPatch};
  static constexpr RecordSpec kClaudeSpec{"struct ClaudeSettingsPatch", kClaudePatch};
  const RecordSpec& spec = codex ? kCodexSpec : kClaudeSpec;
  if (auto st = require_object(v, spec.expecting); !st) return std::unexpected(std::move(st).error());
  Json out = Json::object();
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    const std::size_t i = match_record_field(spec, key);
    if (i == spec.fields.size()) continue;
    DecodeStatus st;
    // The position in the table picks the reader: 0 is the boolean and 1 to 4 are trimmed texts,
    // except that 4 is customModels for Claude. customModels is then matched by name, and the last
    // branch is left with customAgents alone. A key added to or moved in either table needs this
    // chain adjusted.
    if (i == 0) st = put(out[key], bool_of(it.value()));
    else if (i < 5 && !(i == 4 && !codex)) st = put(out[key], trimmed_of(it.value()));
    else if (key == "customModels") {
      std::vector<std::string> models;
      st = put(models, text_list_of(it.value()));
      if (st) out[key] = value_tree(models);
    } else {
      std::vector<ClaudeCustomAgent> agents;
      // The list is strict, so one agent that does not decode fails the whole patch.
      st = strict_list.read(it.value(), agents);
      if (st) out[key] = value_tree(agents);
    }
    if (!st) return std::unexpected(std::move(st).error());
  }
  return out;
}

// Only the two drivers named in the loop are looked up, and other keys are ignored. A driver given
// as {} yields an empty object, which changes nothing when merged; one given as null fails.
Decoded<Json> providers_patch_of(const Content& v) {
  if (auto st = require_object(v, "struct ServerProviderSettingsPatch"); !st) return std::unexpected(st.error());
  Json out = Json::object();
  for (const char* driver : {"codex", "claudeAgent"}) {
    auto it = v.find(driver);
    if (it == v.end()) continue;
    auto member = driver_patch_of(*it, std::string_view(driver) == "codex");
    if (!member) return std::unexpected(member.error());
    out[driver] = std::move(*member);
  }
  return out;
}

}  // namespace

namespace detail {

// The field table of the full settings decides which keys count. The first bad member ends the
// work with its error, so a caller gets a fully checked patch or none.
Decoded<ServerSettingsPatch> patch_of(const Content& v) {
  if (auto st = require_object(v, "struct ServerSettingsPatch"); !st) return std::unexpected(st.error());
  const RecordSpec& settings = codec_detail::kRecordSpec<ServerSettings>;
  Json out = Json::object();
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    if (match_record_field(settings, key) == settings.fields.size()) continue;
    Decoded<Json> member;
    if (key == "backgroundActivity") {
      member = partial_of<BackgroundActivitySettings>(it.value());
    } else if (key == "sourceControlWritingStyle") {
      member = partial_of<SourceControlWritingStyleSettings>(it.value());
    } else if (key == "observability") {
      member = partial_of<ObservabilitySettings>(it.value());
    } else if (key == "textGenerationModelSelection") {
      member = selection_patch_of(it.value());
    } else if (key == "providers") {
      member = providers_patch_of(it.value());
    } else {
      // These keys are read as complete settings, with inner defaults filled in, and later replace
      // the current value instead of being merged into it.
      member = normalised_member<ServerSettings>(key, it.value());
    }
    if (!member) return std::unexpected(member.error());
    out[key] = std::move(*member);
  }
  return ServerSettingsPatch{make_json_value(std::move(out))};
}

}  // namespace detail

// The instance id is built from the constant without passing through slug_of, so the constant must
// already have the form of an id. The options keep their initial value.
ModelSelection default_text_generation_model_selection() {
  ModelSelection s;
  s.instance_id = ProviderInstanceId::trusted(std::string(kDefaultTextGenerationInstance));
  s.model = std::string(kDefaultTextGenerationModel);
  return s;
}

// The operation serves as an index, so the name table must follow the order of the enumerators.
// Each optional part is added on its own: with only provider codex set, the text reads "failed for
// provider codex at" and then the path with a full stop.
std::string server_settings_error_message(const ServerSettingsError& error) {
  std::string out = "Server settings ";
  out += kServerSettingsOperationNames[static_cast<std::size_t>(error.operation)];
  out += " failed";
  if (error.provider_instance_id) out += " for provider " + *error.provider_instance_id;
  if (error.environment_variable) out += " and environment variable " + *error.environment_variable;
  out += " at " + error.settings_path + ".";
  return out;
}

// The work is done on an encoded copy. If the merged document does not decode, the caller gets the
// error and current is unchanged.
Decoded<ServerSettings> apply_server_settings_patch(const ServerSettings& current, const ServerSettingsPatch& patch) {
  Json document = encode_settings(current);
  const Json& changes = json_of(patch.changes);
  // A default JsonValue is null, so a patch that was never filled in returns the settings as they
  // are.
  if (!changes.is_object()) return current;
  // The merge is one level deep: {"a":1,"b":2} with {"b":3} gives {"a":1,"b":3}, and an inner list
  // or object is replaced whole. A member missing from the document arrives as null and is first
  // made an object.
  auto merge = [](Json& base, const Json& change) {
    if (!base.is_object()) base = Json::object();
    for (auto it = change.begin(); it != change.end(); ++it) base[it.key()] = it.value();
  };
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    const std::string& key = it.key();
    if (key == "providers") {
      // Providers are merged one level further down, driver by driver, so a patch for codex leaves
      // the settings of claudeAgent alone.
      for (auto d = it.value().begin(); d != it.value().end(); ++d) merge(document["providers"][d.key()], d.value());
    } else if (key == "backgroundActivity" || key == "sourceControlWritingStyle" || key == "observability" ||
               key == "textGenerationModelSelection") {
      merge(document[key], it.value());
    } else {
      document[key] = it.value();
    }
  }
  // This is the only point where the merged whole is checked. It relies on encode_settings writing
  // a document that the decoder accepts.
  return read_as<ServerSettings>(std::as_const(document));
}

}  // namespace kavri::contracts::settings
