#include "kavri/server/qlix/link_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/json/record_codec.hpp"
#include "kavri/contracts/json/record_fields.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/qlix/built_in_addresses.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::qlix {

using contracts::field;
using contracts::field_if;
using contracts::Presence;

// The file's members in the order they are written.
KAVRI_DESCRIBE(QlixConfig, "struct QlixConfig", contracts::objects_only, field("server", &T::server),
               field("token", &T::token), field_if("machine_id", &T::machine_id),
               field_if("proxy_token", &T::proxy_token), field("source", &T::source, Presence::Defaulted));

namespace {

constexpr std::string_view kLinkLogTarget = "kavri_server::qlix";

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::string> stored_string(const support::Json& object, std::string_view key) {
  const support::Json* value = support::find_member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

QlixPlaces QlixPlaces::of_process() {
  QlixPlaces places;
  places.state_dir = process_state_dir();
  places.home = env_path("HOME");
  if (!places.home) places.home = env_path("USERPROFILE");
  places.default_server = default_qlix_server();
  return places;
}

std::string default_qlix_server() {
  if (test_addresses_allowed())
    if (const char* url = std::getenv("KAVRICODE_QLIX_SERVER_URL"); url && !support::is_blank(url)) return url;
  return std::string(built_in_qlix_server());
}

std::string without_trailing_slashes(std::string_view server) {
  while (server.ends_with('/')) server.remove_suffix(1);
  return std::string(server);
}

std::string encode_qlix_link(const QlixConfig& config) {
  support::JsonWriter writer;
  contracts::write_value(writer, config);
  return contracts::pretty_json_text(writer.text()) + "\n";
}

support::Result<QlixConfig> decode_qlix_link(std::string_view text) {
  contracts::JsonReader reader(text);
  auto config = contracts::read_as<QlixConfig>(reader);
  if (!config) return support::fail(config.error().message());
  if (auto end = reader.finish(); !end) return support::fail(reader.locate(end.error()).message());
  return std::move(*config);
}

std::optional<std::filesystem::path> qlix_state_file_path(const QlixPlaces& places) {
  if (!places.home) return std::nullopt;
  return *places.home / ".qlix" / "state.json";
}

std::optional<QlixConfig> read_qlix_cli_state(const QlixPlaces& places) {
  const auto path = qlix_state_file_path(places);
  if (!path) return std::nullopt;
  auto text = support::read_file(*path);
  if (!text) return std::nullopt;
  auto state = support::parse_json(*text);
  if (!state || !state->is_object()) return std::nullopt;
  const auto token = stored_string(*state, "token");
  if (!token || support::is_blank(*token)) return std::nullopt;
  QlixConfig config;
  config.token = std::string(support::trim_unicode_white_space(*token));
  const auto server = stored_string(*state, "server");
  config.server = without_trailing_slashes(server && !server->empty() ? *server : places.default_server);
  config.machine_id = stored_string(*state, "machine_id");
  config.proxy_token = stored_string(*state, "proxy_token");
  config.source = "qlix";
  return config;
}

bool qlix_unlinked(const QlixPlaces& places) {
  if (!places.state_dir) return false;
  std::error_code ec;
  return std::filesystem::exists(*places.state_dir / kUnlinkedMarkerName, ec);
}

support::Result<void> set_qlix_unlinked(const QlixPlaces& places, bool unlinked) {
  if (!places.state_dir) return support::fail(std::string(kNoStateDirectory));
  const auto marker = *places.state_dir / kUnlinkedMarkerName;
  if (unlinked)
    return support::write_file_atomically(marker, "", support::TempName::append(".tmp"), support::FileAccess::secret);
  std::error_code ec;
  std::filesystem::remove(marker, ec);
  if (ec) return support::fail(ec.message());
  return {};
}

std::optional<QlixConfig> load_qlix_config(const QlixPlaces& places) {
  if (places.state_dir) {
    if (auto text = support::read_file(*places.state_dir / kLinkFileName)) {
      if (auto config = decode_qlix_link(*text); config && !support::is_blank(config->token)) return std::move(*config);
    }
    if (qlix_unlinked(places)) return std::nullopt;
  }
  auto imported = read_qlix_cli_state(places);
  if (!imported || !places.state_dir) return imported;
  if (auto saved = write_qlix_link(places, *imported); saved)
    support::log::info(kLinkLogTarget, "imported the QLIX link from ~/.qlix/state.json");
  else
    support::log::warn(kLinkLogTarget, "could not save the imported QLIX link", {{"e", saved.error().message()}});
  return imported;
}

std::optional<QlixConfig> load_qlix_config() { return load_qlix_config(QlixPlaces::of_process()); }

support::Result<void> write_qlix_link(const QlixPlaces& places, const QlixConfig& config) {
  if (!places.state_dir) return support::fail(std::string(kNoStateDirectory));
  auto written = support::write_file_atomically(*places.state_dir / kLinkFileName, encode_qlix_link(config),
                                                support::TempName::append(".tmp"), support::FileAccess::secret);
  if (!written) return support::fail(written.error().message());
  return {};
}

support::Result<bool> remove_qlix_link(const QlixPlaces& places) {
  if (!places.state_dir) return support::fail(std::string(kNoStateDirectory));
  std::error_code ec;
  const bool removed = std::filesystem::remove(*places.state_dir / kLinkFileName, ec);
  if (ec) return support::fail(ec.message());
  return removed;
}

std::string anthropic_proxy_url_of(const QlixConfig& config) {
  return config.server + "/anthropic/" + config.proxy_token.value_or("");
}

std::optional<std::string> qlix_anthropic_proxy_url(const QlixPlaces& places) {
  const auto config = load_qlix_config(places);
  if (!config || !config->proxy_token) return std::nullopt;
  return anthropic_proxy_url_of(*config);
}

std::optional<std::string> qlix_anthropic_proxy_url() { return qlix_anthropic_proxy_url(QlixPlaces::of_process()); }

}  // namespace kavri::server::qlix
