// The revocation watch of a socket connection.
#pragma once

#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/server/auth/access.hpp"

namespace kavri::server {

// Records that a session's connection is open, and its end when released; records nothing for the owner.
class SessionConnectionGuard {
 public:
  SessionConnectionGuard(auth::AuthStore& store, const auth::AuthPrincipal& access);
  ~SessionConnectionGuard();
  SessionConnectionGuard(const SessionConnectionGuard&) = delete;
  SessionConnectionGuard& operator=(const SessionConnectionGuard&) = delete;

 private:
  auth::AuthStore& store_;
  std::string session_id_;  // empty: nothing recorded
};

// Completes once a session principal's session is no longer active: revoked, or its `expiresAt` passed
// (a timer, so sockets close on time, not at the next change). Never completes for the owner or an
// account-API principal. Stopping the waiting task ends it with operation_aborted.
support::async::Awaitable<void> await_session_revoked(const auth::AuthStore& store, auth::AuthPrincipal access);

}  // namespace kavri::server
