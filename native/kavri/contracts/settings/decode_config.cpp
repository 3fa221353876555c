// Decoding of the server configuration document, the provider status snapshots and the configuration
// stream's items.
#include <utility>

#include "kavri/contracts/settings/decode.hpp"
#include "kavri/contracts/settings/detail.hpp"

namespace kavri::contracts::settings {
namespace {

using namespace detail;

// The interface refuses a resolved keybinding list longer than this.
constexpr std::size_t kMaxKeybindings = 256;

constexpr std::array<std::string_view, 20> kEditorIds = {
    "cursor",  "trae",  "kiro",  "vscode",    "vscode-insiders", "vscodium", "zed",
    "idea",    "aqua",  "clion", "datagrip",  "dataspell",       "goland",   "phpstorm",
    "pycharm", "rider", "rubymine", "rustrover", "webstorm",     "file-manager"};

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

Decoded<Content> keybindings_of(const Content& v) {
  if (!v.is_array()) return decode_fail(invalid_type(describe_content(v), "a sequence"));
  if (v.size() > kMaxKeybindings)
    return decode_fail("invalid length " + std::to_string(v.size()) + ", expected at most " +
                       std::to_string(kMaxKeybindings) + " keybinding rules");
  for (const auto& rule : v)
    if (!rule.is_object()) return decode_fail(invalid_type(describe_content(rule), "a keybinding rule"));
  return v;
}

// ---- provider records ----

constexpr FieldSpec kAuthFields[] = {{"status"},
                                     {"type", Presence::Defaulted},
                                     {"label", Presence::Defaulted},
                                     {"email", Presence::Defaulted}};
constexpr RecordSpec kAuth{"struct ServerProviderAuth", kAuthFields};

template <class Src>
DecodeStatus read_auth(Src& src, ServerProviderAuth& out) {
  return read_object(src, kAuth, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0:
        return put(out.status, read_with(f, [](const Content& v) {
                     return enum_of<ServerProviderAuthStatus>(v, kServerProviderAuthStatusNames);
                   }));
      case 1: return put(out.type, read_with(f, trimmed_nonempty_of));
      case 2: return put(out.label, read_with(f, trimmed_nonempty_of));
      default: return put(out.email, read_with(f, trimmed_nonempty_of));
    }
  });
}

constexpr FieldSpec kModelFields[] = {{"slug"},
                                      {"name"},
                                      {"shortName", Presence::Defaulted},
                                      {"subProvider", Presence::Defaulted},
                                      {"isCustom"},
                                      {"isDefault", Presence::Defaulted},
                                      {"isLegacy", Presence::Defaulted},
                                      {"capabilities"}};
constexpr RecordSpec kModel{"struct ServerProviderModel", kModelFields};

template <class Src>
DecodeStatus read_model(Src& src, ServerProviderModel& out) {
  return read_object(src, kModel, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0: return put(out.slug, read_with(f, trimmed_nonempty_of));
      case 1: return put(out.name, read_with(f, trimmed_nonempty_of));
      case 2: return put(out.short_name, read_with(f, trimmed_nonempty_of));
      case 3: return put(out.sub_provider, read_with(f, trimmed_nonempty_of));
      case 4: return put(out.is_custom, read_with(f, bool_of));
      case 5: return put(out.is_default, read_with(f, bool_of));
      case 6: return put(out.is_legacy, read_with(f, bool_of));
      default: {
        std::optional<Content> caps;
        if (auto st = put(caps, read_with(f, nullable(object_value_of))); !st) return st;
        out.capabilities.reset();
        if (caps) out.capabilities = make_json_value(std::move(*caps));
        return {};
      }
    }
  });
}

constexpr FieldSpec kHintFields[] = {{"hint"}};
constexpr RecordSpec kHint{"struct ServerProviderSlashCommandInput", kHintFields};
constexpr FieldSpec kCommandFields[] = {{"name"}, {"description", Presence::Defaulted}, {"input", Presence::Defaulted}};
constexpr RecordSpec kCommand{"struct ServerProviderSlashCommand", kCommandFields};

template <class Src>
DecodeStatus read_command(Src& src, ServerProviderSlashCommand& out) {
  return read_object(src, kCommand, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0: return put(out.name, read_with(f, trimmed_nonempty_of));
      case 1: return put(out.description, read_with(f, trimmed_nonempty_of));
      default:
        return read_object(f, kHint, [&](std::size_t, auto& h) -> DecodeStatus {
          return put(out.input_hint, read_with(h, trimmed_nonempty_of));
        });
    }
  });
}

