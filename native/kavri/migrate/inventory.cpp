/*
 * Gathers all that is known of an earlier install into one inventory, reading small files whole
 * and only listing or measuring the rest. A missing JSON record or identifier leaves its field
 * empty, while any other failure to read one ends the scan. The steps fill a local inventory that
 * is handed out only at the end, so a caller never sees a partial one.
 */
#include "kavri/migrate/inventory.hpp"

#include "kavri/migrate/layout.hpp"
#include <sys/stat.h>

namespace kavri::migrate {

namespace {

// A JSON file of the install: none when it is not there, its record, or the failure (a decoding one as
// invalid data whose text starts with the file's path).
template <class Record, class Decode>
IoResult<std::optional<Record>> read_record(const fs::path& path, Decode decode) {
  auto bytes = read_whole_file(path);
  if (!bytes) {
    // Absence is an ordinary state of an install, so it becomes an empty optional and not an
    // error.
    if (is_not_found(bytes.error())) return std::optional<Record>{};
    return std::unexpected(std::move(bytes).error());
  }
  auto record = decode(*bytes);
  if (!record)
    return std::unexpected(IoError{std::make_error_code(std::errc::invalid_argument),
                                   display_path(path) + ": " + record.error().message()});
  return std::optional<Record>(std::move(*record));
}

// Never fails: the size only feeds a total, so a file that is missing or cannot be examined adds
// 0.
std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec || st.type() == fs::file_type::not_found) return 0;
  if (st.type() == fs::file_type::regular) {
    auto size = fs::file_size(path, ec);
    // The file can vanish between the two calls, and file_size then gives the largest possible
    // value, which would ruin the sum.
    return ec ? 0 : size;
  }
  // Whatever else stands in a file's place counts the size the system gives it.
  struct ::stat raw {};
  return ::stat(path.c_str(), &raw) == 0 ? static_cast<std::uint64_t>(raw.st_size) : 0;
}

}  // namespace

IoResult<LegacyInstallInventory> scan_legacy_install(const fs::path& root) {
  LegacyInstallInventory inv;
  const auto userdata = legacy_userdata_dir(root);
  const auto runtime = legacy_runtime_dir(root);

  if (auto text = read_whole_file(userdata / "environment-id"); !text) {
    if (!is_not_found(text.error())) return std::unexpected(std::move(text).error());
  } else {
    // Text that the UTF-8 conversion would change is refused, so an altered identifier is never
    // taken over.
    if (lossy_utf8(*text) != *text)
      return std::unexpected(IoError{std::make_error_code(std::errc::illegal_byte_sequence), {}});
    // A file of nothing but white space leaves the identifier unset, just as a missing file does.
    inv.environment_id = environment_id_of(*text);
  }

  auto server = read_record<ServerRuntimeFile>(userdata / "server-runtime.json", decode_server_runtime_file);
  if (!server) return std::unexpected(std::move(server).error());
  inv.server_runtime = std::move(*server);

  auto service = read_record<ServiceStateFile>(runtime / "service-state.json", decode_service_state_file);
  if (!service) return std::unexpected(std::move(service).error());
  // Two layers: the result was checked above, and this asks whether the file was there. Only the
  // active version and the update are kept from it.
  if (*service) {
    inv.service_active_version = (*service)->active_version;
    inv.service_update = (*service)->update;
  }

  auto account = read_record<AccountSessionFile>(userdata / "account-session.json", decode_account_session_file);
  if (!account) return std::unexpected(std::move(account).error());
  inv.account_session = std::move(*account);

  auto versions = list_dir_names(runtime / "versions");
  if (!versions) return std::unexpected(std::move(versions).error());
  inv.version_names = std::move(*versions);

  // The unit is sought under the home directory, not under `root`; with no home known it stays
  // unset.
  if (auto home = legacy_home_dir()) {
    auto unit = legacy_systemd_unit_path(*home);
    if (is_regular_file_at(unit)) inv.systemd_unit = unit;
  }

  inv.runtime_present = legacy_runtime_present(root);

  const auto db = legacy_state_db_path(root);
  if (is_regular_file_at(db)) inv.state_database = db;
  // The empty suffix is the database itself, the others are SQLite's side files. With 8192 bytes
  // in the database, no `-wal` and 32768 in `-shm`, the total is 40960. The sum is taken even when
  // `state_database` stays unset.
  for (const char* suffix : {"", "-wal", "-shm"}) inv.state_database_bytes += size_or_zero(db.string() + suffix);

  inv.has_settings = is_regular_file_at(userdata / "settings.json");
  inv.has_keybindings = is_regular_file_at(userdata / "keybindings.json");
  inv.has_account_sync_snapshot = is_regular_file_at(userdata / "account-sync-snapshot.json");

  // Only the names are taken; no secret is opened.
  auto secrets = list_dir_names(userdata / "secrets");
  if (!secrets) return std::unexpected(std::move(secrets).error());
  inv.secret_names = std::move(*secrets);

  auto attachments = list_dir_names(userdata / "attachments");
  if (!attachments) return std::unexpected(std::move(attachments).error());
  // Counts the names listed directly in the directory, without descending.
  inv.attachment_count = attachments->size();

  auto worktrees = list_dir_names(root / "worktrees");
  if (!worktrees) return std::unexpected(std::move(worktrees).error());
  inv.worktree_count = worktrees->size();

  inv.install_root = root;
  return inv;
}

}  // namespace kavri::migrate
