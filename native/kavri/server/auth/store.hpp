// Who may connect: pairing links, client sessions, sessions carried over from an older installation, and
// live connection counts. One instance lives in the server state; every operation here is thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kavri/support/async/notifier.hpp"

namespace kavri::server::auth {

struct PairingLink {
  std::string id;
  std::string credential;
  std::vector<std::string> scopes;
  std::string subject;
  std::optional<std::string> label;
  std::string created_at;
  std::string expires_at;
  std::optional<std::string> consumed_at;
  // Minted only with the server's own token, for the owner's own device (the desktop that reached this
  // machine over SSH runs the bootstrap there as the same user): the session it yields may do what the
  // owner does. Never listed, so no other client sees its credential.
  bool owner_device = false;
  bool operator==(const PairingLink&) const = default;
};

struct AuthSessionRecord {
  std::string session_id;
  // In memory and in answers: the bearer token as presented or issued. In `auth.json` only its digest
  // ("sha256:" + hex) is kept, so a copy of the file does not hand out working tokens.
  std::string token;
  std::string subject;
  std::vector<std::string> scopes;
  std::optional<std::string> label;
  std::string issued_at;
  std::string expires_at;
  std::optional<std::string> device_type;
  std::optional<std::string> os;
  std::optional<std::string> method;
  // Issued for an owner-device link: this session acts as the owner (acts_as_owner, access.hpp).
  bool owner_device = false;
  bool operator==(const AuthSessionRecord&) const = default;
};

struct LegacySession {
  std::string session_id;
  std::string subject;
  std::vector<std::string> scopes;
  std::optional<std::string> label;
  std::string issued_at;
  std::string expires_at;
  std::optional<std::string> method;
};

struct AuthStoreFile {
  std::vector<PairingLink> pairing_links;
  std::vector<AuthSessionRecord> sessions;  // `token` holds the stored digest here
  std::vector<std::string> revoked_legacy_sessions;
  std::unordered_map<std::string, std::string> last_connected;
};

// Parses the text of `auth.json`; nothing when it breaks any reading rule.
std::optional<AuthStoreFile> parse_auth_store_file(std::string_view text);
// The pretty-printed text written to `auth.json`.
std::string serialize_auth_store_file(const AuthStoreFile& body);
// Parses `legacy-auth-sessions.json`; nothing when it is not an array of valid sessions.
std::optional<std::vector<LegacySession>> parse_legacy_sessions(std::string_view text);

// The stored form of a session token.
std::string token_digest(std::string_view token);
// Byte comparison whose time does not depend on where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

// A single-value change counter; waiters see only the latest value.
class RevisionSignal {
 public:
  std::uint64_t current() const;
  void bump();
  // Waits until the value differs from `seen`, `stop` is requested or `deadline` passes; returns the value.
  std::uint64_t wait_changed(std::uint64_t seen, std::stop_token stop,
                             std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) const;
  // Raised on every bump, for coroutines (async/wait.hpp).
  const support::async::AsyncNotifier& notifier() const { return notifier_; }

 private:
  support::async::AsyncNotifier notifier_;
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  std::uint64_t value_ = 0;
};

enum class PairingExchangeError : unsigned char { InvalidCredential, ScopeNotGranted };

struct SessionPresence {
  bool connected = false;
  std::optional<std::string> last_connected;
};

inline constexpr std::int64_t kSessionLifetimeMs = 2'592'000'000;
inline constexpr std::int64_t kRenewalMarginMs = 86'400'000;
inline constexpr std::uint64_t kPairingLinkLifetimeSeconds = 3'153'600'000;
// An owner-device link is exchanged at once by the desktop that asked for it; it is not left lying about.
inline constexpr std::uint64_t kOwnerDeviceLinkLifetimeSeconds = 600;
// Used pairing links kept in `auth.json` (the most recently used): each pairing and each connection of the
// desktop over SSH uses one, so they are bounded rather than kept for ever.
inline constexpr std::size_t kConsumedPairingLinksKept = 32;
inline constexpr std::string_view kPairedSubject = "paired-client";
inline constexpr std::string_view kBearerMethod = "bearer-access-token";

// Open sockets one paired session may hold at once: far more than its windows open, few enough that a
// session cannot take every connection the listener accepts and shut the owner out.
inline constexpr std::uint64_t kMaxSessionConnections = 32;

class AuthStore {
 public:
  AuthStore(std::filesystem::path file_path, std::optional<std::string> signing_key, AuthStoreFile body,
            std::vector<LegacySession> legacy);
  AuthStore(const AuthStore&) = delete;
  AuthStore& operator=(const AuthStore&) = delete;