constexpr FieldSpec kSkillFields[] = {{"name"},
                                      {"description", Presence::Defaulted},
                                      {"path"},
                                      {"scope", Presence::Defaulted},
                                      {"enabled"},
                                      {"displayName", Presence::Defaulted},
                                      {"shortDescription", Presence::Defaulted}};
constexpr RecordSpec kSkill{"struct ServerProviderSkill", kSkillFields};

template <class Src>
DecodeStatus read_skill(Src& src, ServerProviderSkill& out) {
  return read_object(src, kSkill, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0: return put(out.name, read_with(f, trimmed_nonempty_of));
      case 1: return put(out.description, read_with(f, trimmed_nonempty_of));
      case 2: return put(out.path, read_with(f, trimmed_nonempty_of));
      case 3: return put(out.scope, read_with(f, trimmed_nonempty_of));
      case 4: return put(out.enabled, read_with(f, bool_of));
      case 5: return put(out.display_name, read_with(f, trimmed_nonempty_of));
      default: return put(out.short_description, read_with(f, trimmed_nonempty_of));
    }
  });
}

constexpr FieldSpec kAdvisoryFields[] = {{"status"},   {"currentVersion"}, {"latestVersion"},
                                         {"updateCommand"}, {"canUpdate", Presence::Defaulted},
                                         {"checkedAt"}, {"message"}};
constexpr RecordSpec kAdvisory{"struct ServerProviderVersionAdvisory", kAdvisoryFields};

template <class Src>
DecodeStatus read_advisory(Src& src, ServerProviderVersionAdvisory& out) {
  return read_object(src, kAdvisory, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0:
        return put(out.status, read_with(f, [](const Content& v) {
                     return enum_of<ServerProviderVersionAdvisoryStatus>(v, kServerProviderVersionAdvisoryStatusNames);
                   }));
      case 1: return put(out.current_version, read_with(f, nullable(trimmed_nonempty_of)));
      case 2: return put(out.latest_version, read_with(f, nullable(trimmed_nonempty_of)));
      case 3: return put(out.update_command, read_with(f, nullable(trimmed_nonempty_of)));
      case 4: return put(out.can_update, read_with(f, bool_of));
      case 5: return put(out.checked_at, read_with(f, nullable(text_of)));
      default: return put(out.message, read_with(f, nullable(trimmed_nonempty_of)));
    }
  });
}

constexpr FieldSpec kUpdateFields[] = {{"status"}, {"startedAt"}, {"finishedAt"}, {"message"}, {"output"}};
constexpr RecordSpec kUpdate{"struct ServerProviderUpdateState", kUpdateFields};

template <class Src>
DecodeStatus read_update(Src& src, ServerProviderUpdateState& out) {
  return read_object(src, kUpdate, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0:
        return put(out.status, read_with(f, [](const Content& v) {
                     return enum_of<ServerProviderUpdateStatus>(v, kServerProviderUpdateStatusNames);
                   }));
      case 1: return put(out.started_at, read_with(f, nullable(text_of)));
      case 2: return put(out.finished_at, read_with(f, nullable(text_of)));
      case 3: return put(out.message, read_with(f, nullable(trimmed_nonempty_of)));
      default: return put(out.output, read_with(f, nullable(output_of)));
    }
  });
}

constexpr FieldSpec kContinuationFields[] = {{"groupKey"}};
constexpr RecordSpec kContinuation{"struct ServerProviderContinuation", kContinuationFields};

constexpr FieldSpec kProviderFields[] = {
    {"instanceId"},
    {"driver"},
    {"displayName", Presence::Defaulted},
    {"accentColor", Presence::Defaulted},
    {"badgeLabel", Presence::Defaulted},
    {"continuation", Presence::Defaulted},
    {"showInteractionModeToggle", Presence::Defaulted},
    {"requiresNewThreadForModelChange", Presence::Defaulted},
    {"enabled"},
    {"installed"},
    {"version"},
    {"status"},
    {"auth"},
    {"checkedAt"},
    {"message", Presence::Defaulted},
    {"availability", Presence::Defaulted},
    {"unavailableReason", Presence::Defaulted},
    {"models"},
    {"slashCommands", Presence::Defaulted},
    {"skills", Presence::Defaulted},
    {"versionAdvisory", Presence::Defaulted},
    {"updateState", Presence::Defaulted},
};
constexpr RecordSpec kProvider{"struct ServerProvider", kProviderFields};

