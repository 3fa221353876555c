// Decoding of the server configuration document, the provider status snapshots and the configuration
// stream's items.
#include <utility>

#include "kavri/contracts/settings/decode.hpp"
#include "kavri/contracts/settings/fields.hpp"

namespace kavri::contracts::settings {

namespace detail {

namespace {

// Decodes the server configuration, the provider statuses and the items of the configuration
// stream, from text or from a buffered value. The small checks at the top are plugged into field
// codecs or called by the stream decoder. Both decode_settings templates choose a route by record
// type: patches and stream items are buffered first and handed to the overload for buffered
// values, provider lists are read tolerantly, and the rest go through read_as. A stream item is
// read in two passes, first its outer keys and then the body that its type calls for.
constexpr std::array<std::string_view, 20> kEditorIds = {
    "cursor",  "trae",  "kiro",  "vscode",    "vscode-insiders", "vscodium", "zed",
    "idea",    "aqua",  "clion", "datagrip",  "dataspell",       "goland",   "phpstorm",
    "pycharm", "rider", "rubymine", "rustrover", "webstorm",     "file-manager"};

}  // namespace

// The limit counts UTF-16 units, not bytes, and a text exactly at the limit passes. A value that
// is not a string skips the length test and returns the error of text_of.
Decoded<std::string> output_of(const Content& v) {
  auto s = text_of(v);
  if (s && utf16_length(*s) > kMaxProviderUpdateOutputLength)
    return decode_fail("invalid length " + std::to_string(utf16_length(*s)) + ", expected a text of at most " +
                       std::to_string(kMaxProviderUpdateOutputLength) + " characters");
  return s;
}

Decoded<Content> object_value_of(const Content& v) {
  if (!v.is_object()) return decode_fail(invalid_type(describe_content(v), "a map"));
  return v;
}

// All or nothing: a single rule that is not an object fails the list. Only the outer shape of each
// rule is checked, and the rules are returned as they came.
Decoded<Content> keybindings_of(const Content& v) {
  if (!v.is_array()) return decode_fail(invalid_type(describe_content(v), "a sequence"));
  if (v.size() > kMaxKeybindings)
    return decode_fail("invalid length " + std::to_string(v.size()) + ", expected at most " +
                       std::to_string(kMaxKeybindings) + " keybinding rules");
  for (const auto& rule : v)
    if (!rule.is_object()) return decode_fail(invalid_type(describe_content(rule), "a keybinding rule"));
  return v;
}

// Editors this build does not know are dropped.
Decoded<std::vector<std::string>> editors_of(const Content& v) {
  std::vector<std::string> out;
  // Returning false makes the tolerant reader skip the element, so unknown names and non-strings
  // vanish, while a value that is not a list still fails. Known names keep their order and repeats
  // are kept.
  auto st = read_tolerant_list(v, out, [](const Content& e, std::string& id) -> bool {
    auto i = name_of(e, kEditorIds.data(), kEditorIds.size());
    if (i) id = std::string(kEditorIds[*i]);
    return i.has_value();
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

// The trimming and the check of the form happen in slug_of before the id is built: " a1 " gives
// "a1", while "1a" fails.
Decoded<ProviderInstanceId> instance_id_of(const Content& v) {
  auto id = slug_of(v);
  if (!id) return std::unexpected(std::move(id).error());
  return ProviderInstanceId::trusted(std::move(*id));
}

}  // namespace detail

namespace detail {

// ---- stream items ----

constexpr FieldSpec kStreamFields[] = {{"version"}, {"type"}, {"config", Presence::Defaulted},
                                       {"payload", Presence::Defaulted}};
// The switch in stream_event_of depends on the order of these fields: 0 is version, 1 type, 2
// config, and the rest payload.
constexpr RecordSpec kStream{"struct ServerConfigStreamEvent", kStreamFields};

// The item is read into memory first: its `type` decides how `config` or `payload` is read.
Decoded<ServerConfigStreamEvent> stream_event_of(const Content& v) {
  ServerConfigStreamEvent out;
  // The keys can come in any order, so config and payload are only remembered here and read once
  // the type is known. Both pointers refer to members of v.
  const Content* config = nullptr;
  const Content* payload = nullptr;
  auto st = read_object(v, kStream, [&](std::size_t i, const Content& f) -> DecodeStatus {
    switch (i) {
      case 0: {
        // Only the check counts: any version other than 1 fails the item, and the bool itself is
        // thrown away.
        bool ignored = false;
        return put(ignored, number_one_of(f));
      }
      case 1: return put(out.type, ByName::of<ServerConfigStreamEvent::Type>(f));
      case 2: config = &f; return {};
      default: payload = &f; return {};
    }
  });
  if (!st) return std::unexpected(std::move(st).error());
  using Type = ServerConfigStreamEvent::Type;
  if (out.type == Type::Snapshot) {
    // The table marks config and payload as Defaulted because each is needed by some types only,
    // so a missing one has to be refused by hand. A payload sent with a snapshot is not looked at.
    if (!config) return decode_fail(missing_field("config"));
    auto c = read_as<ServerConfig>(*config);
    if (!c) return std::unexpected(std::move(c).error());
    out.config = std::move(*c);
    return out;
  }
  if (!payload) return decode_fail(missing_field("payload"));
  static constexpr FieldSpec kKeybindingsFields[] = {{"keybindings"}, {"issues"}};
  static constexpr RecordSpec kKeybindings{"struct ServerConfigKeybindingsUpdatedPayload", kKeybindingsFields};
  static constexpr FieldSpec kProvidersFields[] = {{"providers"}};
  static constexpr RecordSpec kProviders{"struct ServerConfigProviderStatusesPayload", kProvidersFields};
  static constexpr FieldSpec kSettingsFields[] = {{"settings"}};
  static constexpr RecordSpec kSettings{"struct ServerConfigSettingsUpdatedPayload", kSettingsFields};
  // Snapshot has already returned, so the default branch reads whatever type is left as a settings
  // payload. A newly added type would land there too unless it gets its own case.
  switch (out.type) {
    case Type::KeybindingsUpdated:
      st = read_object(*payload, kKeybindings, [&](std::size_t i, const Content& f) -> DecodeStatus {
        // The two members differ in strictness: one bad rule fails the item, while an unreadable
        // issue is only dropped.
        if (i == 0) return opaque(keybindings_of).read(f, out.keybindings);
        return tolerant_list.read(f, out.issues);
      });
      break;
    case Type::ProviderStatuses:
      st = read_object(*payload, kProviders,
                       [&](std::size_t, const Content& f) { return tolerant_list.read(f, out.providers); });
      break;
    default:
      st = read_object(*payload, kSettings, [&](std::size_t, const Content& f) -> DecodeStatus {
        return present.read(f, out.settings);
      });
      break;
  }
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

}  // namespace detail

using namespace detail;

namespace {

// Provider statuses are read as a tolerant list: the ones this build cannot read are left out.
template <class Src>
Decoded<std::vector<ServerProvider>> providers_of(Src& src) {
  // Src is deduced as either JsonReader or const Content, so one body serves both overloads of
  // decode_settings.
  std::vector<ServerProvider> out;
  if (auto st = tolerant_list.read(src, out); !st) return std::unexpected(std::move(st).error());
  return out;
}

}  // namespace

// The records read whole first (a patch, a stream item) are located on the text path where their value ends.
template <class R>
Decoded<R> decode_settings(JsonReader& r) {
  if constexpr (std::is_same_v<R, ServerSettingsPatch> || std::is_same_v<R, ServerConfigStreamEvent>) {
    constexpr std::string_view expecting =
        std::is_same_v<R, ServerSettingsPatch> ? "struct ServerSettingsPatch" : "struct ServerConfigStreamEvent";
    // Checking the shape before buffering lets a non-object fail without being read whole.
    if (auto st = require_object(r, expecting); !st) return std::unexpected(st.error());
    auto value = r.read_content();
    if (!value) return std::unexpected(value.error());
    // The buffered overload does the decoding. It has no reader, so its error gets a position in
    // the text only from the locate call below.
    auto record = decode_settings<R>(std::as_const(*value));
    if (!record) return std::unexpected(r.locate(std::move(record).error()));
    return record;
  } else if constexpr (std::is_same_v<R, std::vector<ServerProvider>>) {
    return providers_of(r);
  } else {
    return read_as<R>(r);
  }
}

template <class R>
Decoded<R> decode_settings(const Content& v) {
  if constexpr (std::is_same_v<R, ServerSettingsPatch>) {
    return patch_of(v);
  } else if constexpr (std::is_same_v<R, ServerConfigStreamEvent>) {
    return stream_event_of(v);
  } else if constexpr (std::is_same_v<R, std::vector<ServerProvider>>) {
    return providers_of(v);
  } else {
    return read_as<R>(v);
  }
}

// The template bodies exist only in this source file, so every record type that callers decode
// must be in KAVRI_SETTINGS_RECORDS. A type left out of that list compiles at the call but fails
// to link.
#define KAVRI_SETTINGS_DECODER(R)                        \
  template Decoded<R> decode_settings<R>(JsonReader&); \
  template Decoded<R> decode_settings<R>(const Content&);
KAVRI_SETTINGS_RECORDS(KAVRI_SETTINGS_DECODER)
#undef KAVRI_SETTINGS_DECODER

}  // namespace kavri::contracts::settings
