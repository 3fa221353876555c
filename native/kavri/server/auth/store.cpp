/*
 * Holds pairing links, client sessions and carried-over legacy sessions in memory and writes the
 * persisted part to one file. A link's credential is exchanged once for a bearer token; only the
 * token's digest is stored, and a presented token is matched against the digests first and then
 * against the signed legacy form. Methods that change the stored state do so under the state
 * mutex, save while still holding it, and bump the revision after letting go, which wakes waiters
 * to look again. Where locks nest, the state mutex comes first. Activity checks compare timestamps
 * as text, so the strings must sort in time order.
 */
#include "kavri/server/auth/store.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <unordered_set>

#include "kavri/contracts/json/reader.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/server/methods/base64.hpp"
#include "kavri/server/runtime/digest.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/unicode.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::server::auth {
namespace {

using methods::decode_base64url;

constexpr std::string_view kDigestPrefix = "sha256:";
// Exactly 32 characters, so a five-bit index always falls inside it; I, O, 0 and 1 are left out. A
// byte of 0x4a gives 74 & 31 = 10, which picks 'L'.
constexpr std::string_view kCredentialAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr std::array<std::string_view, 5> kDeviceTypes = {"desktop", "mobile", "tablet", "bot", "unknown"};
constexpr std::array<std::string_view, 5> kDefaultLinkScopes = {
    "orchestration:read", "orchestration:operate", "terminal:operate", "review:write", "relay:read"};

// Text that is only white space becomes absent, which lets a caller fall back to another source,
// as exchange_pairing_credential does with the label.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = support::trim_unicode_white_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The 12-character credential: the low five bits of each of the first twelve bytes of a fresh UUID.
std::string make_credential() {
  const std::string hex = support::new_uuid_v4(support::UuidForm::simple);
  std::string out;
  for (std::size_t i = 0; i < 12; ++i) {
    const auto byte = static_cast<unsigned>(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
    out += kCredentialAlphabet[byte & 31];
  }
  return out;
}

// The two UUIDs give hex digits with no dot, so verify_legacy_token turns down an issued token at
// its first check of the text.
std::string make_token() {
  return support::new_uuid_v4(support::UuidForm::simple) + support::new_uuid_v4(support::UuidForm::simple);
}

bool is_digest(std::string_view stored) { return stored.starts_with(kDigestPrefix); }

AuthSessionRecord from_legacy(const LegacySession& l, std::string token) {
  return AuthSessionRecord{l.session_id, std::move(token), l.subject, l.scopes, l.label, l.issued_at,
                           l.expires_at, std::nullopt,     std::nullopt, l.method, false};
}

struct LegacyClaims {
  std::string kind;
  std::string sid;
  std::int64_t exp = 0;
};

// Accepts only integers that fit int64: an unsigned 9223372036854775808 is one too large and gives
// nothing, as does a number of any other kind.
std::optional<std::int64_t> read_i64(contracts::JsonReader& r) {
  auto n = r.read_number();
  if (!n) return std::nullopt;
  if (n->kind == contracts::JsonNumber::Kind::Signed) return n->i;
  if (n->kind == contracts::JsonNumber::Kind::Unsigned && n->u <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(n->u);
  return std::nullopt;
}

// Accepts the claims in two shapes: an array holding kind, sid and exp in that order, such as
// ["session","abc",1700000000000], or an object with those keys in any order. In an object,
// unknown keys are skipped, while a repeated or missing one of the three rejects the whole text.
std::optional<LegacyClaims> parse_claims(std::string_view text) {
  contracts::JsonReader r(text);
  LegacyClaims c;
  auto kind = r.peek();
  if (!kind) return std::nullopt;
  if (*kind == contracts::JsonKind::Array) {
    if (!r.begin_array()) return std::nullopt;
    auto next = r.next_element();
    if (!next || !*next) return std::nullopt;
    auto k = r.read_string();
    if (!k) return std::nullopt;
    next = r.next_element();
    if (!next || !*next) return std::nullopt;
    auto s = r.read_string();
    if (!s) return std::nullopt;
    next = r.next_element();
    if (!next || !*next) return std::nullopt;
    auto e = read_i64(r);
    if (!e) return std::nullopt;
    if (!r.end_array_exact()) return std::nullopt;
    c = {std::move(*k), std::move(*s), *e};
  } else {
    if (!r.begin_object()) return std::nullopt;
    bool has_kind = false, has_sid = false, has_exp = false;
    while (true) {
      auto key = r.next_key();
      if (!key) return std::nullopt;
      if (!*key) break;
      const std::string name(**key);
      if (name == "kind" || name == "sid") {
        bool& seen = name == "kind" ? has_kind : has_sid;
        if (seen) return std::nullopt;
        seen = true;
        auto v = r.read_string();
        if (!v) return std::nullopt;
        (name == "kind" ? c.kind : c.sid) = std::move(*v);
      } else if (name == "exp") {
        if (has_exp) return std::nullopt;
        has_exp = true;
        auto e = read_i64(r);
        if (!e) return std::nullopt;
        c.exp = *e;
      } else if (!r.skip_value()) {
        return std::nullopt;
      }
    }
    if (!has_kind || !has_sid || !has_exp) return std::nullopt;
  }
  if (!r.finish()) return std::nullopt;
  return c;
}

// Moves a broken auth.json aside so the next save cannot overwrite what may still be recoverable.
void set_aside_unreadable(const std::filesystem::path& path) {
  auto aside = support::set_aside_unreadable(path);
  if (!aside) {
    support::log::error("kavri::auth", "auth store file is unreadable and could not be set aside; starting empty",
                        {{"path", path}, {"error", aside.error().to_string()}});
  } else {
    support::log::error("kavri::auth", "auth store file is unreadable; kept it aside and starting empty",
                        {{"path", path}, {"keptAt", *aside}});
  }
}

}  // namespace

// The result depends on the token alone, so verify_session_token can hash what a client presents
// and compare it with the stored text. The prefix is what load_auth_store uses to tell a digest
// from a token kept in the clear.
std::string token_digest(std::string_view token) {
  return std::string(kDigestPrefix) + sha256_hex(token);
}

// The XOR of each byte pair is gathered in `diff`, so the loop has no early exit; "ab" against
// "ad" leaves 0x62 ^ 0x64 = 0x06. The length check has to come first because the loop indexes both
// texts by the size of `a`.
bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

std::uint64_t RevisionSignal::current() const {
  std::lock_guard lock(mutex_);
  return value_;
}

// The value changes under the mutex, so a waiter cannot miss it between testing its condition and
// going to sleep. Both notifications follow the unlock, so a woken thread does not at once block
// on the mutex held here.
void RevisionSignal::bump() {
  {
    std::lock_guard lock(mutex_);
    ++value_;
  }
  changed_.notify_all();
  notifier_.notify();
}

// The condition is tested before sleeping, so a bump made before the call returns at once. Bumps
// are merged: a waiter that saw 5 and slept through three of them may simply get 8. A result equal
// to `seen` means that the stop request or the deadline ended the wait.
std::uint64_t RevisionSignal::wait_changed(std::uint64_t seen, std::stop_token stop,
                                           std::optional<std::chrono::steady_clock::time_point> deadline) const {
  std::unique_lock lock(mutex_);
  auto changed = [&] { return value_ != seen; };
  if (deadline) changed_.wait_until(lock, stop, *deadline, changed);
  else changed_.wait(lock, stop, changed);
  return value_;
}

AuthStore::AuthStore(std::filesystem::path file_path, std::optional<std::string> signing_key, AuthStoreFile body,
                     std::vector<LegacySession> legacy)
    : file_path_(std::move(file_path)),
      signing_key_(std::move(signing_key)),
      state_(std::move(body)),
      legacy_(std::move(legacy)) {}

AuthStoreFile AuthStore::snapshot() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

void AuthStore::prune_pairing_links_locked() {
  const std::string now = core::now_iso();
  // An owner-device link nobody exchanged in time is never listed and can no longer be exchanged.
  std::erase_if(state_.pairing_links,
                [&](const PairingLink& l) { return l.owner_device && !l.consumed_at && !(l.expires_at > now); });
  // A used link only answers a late revocation of its id; the most recently used few are enough for that.
  std::vector<std::size_t> consumed;
  for (std::size_t i = 0; i < state_.pairing_links.size(); ++i)
    if (state_.pairing_links[i].consumed_at) consumed.push_back(i);
  if (consumed.size() <= kConsumedPairingLinksKept) return;
  // Indexes are sorted instead of the links themselves, so the links that stay keep their order in
  // the file. Among links with the same use time, the one earlier in the list counts as older.
  std::ranges::stable_sort(consumed, [&](std::size_t a, std::size_t b) {
    return *state_.pairing_links[a].consumed_at < *state_.pairing_links[b].consumed_at;
  });
  std::vector<bool> dropped(state_.pairing_links.size(), false);
  // With 35 used links and 32 to keep, k takes 0, 1 and 2, which marks the three oldest.
  for (std::size_t k = 0; k + kConsumedPairingLinksKept < consumed.size(); ++k) dropped[consumed[k]] = true;
  std::vector<PairingLink> kept;
  kept.reserve(state_.pairing_links.size() - (consumed.size() - kConsumedPairingLinksKept));
  for (std::size_t i = 0; i < state_.pairing_links.size(); ++i)
    if (!dropped[i]) kept.push_back(std::move(state_.pairing_links[i]));
  state_.pairing_links = std::move(kept);
}

void AuthStore::save_locked() const {
  // Failures leave the previous file in place; the change stays in memory until the next save.
  (void)support::write_file_atomically(file_path_, serialize_auth_store_file(state_), support::TempName::append(),
                                       support::FileAccess::secret);
}

// Stores the new link, prunes and saves under one hold of the lock, so the file written already
// leaves out what pruning dropped. Without `scopes` the link gets the default set; an empty list
// is taken as given and grants none.
PairingLink AuthStore::create_pairing_link(std::optional<std::string_view> label,
                                           std::optional<std::vector<std::string>> scopes,
                                           std::uint64_t lifetime_seconds, bool owner_device) {
  PairingLink link;
  link.owner_device = owner_device;
  link.id = support::new_uuid_v4();
  link.credential = make_credential();
  link.scopes = scopes ? std::move(*scopes) : std::vector<std::string>(kDefaultLinkScopes.begin(), kDefaultLinkScopes.end());
  link.label = trimmed(label ? std::optional<std::string>(*label) : std::nullopt);
  link.subject = kPairedSubject;
  link.created_at = core::now_iso();
  // The seconds are capped at INT64_MAX / 1000 before multiplying, so the product fits int64
  // however large the argument is; 600 seconds becomes 600000 ms.
  const auto lifetime_ms = static_cast<std::int64_t>(std::min<std::uint64_t>(lifetime_seconds, INT64_MAX / 1000) * 1000);
  link.expires_at = core::format_ms(core::now_ms() + std::min(lifetime_ms, INT64_MAX - core::now_ms()));
  {
    std::lock_guard lock(state_mutex_);
    state_.pairing_links.push_back(link);
    prune_pairing_links_locked();
    save_locked();
  }
  revision_.bump();
  return link;
}

// Expiry is not tested here: an unused link past its time stays listed until it is revoked, though
// it can no longer be exchanged.
std::vector<PairingLink> AuthStore::list_pairing_links() const {
  std::lock_guard lock(state_mutex_);
  std::vector<PairingLink> out;
  for (const auto& l : state_.pairing_links)
    if (!l.consumed_at && !l.owner_device) out.push_back(l);
  return out;
}

// Removes only the link record; a session already issued from the link stays valid and has to be
// revoked by its own id.
bool AuthStore::revoke_pairing_link(std::string_view id) {
  bool removed = false;
  {
    std::lock_guard lock(state_mutex_);
    removed = std::erase_if(state_.pairing_links, [&](const PairingLink& l) { return l.id == id; }) > 0;
    save_locked();
  }
  if (removed) revision_.bump();
  return removed;
}

// Finding the link, marking it used and storing the session happen under one hold of the state
// lock, so two callers with the same credential cannot both get a session. An unknown, used or
// expired credential gives the same error.
std::variant<AuthSessionRecord, PairingExchangeError> AuthStore::exchange_pairing_credential(
    std::string_view credential, const ClientPresentation& client,
    const std::optional<std::vector<std::string>>& requested_scopes) {
  const std::string now = core::now_iso();
  AuthSessionRecord session;
  {
    std::lock_guard lock(state_mutex_);
    PairingLink* link = nullptr;
    for (auto& l : state_.pairing_links) {
      if (constant_time_equal(l.credential, credential) && !l.consumed_at && l.expires_at > now) {
        link = &l;
        break;
      }
    }
    if (!link) return PairingExchangeError::InvalidCredential;
    std::vector<std::string> scopes;
    // A refused scope returns before the link is marked used, so the same credential can be tried
    // again with a smaller request. A request that is present but empty yields a session with no
    // scopes.
    if (requested_scopes) {
      for (const auto& s : *requested_scopes)
        if (std::ranges::find(link->scopes, s) == link->scopes.end()) return PairingExchangeError::ScopeNotGranted;
      scopes = *requested_scopes;
    } else {
      scopes = link->scopes;
    }
    link->consumed_at = now;
    session.session_id = support::new_uuid_v4();
    session.token = make_token();
    session.subject = kPairedSubject;
    session.scopes = std::move(scopes);
    session.issued_at = now;
    session.expires_at = core::format_ms(core::now_ms() + kSessionLifetimeMs);
    // The label set on the link wins over the one the client sends, which is used only when the
    // link has none.
    session.label = trimmed(link->label);
    if (!session.label) session.label = trimmed(client.label);
    // A device type outside the known list is left out of the session rather than failing the
    // exchange.
    if (client.device_type && std::ranges::find(kDeviceTypes, *client.device_type) != kDeviceTypes.end())
      session.device_type = client.device_type;
    session.os = trimmed(client.os);
    session.method = std::string(kBearerMethod);
    session.owner_device = link->owner_device;
    // Two copies part here: the stored one keeps the digest, while the returned one is the only
    // place the plain token appears. It cannot be read back from the store later.
    AuthSessionRecord stored = session;
    stored.token = token_digest(session.token);
    state_.sessions.push_back(std::move(stored));
    // Pruning may move or replace the elements of the vector, so `link` must not be used from here
    // on; everything needed from it was read above.
    prune_pairing_links_locked();
    save_locked();
  }
  revision_.bump();
  return session;
}

// Looks for an unexpired stored session with the token's digest and, when its expiry has drifted
// far enough, extends it on the way. The legacy check runs only when no stored session matched,
// after the state lock is released.
std::optional<AuthSessionRecord> AuthStore::verify_session_token(std::string_view token) {
  const std::string now = core::now_iso();
  const std::string digest = token_digest(token);
  std::optional<AuthSessionRecord> found;
  bool renewed = false;
  {
    std::lock_guard lock(state_mutex_);
    for (auto& s : state_.sessions) {
      if (!constant_time_equal(s.token, digest) || !(s.expires_at > now)) continue;
      const std::int64_t renewal = core::now_ms() + kSessionLifetimeMs;
      // A session is renewed to 30 days from now only when fewer than 29 days remain, which spares
      // a file write on every request. Used 12 hours after issue, it has 29.5 days left and is
      // untouched; after 36 hours it has 28.5 and goes back to 30. An expiry that does not parse
      // is never extended.
      if (auto e = core::parse_timestamp_ms(s.expires_at); e && *e < renewal - kRenewalMarginMs) {
        s.expires_at = core::format_ms(renewal);
        save_locked();
        renewed = true;
      }
      found = s;
      // The stored record holds the digest, so the caller's copy gets the presented token back.
      found->token = std::string(token);
      break;
    }
  }
  if (renewed) revision_.bump();
  if (found) return found;
  return verify_legacy_token(token);
}

// Checks a token of the form claims, dot, signature, both parts in base64url. Without a signing
// key no legacy token is accepted, whatever sessions were carried over.
std::optional<AuthSessionRecord> AuthStore::verify_legacy_token(std::string_view token) const {
  if (!signing_key_) return std::nullopt;
  const std::int64_t now_ms = core::now_ms();
  const auto dot = token.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view claims_part = token.substr(0, dot);
  const auto signature = decode_base64url(token.substr(dot + 1));
  if (!signature || signature->size() != 32) return std::nullopt;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  // The HMAC covers the encoded claims exactly as received, not the decoded JSON, and it is
  // compared before the claims are decoded, so unsigned input never reaches the parser.
  if (!HMAC(EVP_sha256(), signing_key_->data(), static_cast<int>(signing_key_->size()),
            reinterpret_cast<const unsigned char*>(claims_part.data()), claims_part.size(), mac, &mac_len) ||
      mac_len != 32)
    return std::nullopt;
  if (!constant_time_equal(std::string_view(reinterpret_cast<const char*>(mac), mac_len), *signature))
    return std::nullopt;
  const auto json = decode_base64url(claims_part);
  if (!json) return std::nullopt;
  const auto claims = parse_claims(*json);
  if (!claims || claims->kind != "session" || claims->exp <= now_ms) return std::nullopt;
  const std::string now = core::now_iso();
  // A valid signature is not enough: the session must still be in `legacy_` and unexpired by its
  // own record. That is how a revocation takes effect on a token whose signature still verifies.
  std::lock_guard lock(legacy_mutex_);
  for (const auto& l : legacy_)
    if (l.session_id == claims->sid && l.expires_at > now) return from_legacy(l, std::string(token));
  return std::nullopt;
}

std::vector<AuthSessionRecord> AuthStore::list_active_sessions() const {
  const std::string now = core::now_iso();
  std::vector<AuthSessionRecord> out;
  {
    std::lock_guard lock(state_mutex_);
    for (const auto& s : state_.sessions) {
      if (!(s.expires_at > now)) continue;
      out.push_back(s);
      out.back().token.clear();  // only the digest is held
    }
  }
  // The state lock was released above, so the two lists are read one after the other and the
  // result is not a single moment across both.
  std::lock_guard lock(legacy_mutex_);
  for (const auto& l : legacy_)
    if (l.expires_at > now) out.push_back(from_legacy(l, {}));
  return out;
}

std::optional<std::int64_t> AuthStore::session_end_ms(std::string_view session_id) const {
  for (const auto& s : list_active_sessions()) {
    if (s.session_id != session_id) continue;
    // An expiry that does not parse still compares as text; such a session only ends by revocation.
    return core::parse_timestamp_ms(s.expires_at).value_or(INT64_MAX);
  }
  return std::nullopt;
}

bool AuthStore::wait_session_ended(std::string_view session_id, std::stop_token stop) const {
  // The revision is read before the session is checked. If the session is revoked between the
  // check and the wait, the value already differs from `seen` and the wait returns at once; read
  // after the check, that change would be missed.
  std::uint64_t seen = revision_.current();
  while (!stop.stop_requested()) {
    const auto end = session_end_ms(session_id);
    if (!end) return true;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (*end != INT64_MAX) {
      // One millisecond past the end, so the text comparison then sees the session as expired.
      const std::int64_t left = *end - core::now_ms() + 1;
      // The remaining wall-clock time is turned into a steady-clock deadline, and an end already
      // past gives a deadline of now, so the loop goes round at once.
      deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(left, 0));
    }
    // Waking is only a cue to look again. A renewal also bumps the revision, and the next turn
    // then works out the later deadline.
    seen = revision_.wait_changed(seen, stop, deadline);
  }
  return false;
}

SessionPresence AuthStore::session_presence(std::string_view session_id) const {
  SessionPresence p;
  {
    std::lock_guard lock(connections_mutex_);
    auto it = connections_.find(std::string(session_id));
    p.connected = it != connections_.end() && it->second > 0;
  }
  // The connections lock is released before this one is taken. record_session_connected nests them
  // the other way round, so holding both here in this order could deadlock.
  std::lock_guard lock(state_mutex_);
  if (auto it = state_.last_connected.find(std::string(session_id)); it != state_.last_connected.end())
    p.last_connected = it->second;
  return p;
}

// Runs when a socket opens. The time saved in `last_connected` also matters at the next start,
// when load_auth_store may extend the session's expiry from it.
bool AuthStore::record_session_connected(std::string_view session_id) {
  {
    std::lock_guard lock(state_mutex_);
    // A session revoked meanwhile (its socket may still be upgrading) leaves no trace in the file.
    const bool stored = std::ranges::any_of(state_.sessions, [&](const AuthSessionRecord& s) {
      return s.session_id == session_id;
    });
    bool legacy = false;
    if (!stored) {
      std::lock_guard legacy_lock(legacy_mutex_);
      legacy = std::ranges::any_of(legacy_, [&](const LegacySession& l) { return l.session_id == session_id; });
    }
    if (!stored && !legacy) return true;
    {
      // Counted under the state lock, so a revocation cannot slip between the check and the count.
      std::lock_guard connections_lock(connections_mutex_);
      // A session's first socket creates its entry at 0. With the limit at 32, the 33rd socket is
      // refused before the count, the last-connected time or the file changes.
      std::uint64_t& open = connections_[std::string(session_id)];
      if (open >= kMaxSessionConnections) return false;
      ++open;
    }
    state_.last_connected[std::string(session_id)] = core::now_iso();
    save_locked();
  }
  revision_.bump();
  return true;
}

// Takes one off whatever is counted for the id, so it must follow a connect that was accepted. The
// entry goes with its last socket, and an id without an entry changes no count but still bumps the
// revision.
void AuthStore::record_session_disconnected(std::string_view session_id) {
  {
    std::lock_guard lock(connections_mutex_);
    if (auto it = connections_.find(std::string(session_id)); it != connections_.end()) {
      if (it->second <= 1) connections_.erase(it);
      else --it->second;
    }
  }
  revision_.bump();
}

// `connections_` is left alone, since open sockets count themselves down through
// record_session_disconnected. The bump is what wakes their waits so they find the session gone.
bool AuthStore::revoke_client_session(std::string_view session_id) {
  bool removed = false;
  {
    std::lock_guard state_lock(state_mutex_);
    removed = std::erase_if(state_.sessions, [&](const AuthSessionRecord& s) { return s.session_id == session_id; }) > 0;
    state_.last_connected.erase(std::string(session_id));
    std::lock_guard legacy_lock(legacy_mutex_);
    if (std::erase_if(legacy_, [&](const LegacySession& l) { return l.session_id == session_id; }) > 0) {
      removed = true;
      // Nothing here rewrites the legacy sessions file, so the id is remembered in the saved
      // state. Without it, load_auth_store would bring the session back at the next start.
      if (std::ranges::find(state_.revoked_legacy_sessions, session_id) == state_.revoked_legacy_sessions.end())
        state_.revoked_legacy_sessions.emplace_back(session_id);
    }
    save_locked();
  }
  if (removed) revision_.bump();
  return removed;
}

bool AuthStore::is_owner_device_session(std::string_view session_id) const {
  std::lock_guard lock(state_mutex_);
  return std::ranges::any_of(state_.sessions, [&](const AuthSessionRecord& s) {
    return s.owner_device && s.session_id == session_id;
  });
}

std::size_t AuthStore::revoke_other_sessions(std::optional<std::string_view> keep, bool keep_owner_devices) {
  std::size_t removed = 0;
  {
    std::lock_guard state_lock(state_mutex_);
    // The spared ids are gathered before anything is erased, because the owner-device ones are
    // read from the list that is about to shrink.
    std::unordered_set<std::string> spared;
    if (keep) spared.emplace(*keep);
    if (keep_owner_devices)
      for (const auto& s : state_.sessions)
        if (s.owner_device) spared.insert(s.session_id);
    auto other = [&](const std::string& id) { return !spared.contains(id); };
    // The result counts stored and legacy sessions together. With three stored sessions, one kept
    // and one spared as an owner device, plus one legacy session, it is 2.
    removed += std::erase_if(state_.sessions, [&](const AuthSessionRecord& s) { return other(s.session_id); });
    std::lock_guard legacy_lock(legacy_mutex_);
    std::vector<LegacySession> kept;
    for (auto& l : legacy_) {
      if (other(l.session_id)) {
        state_.revoked_legacy_sessions.push_back(l.session_id);
        ++removed;
      } else {
        kept.push_back(std::move(l));
      }
    }
    legacy_ = std::move(kept);
    // This also clears times left for ids that no longer belong to a session, since only spared
    // ids pass.
    std::erase_if(state_.last_connected, [&](const auto& entry) { return other(entry.first); });
    save_locked();
  }
  if (removed > 0) revision_.bump();
  return removed;
}

std::unique_ptr<AuthStore> load_auth_store(const std::filesystem::path& state_dir) {
  const auto auth_path = state_dir / "auth.json";
  AuthStoreFile body;
  bool changed = false;
  std::error_code ec;
  // A file that cannot be read and one that does not parse are treated alike: it is set aside and
  // `body` stays empty. A missing file also gives an empty body, with nothing logged.
  if (std::filesystem::exists(auth_path, ec)) {
    auto text = support::read_file(auth_path);
    std::optional<AuthStoreFile> parsed;
    if (text) parsed = parse_auth_store_file(*text);
    if (parsed) body = std::move(*parsed);
    else set_aside_unreadable(auth_path);
  }
  // Dropping these sessions does not set `changed`, so by itself it reaches the file only with a
  // later save.
  std::erase_if(body.sessions, [](const AuthSessionRecord& s) { return s.method == "browser-session-cookie"; });
  for (auto& s : body.sessions) {
    // Tokens written by older builds are kept in the clear; store only their digest from now on.
    if (!is_digest(s.token)) {
      s.token = token_digest(s.token);
      changed = true;
    }
    // Extends an expiry that lags behind the last connection, and never shortens one. With an
    // expiry on day 30 and a last connection on day 10, 30 + 1 < 10 + 30 holds and the expiry
    // becomes day 40; a last connection at day 0.5 changes nothing, as 31 is not below 30.5.
    auto it = body.last_connected.find(s.session_id);
    if (it == body.last_connected.end()) continue;
    const auto last = core::parse_timestamp_ms(it->second);
    const auto expires = core::parse_timestamp_ms(s.expires_at);
    if (!last || !expires) continue;
    // Both sides stay far inside int64 for any time the parser accepts (years -9999..9999).
    if (*expires + kRenewalMarginMs < *last + kSessionLifetimeMs) {
      s.expires_at = core::format_ms(*last + kSessionLifetimeMs);
      changed = true;
    }
  }
  std::vector<LegacySession> legacy;
  // A legacy file that is missing or does not parse just gives no legacy sessions; ids revoked
  // earlier are filtered out here.
  if (auto text = support::read_file(state_dir / "legacy-auth-sessions.json")) {
    if (auto list = parse_legacy_sessions(*text)) {
      for (auto& l : *list)
        if (std::ranges::find(body.revoked_legacy_sessions, l.session_id) == body.revoked_legacy_sessions.end())
          legacy.push_back(std::move(l));
    }
  }
  std::optional<std::string> signing_key;
  // An empty key file counts as no key, which turns legacy tokens off instead of checking them
  // with an empty key.
  if (auto key = support::read_file(state_dir / "secrets" / "server-signing-key.bin"); key && !key->empty())
    signing_key = std::move(*key);
  auto store = std::make_unique<AuthStore>(auth_path, std::move(signing_key), std::move(body), std::move(legacy));
  if (changed) {
    // No other thread can reach the store yet, but save_locked requires its caller to hold this
    // mutex.
    std::lock_guard lock(store->state_mutex_);
    store->save_locked();
  }
  return store;
}

}  // namespace kavri::server::auth
