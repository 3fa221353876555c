/*
 * Decodes the small files of the earlier install from bytes already read. Each JSON record has one
 * field description, and decode_whole runs it over a reader, then insists that the input ends
 * there. Numbers narrower than 64 bits go through Narrow, which adds the range check. The
 * environment identifier is plain text and is only trimmed.
 */
#include "kavri/migrate/install_files.hpp"

#include <limits>
#include <type_traits>

#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/json/record_codec.hpp"
#include "kavri/contracts/json/record_fields.hpp"
#include "kavri/legacy/held.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::migrate {

namespace {

using namespace contracts;

// An unsigned integer narrower than 64 bits: a plain number without fraction or exponent, in range.
template <class U>
struct Narrow {
  // Goes to the 64-bit reader and into the range message, so both name the narrow type.
  std::string_view name;
  DecodeStatus read(JsonReader& r, U& out) const {
    auto n = r.read_u64(name);
    if (!n) return std::unexpected(std::move(n).error());
    // Checked before the cast, which would otherwise wrap: a port of 70000 would become 4464. It
    // fails instead with "invalid value: integer `70000`, expected u16".
    if (*n > std::numeric_limits<U>::max())
      return std::unexpected(r.error_here("invalid value: integer `" + std::to_string(*n) + "`, expected " +
                                          std::string(name)));
    out = static_cast<U>(*n);
    return {};
  }
  DecodeStatus read(const Content&, U&) const { return decode_fail("unsupported"); }
};
inline constexpr Narrow<std::uint32_t> kU32{"u32"};
inline constexpr Narrow<std::uint16_t> kU16{"u16"};

}  // namespace

// The names in quotes are the file's keys and must keep their spelling. `host` and `devUrl` may be
// missing.
KAVRI_DESCRIBE(ServerRuntimeFile, "struct ServerRuntimeFile", field("version", &T::version).with(kU32),
               field("pid", &T::pid).with(kU32), field("host", &T::host, Presence::Optional),
               field("port", &T::port).with(kU16), field("origin", &T::origin),
               field("devUrl", &T::dev_url, Presence::Optional), field("startedAt", &T::started_at));
KAVRI_DESCRIBE(ServiceUpdate, "struct ServiceUpdate", field("id", &T::id), field("fromVersion", &T::from_version),
               field("targetVersion", &T::target_version), field("status", &T::status));
// `update` may be missing, and then stays without a value.
KAVRI_DESCRIBE(ServiceStateFile, "struct ServiceStateFile", field("protocol", &T::protocol).with(kU32),
               field("activeVersion", &T::active_version), field("update", &T::update, Presence::Defaulted));
KAVRI_DESCRIBE(AccountSessionFile, "struct AccountSessionFile", field("version", &T::version).with(kU32),
               field("accountUrl", &T::account_url), field("deviceId", &T::device_id));

namespace {

template <class T>
Decoded<T> decode_whole(std::string_view bytes) {
  auto r = legacy::legacy_reader(bytes);
  auto value = read_as<T>(r);
  // A fault inside the record is reported before anything that follows it.
  if (!value) return value;
  // Reading the value stops at its end, so without this step a complete record followed by more
  // text would be accepted.
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st).error());
  return value;
}

}  // namespace

Decoded<ServerRuntimeFile> decode_server_runtime_file(std::string_view bytes) {
  return decode_whole<ServerRuntimeFile>(bytes);
}
Decoded<ServiceStateFile> decode_service_state_file(std::string_view bytes) {
  return decode_whole<ServiceStateFile>(bytes);
}
Decoded<AccountSessionFile> decode_account_session_file(std::string_view bytes) {
  return decode_whole<AccountSessionFile>(bytes);
}

// "  abc\n" gives "abc". The result is a copy, so it does not depend on the caller's buffer.
std::optional<std::string> environment_id_of(std::string_view text) {
  auto trimmed = support::trim_unicode_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace kavri::migrate
