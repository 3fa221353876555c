// What the two browser sign-ins (the maker's service and Claude's) share: their PKCE values, the form
// encoding of their addresses and token bodies, the addresses of the sign-in services, and the table of
// sign-ins begun here, each kept for ten minutes.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kavri::server::qlix {

// Verifier and state: two fresh version-4 UUIDs' 32 bytes in unpadded URL-safe base64 (43 characters); the
// challenge: the verifier's SHA-256 digest the same way.
struct PkceValues {
  std::string verifier;
  std::string challenge;
  std::string state;
};
PkceValues make_pkce_values();
std::string pkce_challenge(std::string_view verifier);

// application/x-www-form-urlencoded: A-Z a-z 0-9 * - . _ stay, a space is "+", every other byte "%XX".
std::string form_encode(std::string_view text);
// "name=value&..." with names and values encoded.
std::string form_pairs(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

// Base addresses, without a trailing "/": the maker's sign-in service, Claude's sign-in host and its console
// host (the code-callback page and the token endpoint).
struct SignInAddresses {
  std::string vorn;
  std::string claude_sign_in;
  std::string claude_console;

  // The built-in ones; builds with tests take KAVRICODE_VORN_SIGN_IN_URL, KAVRICODE_CLAUDE_SIGN_IN_URL and
  // KAVRICODE_CLAUDE_CONSOLE_URL from the environment when set.
  static SignInAddresses built_in();
};

// A sign-in begun here lives this long; after that its state is answered as never begun.
inline constexpr std::chrono::minutes kPendingSignInLife{10};

// The sign-ins begun in this process, by state. The lock is held only for a lookup or a change, never across
// a request; entries past their life are dropped whenever the table is touched. Time from
// support::default_clock().
template <class Entry>
class PendingSignIns {
 public:
  void put(std::string state, Entry entry) {
    std::lock_guard lock(mutex_);
    const std::int64_t now = now_nanos();
    drop_expired(now);
    entries_.insert_or_assign(std::move(state), Held{std::move(entry), now});
  }

  // `visit(Entry*)` under the lock, with nullptr when nothing lives under `state`; its answer is returned.
  template <class Visit>
  auto with(std::string_view state, Visit&& visit) {
    std::lock_guard lock(mutex_);
    drop_expired(now_nanos());
    auto found = entries_.find(state);
    return visit(found == entries_.end() ? static_cast<Entry*>(nullptr) : &found->second.entry);
  }

  // Removes and answers what lives under `state`.
  std::optional<Entry> take(std::string_view state) {
    std::lock_guard lock(mutex_);
    drop_expired(now_nanos());
    auto found = entries_.find(state);
    if (found == entries_.end()) return std::nullopt;
    Entry entry = std::move(found->second.entry);
    entries_.erase(found);
    return entry;
  }

 private:
  struct Held {
    Entry entry;
    std::int64_t begun_nanos;
  };

  static std::int64_t now_nanos();
  void drop_expired(std::int64_t now) {
    const std::int64_t life = std::chrono::nanoseconds(kPendingSignInLife).count();
    // A clock set back leaves entries as they are; one set forward ends them.
    std::erase_if(entries_, [&](const auto& item) { return now - item.second.begun_nanos >= life; });
  }

  std::mutex mutex_;
  std::map<std::string, Held, std::less<>> entries_;
};

std::int64_t pending_sign_in_clock_nanos();

template <class Entry>
std::int64_t PendingSignIns<Entry>::now_nanos() {
  return pending_sign_in_clock_nanos();
}

}  // namespace kavri::server::qlix