template <class Src>
DecodeStatus read_provider(Src& src, ServerProvider& out) {
  return read_object(src, kProvider, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0: {
        std::string id;
        if (auto st = put(id, read_with(f, slug_of)); !st) return st;
        out.instance_id = ProviderInstanceId::trusted(std::move(id));
        return {};
      }
      case 1: return put(out.driver, read_with(f, slug_of));
      case 2: return put(out.display_name, read_with(f, trimmed_nonempty_of));
      case 3: return put(out.accent_color, read_with(f, trimmed_nonempty_of));
      case 4: return put(out.badge_label, read_with(f, trimmed_nonempty_of));
      case 5:
        return read_object(f, kContinuation, [&](std::size_t, auto& g) -> DecodeStatus {
          return put(out.continuation_group_key, read_with(g, trimmed_nonempty_of));
        });
      case 6: return put(out.show_interaction_mode_toggle, read_with(f, bool_of));
      case 7: return put(out.requires_new_thread_for_model_change, read_with(f, bool_of));
      case 8: return put(out.enabled, read_with(f, bool_of));
      case 9: return put(out.installed, read_with(f, bool_of));
      case 10: return put(out.version, read_with(f, nullable(trimmed_nonempty_of)));
      case 11:
        return put(out.status, read_with(f, [](const Content& v) {
                     return enum_of<ServerProviderState>(v, kServerProviderStateNames);
                   }));
      case 12: return read_auth(f, out.auth);
      case 13: return put(out.checked_at, read_with(f, text_of));
      case 14: return put(out.message, read_with(f, trimmed_nonempty_of));
      case 15:
        return put(out.availability, read_with(f, [](const Content& v) {
                     return enum_of<ServerProviderAvailability>(v, kServerProviderAvailabilityNames);
                   }));
      case 16: return put(out.unavailable_reason, read_with(f, trimmed_nonempty_of));
      case 17: return read_list(f, out.models, [](auto& e, ServerProviderModel& m) { return read_model(e, m); });
      case 18:
        return read_list(f, out.slash_commands,
                         [](auto& e, ServerProviderSlashCommand& c) { return read_command(e, c); });
      case 19: return read_list(f, out.skills, [](auto& e, ServerProviderSkill& s) { return read_skill(e, s); });
      case 20: {
        ServerProviderVersionAdvisory advisory;
        if (auto st = read_advisory(f, advisory); !st) return st;
        out.version_advisory = std::move(advisory);
        return {};
      }
      default: {
        ServerProviderUpdateState state;
        if (auto st = read_update(f, state); !st) return st;
        out.update_state = std::move(state);
        return {};
      }
    }
  });
}

template <class Src>
DecodeStatus read_providers(Src& src, std::vector<ServerProvider>& out) {
  return read_tolerant_list(src, out, [](const Content& e, ServerProvider& p) { return read_provider(e, p); });
}

constexpr FieldSpec kIssueFields[] = {{"kind"}, {"message"}, {"index", Presence::Defaulted}};
constexpr RecordSpec kIssue{"struct ServerConfigIssue", kIssueFields};
constexpr std::array<std::string_view, 2> kIssueKinds = {"keybindings.malformed-config", "keybindings.invalid-entry"};

template <class Src>
DecodeStatus read_issue(Src& src, ServerConfigIssue& out) {
  auto st = read_object(src, kIssue, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0:
        return put(out.kind,
                   read_with(f, [](const Content& v) { return enum_of<ServerConfigIssue::Kind>(v, kIssueKinds); }));
      case 1: return put(out.message, read_with(f, trimmed_nonempty_of));
      default: return put(out.index, read_with(f, number_of));
    }
  });
  if (!st) return st;
  if (out.kind == ServerConfigIssue::Kind::InvalidEntry && !out.index) return decode_fail(missing_field("index"));
  if (out.kind == ServerConfigIssue::Kind::MalformedConfig) out.index.reset();
  return {};
}

template <class Src>
DecodeStatus read_issues(Src& src, std::vector<ServerConfigIssue>& out) {
  return read_tolerant_list(src, out, [](const Content& e, ServerConfigIssue& i) { return read_issue(e, i); });
}

constexpr FieldSpec kObservabilityFields[] = {{"logsDirectoryPath"}, {"localTracingEnabled"},
                                              {"otlpTracesUrl", Presence::Defaulted}, {"otlpTracesEnabled"},
                                              {"otlpMetricsUrl", Presence::Defaulted}, {"otlpMetricsEnabled"}};
constexpr RecordSpec kObservability{"struct ServerObservability", kObservabilityFields};

