// The two files an import leaves in the state directory: "legacy-auth-sessions.json" (the earlier
// install's client sessions that are still usable, in the form the auth store reads) and
// "legacy-migration.json" (the receipt). Both are written pretty (two spaces, no final line end, every key
// present), created or truncated in place, mode 0600.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/migrate/error.hpp"
#include "kavri/migrate/state_db.hpp"

namespace kavri::migrate {

inline constexpr std::string_view kReceiptFileName = "legacy-migration.json";
inline constexpr std::string_view kSessionsFileName = "legacy-auth-sessions.json";

struct LegacySession {
  std::string session_id;
  std::string subject;
  std::vector<std::string> scopes;
  std::string method;
  std::optional<std::string> label;
  std::string issued_at;
  std::string expires_at;
  bool operator==(const LegacySession&) const = default;
};

struct Receipt {
  std::uint32_t version = 1;
  std::string migrated_at;
  std::optional<std::string> source_version;
  std::int64_t source_schema = 0;
  std::uint64_t events_imported = 0;
  std::uint64_t provider_cursors_imported = 0;
  std::uint64_t auth_sessions_exported = 0;
  std::uint64_t head_sequence = 0;
  std::optional<std::string> legacy_backup;
  bool decommissioned = false;
  bool operator==(const Receipt&) const = default;
};

// The sessions not revoked whose expiry, read as a time, lies after `now_iso`; a row whose expiry is no
// time is dropped. Scopes: the row's JSON array of strings (empty when it is none), keeping only the
// scopes this server knows. Order kept.
std::vector<LegacySession> export_legacy_sessions(const std::vector<LegacyAuthSessionRow>& rows,
                                                  std::string_view now_iso);

std::string legacy_sessions_text(const std::vector<LegacySession>& sessions);
std::string receipt_text(const Receipt& receipt);

// Creates or truncates `path`, mode 0600, and writes `text`.
IoResult<void> write_private_file(const std::filesystem::path& path, std::string_view text);

// The receipt in `state_dir`; none for any fault (missing, unreadable, not the record, a repeated key).
std::optional<Receipt> read_legacy_receipt(const std::filesystem::path& state_dir);
std::optional<Receipt> parse_legacy_receipt(std::string_view text);

}  // namespace kavri::migrate
