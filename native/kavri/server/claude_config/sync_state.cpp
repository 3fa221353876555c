/*
 * Turns the settings sync's record into file text and back. Both directions go through the
 * describe functions, which tie each struct member to its JSON name, so reading and writing share
 * one layout. Reading yields either a whole record or a default one, and writing goes from compact
 * text to pretty text to an atomic replace.
 */
#include "kavri/server/claude_config/sync_state.hpp"

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/json/record_codec.hpp"
#include "kavri/server/claude_config/claude_files.hpp"
#include "kavri/server/config/version_probe.hpp"
#include "kavri/support/files.hpp"

namespace kavri::server::claude_config {

constexpr auto describe(std::type_identity<SyncManifest>) {
  using T = SyncManifest;
  using contracts::field;
  using contracts::Presence;
  return contracts::record_fields<T>("struct Manifest", field("agents", &T::agents, Presence::Defaulted),
                                     field("skills", &T::skills, Presence::Defaulted));
}

constexpr auto describe(std::type_identity<SyncState>) {
  using T = SyncState;
  using contracts::field;
  using contracts::field_if;
  using contracts::Presence;
  // The order here is part of the file format: members are written in it, and the array form is
  // read by it, so [7,"abc",...] means version 7 and digest abc.
  return contracts::record_fields<T>(
      "struct SyncState", field("version", &T::version, Presence::Defaulted),
      field_if("digest", &T::digest), field("manifest", &T::manifest, Presence::Defaulted),
      field("enabled", &T::enabled, Presence::Defaulted),
      field("statuslineVersion", &T::statusline_version, Presence::Defaulted),
      field_if("statuslineDigest", &T::statusline_digest));
}

SyncState read_sync_state(const std::filesystem::path& path) {
  auto text = support::read_file(path);
  if (!text || !config::is_valid_utf8(*text)) return {};
  contracts::JsonReader reader(*text);
  auto state = contracts::read_as<SyncState>(reader);
  // finish() refuses text after the record, so {"enabled":false} x gives the defaults, with the
  // sync enabled.
  if (!state || !reader.finish()) return {};
  return std::move(*state);
}

std::string sync_state_text(const SyncState& state) {
  std::string compact;
  contracts::append_value_text(compact, state);
  return contracts::pretty_json_text(compact) + "\n";
}

std::optional<std::string> write_sync_state(const std::filesystem::path& path, const SyncState& state) {
  // Like every file of the state folder, the owner's alone.
  if (auto failed = replace_file_atomically(path, sync_state_text(state), ClaudeFileMode::owner_only))
    return failed->to_string();
  return std::nullopt;
}

}  // namespace kavri::server::claude_config