template <class Src>
DecodeStatus read_observability(Src& src, ServerObservability& out) {
  return read_object(src, kObservability, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0: return put(out.logs_directory_path, read_with(f, trimmed_nonempty_of));
      case 1: return put(out.local_tracing_enabled, read_with(f, bool_of));
      case 2: return put(out.otlp_traces_url, read_with(f, trimmed_nonempty_of));
      case 3: return put(out.otlp_traces_enabled, read_with(f, bool_of));
      case 4: return put(out.otlp_metrics_url, read_with(f, trimmed_nonempty_of));
      default: return put(out.otlp_metrics_enabled, read_with(f, bool_of));
    }
  });
}

constexpr FieldSpec kConfigFields[] = {
    {"environment"},
    {"auth"},
    {"cwd"},
    {"keybindingsConfigPath"},
    {"keybindings"},
    {"issues"},
    {"providers"},
    {"availableEditors"},
    {"observability"},
    {"settings"},
    {"shellResumeCompletionMarker", Presence::Defaulted},
    {"threadResumeCompletionMarker", Presence::Defaulted},
    {"threadSnapshotPagination", Presence::Defaulted},
};
constexpr RecordSpec kConfig{"struct ServerConfig", kConfigFields};

DecodeStatus put_opaque(JsonValue& out, Decoded<Content>&& value) {
  if (!value) return std::unexpected(std::move(value).error());
  out = make_json_value(std::move(*value));
  return {};
}

DecodeStatus read_settings_into(JsonReader& r, ServerSettings& out) {
  return put(out, decode_server_settings_json(r));
}
DecodeStatus read_settings_into(const Content& v, ServerSettings& out) {
  return put(out, decode_server_settings_content(v));
}

template <class Src>
DecodeStatus read_config(Src& src, ServerConfig& out) {
  return read_object(src, kConfig, [&](std::size_t i, auto& f) -> DecodeStatus {
    switch (i) {
      case 0: return put_opaque(out.environment, read_with(f, object_value_of));
      case 1: return put_opaque(out.auth, read_with(f, object_value_of));
      case 2: return put(out.cwd, read_with(f, trimmed_nonempty_of));
      case 3: return put(out.keybindings_config_path, read_with(f, trimmed_nonempty_of));
      case 4: return put_opaque(out.keybindings, read_with(f, keybindings_of));
      case 5: return read_issues(f, out.issues);
      case 6: return read_providers(f, out.providers);
      case 7:
        return read_tolerant_list(f, out.available_editors,
                                  [](const Content& e, std::string& id) -> bool {
                                    auto i = name_of(e, kEditorIds.data(), kEditorIds.size());
                                    if (i) id = std::string(kEditorIds[*i]);
                                    return i.has_value();
                                  });
      case 8: return read_observability(f, out.observability);
      case 9: return read_settings_into(f, out.settings);
      case 10: return put(out.shell_resume_completion_marker, read_with(f, bool_of));
      case 11: return put(out.thread_resume_completion_marker, read_with(f, bool_of));
      default: return put(out.thread_snapshot_pagination, read_with(f, bool_of));
    }
  });
}

// ---- stream items ----

constexpr std::array<std::string_view, 4> kStreamTypes = {"snapshot", "keybindingsUpdated", "providerStatuses",
                                                         "settingsUpdated"};
constexpr FieldSpec kStreamFields[] = {{"version"}, {"type"}, {"config", Presence::Defaulted},
                                       {"payload", Presence::Defaulted}};
constexpr RecordSpec kStream{"struct ServerConfigStreamEvent", kStreamFields};

Decoded<bool> version_one_of(const Content& v) {
  if (!v.is_number()) return decode_fail(invalid_type(describe_content(v), "the number 1"));
  if (v.get<double>() != 1.0) return decode_fail(invalid_value(describe_content(v), "the number 1"));
  return true;
}

