/*
 * Decodes repository identities and project scripts from JSON text or a buffered value, and writes
 * script lists back as text. Each record has a field table whose positions drive a switch inside
 * one template, so both sources share the same checks and messages. An identity decodes its
 * locator through the nested template, and list and nullable forms wrap the single-record ones.
 * The writer emits the keys that the script table reads, so its output can be decoded again.
 */
#include "kavri/contracts/decode/project_records.hpp"

#include <utility>

#include "kavri/contracts/decode/enums.hpp"
#include "kavri/contracts/decode/values.hpp"
#include "kavri/contracts/json/record.hpp"

namespace kavri::contracts {
namespace {

// The positions in these tables are the indexes tested in the decoders below, so a table and its
// decoder have to change together.
constexpr FieldSpec kLocatorFields[] = {{"source"}, {"remoteName"}, {"remoteUrl"}};
constexpr RecordSpec kLocator{"struct RepositoryIdentityLocator", kLocatorFields};

constexpr FieldSpec kIdentityFields[] = {
    {"canonicalKey"},
    {"locator"},
    {"rootPath", Presence::Defaulted},
    {"displayName", Presence::Defaulted},
    {"provider", Presence::Defaulted},
    {"owner", Presence::Defaulted},
    {"name", Presence::Defaulted},
};
constexpr RecordSpec kIdentity{"struct RepositoryIdentity", kIdentityFields};

constexpr FieldSpec kScriptFields[] = {
    {"id"},
    {"name"},
    {"command"},
    {"icon"},
    {"runOnWorktreeCreate"},
    {"previewUrl", Presence::Defaulted},
    {"autoOpenPreview", Presence::Defaulted},
};
constexpr RecordSpec kScript{"struct ProjectScript", kScriptFields};

template <class Src>
Decoded<RepositoryIdentityLocator> decode_locator(Src& src) {
  RepositoryIdentityLocator out;
  auto st = decode_record(src, kLocator, [&](std::size_t i, auto& v) -> DecodeStatus {
    if (i == 0) {
      // The source is checked against the known names but not stored: out keeps just the name and
      // the URL. An unlisted source still fails the whole locator.
      auto source = read_enum<RepositoryIdentityLocatorSource>(v, kRepositoryIdentityLocatorSourceNames);
      if (!source) return std::unexpected(std::move(source).error());
      return {};
    }
    if (i == 1) return assign(out.remote_name, read_text(v));
    return assign(out.remote_url, read_text(v));
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

template <class Src>
Decoded<RepositoryIdentity> decode_identity(Src& src) {
  RepositoryIdentity out;
  auto st = decode_record(src, kIdentity, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0:
        return assign(out.canonical_key, read_text(v));
      case 1:
        // The nested record is read from the same source at its current place, so a bad locator
        // fails the identity with the locator's own error.
        return assign(out.locator, decode_locator(v));
      case 2:
        return assign(out.root_path, read_optional_text(v));
      case 3:
        return assign(out.display_name, read_optional_text(v));
      case 4:
        return assign(out.provider, read_optional_text(v));
      case 5:
        return assign(out.owner, read_optional_text(v));
      default:
        return assign(out.name, read_optional_text(v));
    }
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

template <class Src>
Decoded<ProjectScript> decode_script(Src& src) {
  ProjectScript out;
  auto st = decode_record(src, kScript, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0:
        return assign(out.id, read_text(v));
      case 1:
        return assign(out.name, read_text(v));
      case 2:
        return assign(out.command, read_text(v));
      case 3:
        // The icon is matched against a fixed name list; an unlisted name fails the script, and
        // with it the list the script is in.
        return assign(out.icon, read_enum<ProjectScriptIcon>(v, kProjectScriptIconNames));
      case 4:
        return assign(out.run_on_worktree_create, read_bool(v));
      case 5:
        return assign(out.preview_url, read_optional_text(v));
      // Reached for index 6, the last entry of kScriptFields. A new field needs its own case, or
      // its value would be read as the preview flag.
      default:
        return assign(out.auto_open_preview, read_optional_bool(v));
    }
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

}  // namespace

Decoded<RepositoryIdentityLocator> decode_repository_locator_json(JsonReader& r) { return decode_locator(r); }
Decoded<RepositoryIdentityLocator> decode_repository_locator_content(const Content& v) { return decode_locator(v); }

Decoded<RepositoryIdentity> decode_repository_identity_json(JsonReader& r) { return decode_identity(r); }
Decoded<RepositoryIdentity> decode_repository_identity_content(const Content& v) { return decode_identity(v); }

Decoded<std::optional<RepositoryIdentity>> decode_optional_repository_identity_json(JsonReader& r) {
  // The lambda is needed because decode_identity is a template: it picks the instance for this
  // source. Null is dealt with by the wrapper before an identity is expected.
  return decode_nullable_json(r, [](JsonReader& r) { return decode_identity(r); });
}
Decoded<std::optional<RepositoryIdentity>> decode_optional_repository_identity_content(const Content& v) {
  return decode_nullable_content(v, [](const Content& c) { return decode_identity(c); });
}

Decoded<ProjectScript> decode_project_script_json(JsonReader& r) { return decode_script(r); }
Decoded<ProjectScript> decode_project_script_content(const Content& v) { return decode_script(v); }

Decoded<std::vector<ProjectScript>> decode_project_scripts_json(JsonReader& r) {
  if (auto st = r.begin_array(); !st) return std::unexpected(st.error());
  std::vector<ProjectScript> out;
  // One pass per script: next_element moves the reader to the next value or reports the end, and
  // decode_script must then consume that value whole before the next call. An error in a script
  // drops those already read.
  while (true) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return out;
    auto one = decode_script(r);
    if (!one) return std::unexpected(std::move(one).error());
    out.push_back(std::move(*one));
  }
}

Decoded<std::vector<ProjectScript>> decode_project_scripts_content(const Content& v) {
  if (!v.is_array()) return decode_fail(invalid_type(describe_content(v), "a sequence"));
  std::vector<ProjectScript> out;
  // Reserves for the known size up to 16384 entries, which bounds the memory taken before the
  // elements are checked; longer lists still decode in full.
  out.reserve(std::min<std::size_t>(v.size(), 16384));
  for (const auto& element : v) {
    auto one = decode_script(element);
    if (!one) return std::unexpected(std::move(one).error());
    out.push_back(std::move(*one));
  }
  return out;
}

Decoded<std::optional<std::vector<ProjectScript>>> decode_optional_project_scripts_json(JsonReader& r) {
  // Here null means no list, while `[]` gives a list that is present and empty; the plain list
  // decoder is used for what is not null.
  return decode_nullable_json(r, [](JsonReader& r) { return decode_project_scripts_json(r); });
}

// Appends to out without clearing it, so a caller can build a larger text around the list. An
// empty list gives `[]`.
void write_project_scripts_json(const std::vector<ProjectScript>& scripts, std::string& out) {
  out += '[';
  bool first = true;
  for (const auto& s : scripts) {
    // The comma goes before every script but the first, which leaves none trailing.
    if (!first) out += ',';
    first = false;
    out += "{\"id\":";
    support::append_json_string(out, s.id);
    out += ",\"name\":";
    support::append_json_string(out, s.name);
    out += ",\"command\":";
    support::append_json_string(out, s.command);
    // The icon goes between quotes unescaped, unlike the texts above, which relies on to_string
    // giving names that need no JSON escaping.
    out += ",\"icon\":\"";
    out += to_string(s.icon);
    out += "\",\"runOnWorktreeCreate\":";
    out += s.run_on_worktree_create ? "true" : "false";
    // An empty optional is left out, not written as null; kScriptFields marks both optional
    // members as Defaulted, so the text reads back without them.
    if (s.preview_url) {
      out += ",\"previewUrl\":";
      support::append_json_string(out, *s.preview_url);
    }
    if (s.auto_open_preview) {
      // The test is for presence, not truth: a stored false is still written as false, and just an
      // unset flag is omitted.
      out += ",\"autoOpenPreview\":";
      out += *s.auto_open_preview ? "true" : "false";
    }
    out += '}';
  }
  out += ']';
}

}  // namespace kavri::contracts
