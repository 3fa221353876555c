// What a client learns about who may connect: the session state of its own token, the client session
// entries an administrator lists and revokes, and the access snapshot that the settings screen's
// `subscribeAuthAccess` stream sends (pairing links and client sessions together).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kavri/server/auth/access.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::auth {

// The JSON object of one pairing link (the label trimmed, left out when blank).
support::Json encode_pairing_link_json(const PairingLink& link);

// The unconsumed pairing links a caller may see: those whose every scope is among `scopes`, or all of them
// when `scopes` is none (the owner). Whoever reads a link's credential can take its scopes, so a session
// is shown none beyond its own, as it can make none beyond its own.
std::vector<PairingLink> visible_pairing_links(const AuthStore& store, const std::vector<std::string>* scopes);
std::vector<PairingLink> visible_pairing_links(const AuthStore& store, const AuthPrincipal& caller);

// {bootstrapMethods, policy, sessionCookieName, sessionMethods}: the same for every caller.
support::Json build_auth_descriptor();

// The answer of GET /api/auth/session for a caller: `principal` is none for a missing or invalid token.
support::Json build_auth_session_state(const std::optional<AuthPrincipal>& principal);

// One entry per active session, in store order; `current` marks the entry of `current_session_id`.
// Tokens are never written.
support::Json build_client_session_list(const AuthStore& store, const std::optional<std::string>& current_session_id);

// {clientSessions, pairingLinks}: the pairing links the subscriber may see and the active client sessions,
// with `current` judged against the subscriber's own session (none for the owner).
support::Json build_auth_access_snapshot(const AuthStore& store, const std::optional<std::string>& session_id);

}  // namespace kavri::server::auth
