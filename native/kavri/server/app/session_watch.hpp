// The revocation watch of a socket connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/server/auth/access.hpp"

namespace kavri::server {

// Records that a session's connection is open, and its end when released; records nothing for the owner.
// A session that holds its share of sockets already is not admitted: its connection is to close at once.
class SessionConnectionGuard {
 public:
  SessionConnectionGuard(auth::AuthStore& store, const auth::AuthPrincipal& access);
  bool admitted() const { return admitted_; }
  ~SessionConnectionGuard();
  SessionConnectionGuard(const SessionConnectionGuard&) = delete;
  SessionConnectionGuard& operator=(const SessionConnectionGuard&) = delete;

 private:
  auth::AuthStore& store_;
  std::string session_id_;  // empty: nothing recorded
  bool admitted_ = true;
};

// The close of a socket whose session was not admitted.
inline constexpr std::uint16_t kTooManySocketsCloseCode = 1013;  // try again later
inline constexpr std::string_view kTooManySocketsReason = "too many open sockets for this session";

// Completes once a session principal's session is no longer active: revoked, or its `expiresAt` passed
// (a timer, so sockets close on time, not at the next change). Never completes for the owner or an
// account-API principal. Stopping the waiting task ends it with operation_aborted.
support::async::Awaitable<void> await_session_revoked(const auth::AuthStore& store, auth::AuthPrincipal access);

}  // namespace kavri::server
