#include "kavri/sync/account_session.hpp"

#include <limits>
#include <utility>

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/contracts/json/record.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::sync {

namespace {

constexpr contracts::FieldSpec kSessionFields[] = {{"version"}, {"accountUrl"}, {"accessToken"}, {"deviceId"}};
constexpr contracts::RecordSpec kSessionSpec{"struct AccountSession", kSessionFields};

// The header of the desktop's protected credential files.
constexpr std::string_view kProtectedHeader = "\x89KVDP1\r\n";

}  // namespace

std::optional<AccountSession> parse_account_session(std::string_view text) {
  AccountSession session;
  std::string* const texts[] = {&session.account_url, &session.access_token, &session.device_id};
  contracts::JsonReader reader(text);
  // Only the object form: the record reader also takes its fields as an array.
  auto kind = reader.peek();
  if (!kind || *kind != contracts::JsonKind::Object) return std::nullopt;
  auto read = contracts::decode_record(reader, kSessionSpec, [&](std::size_t i, contracts::JsonReader& r) {
    if (i == 0) {
      auto version = r.read_u64("u32");
      if (!version) return contracts::DecodeStatus(std::unexpected(version.error()));
      if (*version > std::numeric_limits<std::uint32_t>::max())
        return contracts::DecodeStatus(std::unexpected(r.error_here("version out of range")));
      session.version = static_cast<std::uint32_t>(*version);
      return contracts::DecodeStatus();
    }
    auto value = r.read_string();
    if (!value) return contracts::DecodeStatus(std::unexpected(value.error()));
    *texts[i - 1] = std::move(*value);
    return contracts::DecodeStatus();
  });
  if (read) read = reader.finish();
  if (!read) return std::nullopt;
  return session;
}

std::optional<AccountSession> read_account_session(const std::filesystem::path& state_dir) {
  auto text = support::read_file(state_dir / kAccountSessionFile);
  if (!text) return std::nullopt;
  return parse_account_session(*text);
}

std::string account_session_text(const AccountSession& session) {
  support::JsonWriter writer;
  writer.begin_object()
      .member("version", session.version)
      .member("accountUrl", session.account_url)
      .member("accessToken", session.access_token)
      .member("deviceId", session.device_id)
      .end_object();
  return contracts::pretty_json_text(writer.text()) + "\n";
}

support::Result<AccountSession> link_account_session(const std::filesystem::path& state_dir, AccountLink link) {
  const std::filesystem::path target = state_dir / kAccountSessionFile;
  std::error_code ec;
  if (std::filesystem::exists(target, ec)) {
    auto existing = support::read_file(target);
    if (!existing) return std::unexpected(std::move(existing.error()).context("reading " + target.string()));
    if (existing->starts_with(kProtectedHeader) || !parse_account_session(*existing))
      return support::fail(target.string() +
                           " holds the desktop app's sign-in, which this command does not replace; sign out in the "
                           "app or remove the file first");
  }
  if (link.account_url.empty()) return support::fail("an account URL is needed");
  if (link.access_token.empty()) return support::fail("an access token is needed");
  if (link.device_id && link.device_id->empty()) return support::fail("the device id is empty");
  AccountSession session{.version = 1,
                         .account_url = std::move(link.account_url),
                         .access_token = std::move(link.access_token),
                         .device_id = link.device_id ? std::move(*link.device_id) : support::new_uuid_v4()};
  if (auto created = support::create_private_directory(state_dir); !created) return std::unexpected(created.error());
  if (auto written = support::write_file_atomically(target, account_session_text(session),
                                                    support::TempName::append(), support::FileAccess::secret);
      !written)
    return std::unexpected(std::move(written.error()).context("writing " + target.string()));
  return session;
}

}  // namespace kavri::sync