  const std::filesystem::path& file_path() const { return file_path_; }
  const RevisionSignal& revision() const { return revision_; }
  // A copy of the persisted body (tokens as stored digests).
  AuthStoreFile snapshot() const;

  PairingLink create_pairing_link(std::optional<std::string_view> label,
                                  std::optional<std::vector<std::string>> scopes, std::uint64_t lifetime_seconds,
                                  bool owner_device = false);
  // The unconsumed links other than owner-device ones.
  std::vector<PairingLink> list_pairing_links() const;
  bool revoke_pairing_link(std::string_view id);

  struct ClientPresentation {
    std::optional<std::string> label;
    std::optional<std::string> device_type;
    std::optional<std::string> os;
  };
  std::variant<AuthSessionRecord, PairingExchangeError> exchange_pairing_credential(
      std::string_view credential, const ClientPresentation& client,
      const std::optional<std::vector<std::string>>& requested_scopes);

  std::optional<AuthSessionRecord> verify_session_token(std::string_view token);
  // Stored sessions (token left empty) then legacy ones, all unexpired.
  std::vector<AuthSessionRecord> list_active_sessions() const;
  // Unix milliseconds at which an active session ends, or nothing when it is not active (revoked, expired
  // or unknown). A connection's timer sleeps until then or until the next change, whichever comes first.
  std::optional<std::int64_t> session_end_ms(std::string_view session_id) const;
  // Blocks until the session is no longer active (revoked or past its expiry) or `stop` is requested.
  // Returns true when the session ended.
  bool wait_session_ended(std::string_view session_id, std::stop_token stop) const;

  SessionPresence session_presence(std::string_view session_id) const;
  // Counts one more open socket of the session; false, counting nothing, when it holds kMaxSessionConnections
  // already. A session no longer stored is not counted (its socket closes on its revocation) and answers true.
  bool record_session_connected(std::string_view session_id);
  void record_session_disconnected(std::string_view session_id);
  bool revoke_client_session(std::string_view session_id);
  // Whether a stored session with this id was issued for the owner's own device.
  bool is_owner_device_session(std::string_view session_id) const;
  // Removes every session but `keep` (all with none); with `keep_owner_devices`, the sessions of the
  // owner's own devices stay too (a caller that does not act as the owner revokes them not).
  std::size_t revoke_other_sessions(std::optional<std::string_view> keep, bool keep_owner_devices = false);

 private:
  friend std::unique_ptr<AuthStore> load_auth_store(const std::filesystem::path& state_dir);
  void save_locked() const;  // caller holds state_mutex_
  // Drops the link records nothing can list or exchange any more, so they do not pile up in `auth.json`:
  // owner-device links past their expiry, and used links beyond the kConsumedPairingLinksKept most recently
  // used. Links not yet used are all kept, listed until revoked. Caller holds state_mutex_.
  void prune_pairing_links_locked();
  std::optional<AuthSessionRecord> verify_legacy_token(std::string_view token) const;

  const std::filesystem::path file_path_;
  const std::optional<std::string> signing_key_;
  RevisionSignal revision_;
  mutable std::mutex state_mutex_;
  AuthStoreFile state_;
  mutable std::mutex legacy_mutex_;
  std::vector<LegacySession> legacy_;
  mutable std::mutex connections_mutex_;
  std::unordered_map<std::string, std::uint64_t> connections_;
};

std::unique_ptr<AuthStore> load_auth_store(const std::filesystem::path& state_dir);

// Builds the store from `auth.json`, `legacy-auth-sessions.json` and `secrets/server-signing-key.bin` in
// `state_dir`. Never fails. An `auth.json` that exists but cannot be read is moved aside to
// `auth.json.unreadable-<unix ms>` (with an error logged) so a later save does not destroy it.
std::unique_ptr<AuthStore> load_auth_store(const std::filesystem::path& state_dir);

}  // namespace kavri::server::auth
