// The earlier install's small files: `userdata/environment-id` (trimmed text) and the three JSON records
// `userdata/server-runtime.json`, `runtime/service-state.json` and `userdata/account-session.json`. Each
// record is read from its one description; an object or the array of its values, members matched by exact
// name, others stepped over at any depth, repeats refused, nothing but white space after the value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/contracts/json/error.hpp"

namespace kavri::migrate {

struct ServerRuntimeFile {
  std::uint32_t version = 0;
  std::uint32_t pid = 0;
  std::optional<std::string> host;
  std::uint16_t port = 0;
  std::string origin;
  std::optional<std::string> dev_url;
  std::string started_at;
  bool operator==(const ServerRuntimeFile&) const = default;
};

struct ServiceUpdate {
  std::string id;
  std::string from_version;
  std::string target_version;
  std::string status;
  bool operator==(const ServiceUpdate&) const = default;
};

struct ServiceStateFile {
  std::uint32_t protocol = 0;
  std::string active_version;
  std::optional<ServiceUpdate> update;
  bool operator==(const ServiceStateFile&) const = default;
};

// Only these three members are kept: nothing else of the file (a credential, say) is ever held.
struct AccountSessionFile {
  std::uint32_t version = 0;
  std::string account_url;
  std::string device_id;
  bool operator==(const AccountSessionFile&) const = default;
};

// Errors read "<fault> at line L column C".
contracts::Decoded<ServerRuntimeFile> decode_server_runtime_file(std::string_view bytes);
contracts::Decoded<ServiceStateFile> decode_service_state_file(std::string_view bytes);
contracts::Decoded<AccountSessionFile> decode_account_session_file(std::string_view bytes);

// The identifier of `userdata/environment-id`: the text without Unicode white space at either end; none
// when nothing is left.
std::optional<std::string> environment_id_of(std::string_view text);

}  // namespace kavri::migrate