// The item is read into memory first: its `type` decides how `config` or `payload` is read.
Decoded<ServerConfigStreamEvent> stream_event_of(const Content& v) {
  ServerConfigStreamEvent out;
  const Content* config = nullptr;
  const Content* payload = nullptr;
  auto st = read_object(v, kStream, [&](std::size_t i, const Content& f) -> DecodeStatus {
    switch (i) {
      case 0: {
        bool ignored = false;
        return put(ignored, version_one_of(f));
      }
      case 1: return put(out.type, enum_of<ServerConfigStreamEvent::Type>(f, kStreamTypes));
      case 2: config = &f; return {};
      default: payload = &f; return {};
    }
  });
  if (!st) return std::unexpected(std::move(st).error());
  using Type = ServerConfigStreamEvent::Type;
  if (out.type == Type::Snapshot) {
    if (!config) return decode_fail(missing_field("config"));
    ServerConfig c;
    if (auto s = read_config(*config, c); !s) return std::unexpected(std::move(s).error());
    out.config = std::move(c);
    return out;
  }
  if (!payload) return decode_fail(missing_field("payload"));
  static constexpr FieldSpec kKeybindingsFields[] = {{"keybindings"}, {"issues"}};
  static constexpr RecordSpec kKeybindings{"struct ServerConfigKeybindingsUpdatedPayload", kKeybindingsFields};
  static constexpr FieldSpec kProvidersFields[] = {{"providers"}};
  static constexpr RecordSpec kProviders{"struct ServerConfigProviderStatusesPayload", kProvidersFields};
  static constexpr FieldSpec kSettingsFields[] = {{"settings"}};
  static constexpr RecordSpec kSettings{"struct ServerConfigSettingsUpdatedPayload", kSettingsFields};
  switch (out.type) {
    case Type::KeybindingsUpdated:
      st = read_object(*payload, kKeybindings, [&](std::size_t i, const Content& f) -> DecodeStatus {
        if (i == 0) return put_opaque(out.keybindings, keybindings_of(f));
        return read_issues(f, out.issues);
      });
      break;
    case Type::ProviderStatuses:
      st = read_object(*payload, kProviders,
                       [&](std::size_t, const Content& f) { return read_providers(f, out.providers); });
      break;
    default:
      st = read_object(*payload, kSettings, [&](std::size_t, const Content& f) -> DecodeStatus {
        ServerSettings s;
        if (auto r = put(s, decode_server_settings_content(f)); !r) return r;
        out.settings = std::move(s);
        return {};
      });
      break;
  }
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

template <class T, class Src, class F>
Decoded<T> run(Src& src, F&& read) {
  T out;
  if (auto st = read(src, out); !st) return std::unexpected(std::move(st).error());
  return out;
}

}  // namespace

Decoded<ServerProvider> decode_server_provider_json(JsonReader& r) {
  return run<ServerProvider>(r, [](auto& s, auto& o) { return read_provider(s, o); });
}
Decoded<ServerProvider> decode_server_provider_content(const Content& v) {
  return run<ServerProvider>(v, [](auto& s, auto& o) { return read_provider(s, o); });
}
Decoded<std::vector<ServerProvider>> decode_server_providers_json(JsonReader& r) {
  return run<std::vector<ServerProvider>>(r, [](auto& s, auto& o) { return read_providers(s, o); });
}
Decoded<std::vector<ServerProvider>> decode_server_providers_content(const Content& v) {
  return run<std::vector<ServerProvider>>(v, [](auto& s, auto& o) { return read_providers(s, o); });
}
Decoded<ServerProviderVersionAdvisory> decode_version_advisory_content(const Content& v) {
  return run<ServerProviderVersionAdvisory>(v, [](auto& s, auto& o) { return read_advisory(s, o); });
}
Decoded<ServerProviderUpdateState> decode_update_state_content(const Content& v) {
  return run<ServerProviderUpdateState>(v, [](auto& s, auto& o) { return read_update(s, o); });
}
Decoded<ServerConfigIssue> decode_server_config_issue_content(const Content& v) {
  return run<ServerConfigIssue>(v, [](auto& s, auto& o) { return read_issue(s, o); });
}
Decoded<ServerObservability> decode_server_observability_content(const Content& v) {
  return run<ServerObservability>(v, [](auto& s, auto& o) { return read_observability(s, o); });
}
Decoded<ServerConfig> decode_server_config_json(JsonReader& r) {
  return run<ServerConfig>(r, [](auto& s, auto& o) { return read_config(s, o); });
}
Decoded<ServerConfig> decode_server_config_content(const Content& v) {
  return run<ServerConfig>(v, [](auto& s, auto& o) { return read_config(s, o); });
}
Decoded<ServerConfigStreamEvent> decode_server_config_stream_event_json(JsonReader& r) {
  if (auto st = require_object(r, kStream.expecting); !st) return std::unexpected(st.error());
  auto value = r.read_content();
  if (!value) return std::unexpected(value.error());
  auto event = stream_event_of(*value);
  if (!event) return std::unexpected(r.locate(std::move(event).error()));
  return event;
}
Decoded<ServerConfigStreamEvent> decode_server_config_stream_event_content(const Content& v) {
  return stream_event_of(v);
}

}  // namespace kavri::contracts::settings
