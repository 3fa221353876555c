// One push of stored events to the account service: POST {accountUrl}/v1/environments/{environment}/events
// with the session's bearer token and the events as compact JSON, answered by the service's acknowledgement.
// Every outcome comes back as a value; nothing is retried or logged here (the loop does both).
//
//   auto client = new_sync_client(*read_account_session(state_dir), environment_id);
//   auto ack = push_events(client, events);   // blocks: run it on the blocking pool
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/store/store/error.hpp"
#include "kavri/sync/account_session.hpp"

namespace kavri::sync {

inline constexpr std::size_t kPushAnswerCap = 10 * 1024 * 1024;

struct SyncClient {
  std::string account_url;  // trailing "/" removed
  std::string access_token;
  std::string environment_id;
  std::chrono::milliseconds timeout{60'000};  // the whole exchange
};

struct PushAck {
  std::uint64_t acked_through = 0;
  std::uint64_t head = 0;  // 0 when the answer has none
  bool operator==(const PushAck&) const = default;
};

// The transport failed, the address or a header could not be used, or the status was another error.
struct SyncHttpError {
  std::string text;
};
// 401 or 403.
struct SyncUnauthorized {};
// 413.
struct SyncTooLarge {};
// Reading or marking the log failed (the loop's).
struct SyncStoreError {
  store::StoreError error;
};
// The answer could not be read, or acknowledged less than was sent (the loop's).
struct SyncResponseError {
  std::string text;
};
using SyncError = std::variant<SyncHttpError, SyncUnauthorized, SyncTooLarge, SyncStoreError, SyncResponseError>;

// "http: …", "unauthorized: the account session was rejected", "the control plane rejected the batch as too
// large", "store: …", "control plane response: …".
std::string sync_error_display(const SyncError& error);

SyncClient new_sync_client(const AccountSession& session, std::string environment_id);

// The push address; the environment id is percent-encoded as one path segment (a UUID stays as it is).
std::string push_events_url(const SyncClient& client);

// Appends the request body {"events":[…]} to `out`: each event's envelope members in order, its metadata's
// five known members first and the rest by name, then `type` and `payload`, all in one pass.
void write_push_body(std::string& out, std::span<const contracts::OrchestrationEvent> events);

// Reads an acknowledgement: `ackedThrough` required, `head` optional, other members ignored, a member given
// twice or anything after the object refused. The error text is the reader's message.
std::expected<PushAck, std::string> read_push_ack(std::string_view body);

// Blocks until the exchange ends, at most about `client.timeout`.
std::expected<PushAck, SyncError> push_events(const SyncClient& client,
                                              std::span<const contracts::OrchestrationEvent> events);

}  // namespace kavri::sync
