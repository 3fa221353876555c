/*
 * Turns records of the auth store into JSON and filters pairing links by the scopes a caller
 * holds. The access snapshot joins the parts: it finds the subscriber's scopes among the active
 * sessions, filters the links by them, encodes what is left and adds the session list. Filtering
 * runs on the records before encoding, because an encoded link contains its credential. Each
 * snapshot reads the store afresh; no copy is kept between calls.
 */
#include "kavri/server/auth/access_snapshot.hpp"

#include <algorithm>

#include "kavri/support/unicode.hpp"

namespace kavri::server::auth {
namespace {

// The text trimmed of Unicode white space, or nothing when that leaves it empty.
std::optional<std::string> trimmed_non_empty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(support::trim_unicode_white_space(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

// deviceType falls back to "unknown" and method to the bearer method, so both keys are present
// even when the record lacks them. The connection state comes from the separate presence value,
// not from the record.
support::Json client_session_entry(const AuthSessionRecord& session, const SessionPresence& presence, bool current) {
  support::Json client = support::Json::object();
  client["deviceType"] = session.device_type.value_or("unknown");
  support::set_if(client, "label", trimmed_non_empty(session.label));
  support::set_if(client, "os", trimmed_non_empty(session.os));
  support::Json entry = support::Json::object();
  entry["client"] = std::move(client);
  entry["connected"] = presence.connected;
  entry["current"] = current;
  entry["expiresAt"] = session.expires_at;
  entry["issuedAt"] = session.issued_at;
  support::set_or_null(entry, "lastConnectedAt", presence.last_connected);
  entry["method"] = session.method.value_or(std::string(kBearerMethod));
  entry["scopes"] = session.scopes;
  entry["sessionId"] = session.session_id;
  entry["subject"] = session.subject;
  return entry;
}

}  // namespace

// The credential is part of the object, so whoever sends it must first have filtered the links for
// the receiver, as build_auth_access_snapshot does.
support::Json encode_pairing_link_json(const PairingLink& link) {
  support::Json v = support::Json::object();
  v["createdAt"] = link.created_at;
  v["credential"] = link.credential;
  v["expiresAt"] = link.expires_at;
  v["id"] = link.id;
  support::set_if(v, "label", trimmed_non_empty(link.label));
  v["scopes"] = link.scopes;
  v["subject"] = link.subject;
  return v;
}

support::Json build_auth_descriptor() {
  support::Json v = support::Json::object();
  v["bootstrapMethods"] = support::Json::array({"one-time-token"});
  v["policy"] = "remote-reachable";
  v["sessionCookieName"] = "kavricode_session";
  v["sessionMethods"] = support::Json::array({std::string(kBearerMethod)});
  return v;
}

// An account API principal is neither owner nor session, so it gets the same answer as no
// principal: authenticated false, with no scopes or method.
support::Json build_auth_session_state(const std::optional<AuthPrincipal>& principal) {
  support::Json v = support::Json::object();
  v["auth"] = build_auth_descriptor();
  const auto* session = principal ? std::get_if<SessionPrincipal>(&*principal) : nullptr;
  const bool owner = principal && std::holds_alternative<OwnerPrincipal>(*principal);
  v["authenticated"] = owner || session != nullptr;
  if (owner) {
    support::Json scopes = support::Json::array();
    // The owner has no record to copy scopes from, so the full list of known scopes stands in; no
    // expiresAt is written either.
    for (const auto scope : kKnownScopes) scopes.push_back(std::string(scope));
    v["scopes"] = std::move(scopes);
    v["sessionMethod"] = kBearerMethod;
  } else if (session) {
    v["expiresAt"] = session->record.expires_at;
    // The owner's own device (see acts_as_owner): it may also change what only the owner changes.
    if (session->record.owner_device) v["ownerDevice"] = true;
    v["scopes"] = session->record.scopes;
    v["sessionMethod"] = session->record.method.value_or(std::string(kBearerMethod));
  }
  return v;
}

support::Json build_client_session_list(const AuthStore& store, const std::optional<std::string>& current_session_id) {
  support::Json list = support::Json::array();
  for (const auto& session : store.list_active_sessions()) {
    // Without a current session id this is false for each entry.
    const bool current = current_session_id && *current_session_id == session.session_id;
    list.push_back(client_session_entry(session, store.session_presence(session.session_id), current));
  }
  return list;
}

// Null and an empty list are opposites here: null returns all links, while an empty list holds
// back each link that names a scope. A link for orchestration:read and terminal:operate stays
// hidden from a session that holds only orchestration:read.
std::vector<PairingLink> visible_pairing_links(const AuthStore& store, const std::vector<std::string>* scopes) {
  std::vector<PairingLink> links = store.list_pairing_links();
  if (!scopes) return links;
  std::erase_if(links, [scopes](const PairingLink& link) {
    return !std::ranges::all_of(link.scopes, [scopes](const std::string& scope) {
      return std::ranges::find(*scopes, scope) != scopes->end();
    });
  });
  return links;
}

std::vector<PairingLink> visible_pairing_links(const AuthStore& store, const AuthPrincipal& caller) {
  if (std::holds_alternative<OwnerPrincipal>(caller)) return visible_pairing_links(store, nullptr);
  const auto* session = std::get_if<SessionPrincipal>(&caller);
  const std::vector<std::string> none;
  // A caller that is neither owner nor session must get the empty list; passing null for it would
  // show it all links.
  return visible_pairing_links(store, session ? &session->record.scopes : &none);
}

support::Json build_auth_access_snapshot(const AuthStore& store, const std::optional<std::string>& session_id) {
  // The subscriber's scopes as the store keeps them; a session no longer there sees no links.
  std::optional<std::vector<std::string>> scopes;
  if (session_id) {
    // Set to an empty list before the search, so that an id not found among the active sessions
    // does not leave scopes unset, which the call below would read as the owner.
    scopes.emplace();
    for (auto& session : store.list_active_sessions())
      if (session.session_id == *session_id) scopes = std::move(session.scopes);
  }
  support::Json links = support::Json::array();
  for (const auto& link : visible_pairing_links(store, scopes ? &*scopes : nullptr))
    links.push_back(encode_pairing_link_json(link));
  support::Json v = support::Json::object();
  v["clientSessions"] = build_client_session_list(store, session_id);
  v["pairingLinks"] = std::move(links);
  return v;
}

}  // namespace kavri::server::auth
