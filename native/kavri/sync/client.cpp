#include "kavri/sync/client.hpp"

#include <openssl/crypto.h>

#include <utility>

#include "kavri/contracts/encode/read_model_fields.hpp"
#include "kavri/contracts/json/record.hpp"
#include "kavri/contracts/json/writers.hpp"
#include "kavri/support/http/curl_easy.hpp"

namespace kavri::sync {

namespace {

// Pushes run on pool threads that may still be in a TLS handshake when the process exits; OpenSSL's exit
// handler would free its tables under them. Only the first initialisation decides, so it is made before main.
const bool sync_openssl_kept_through_exit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

constexpr contracts::FieldSpec kAckFields[] = {{"ackedThrough"}, {"head", contracts::Presence::Defaulted}};
constexpr contracts::RecordSpec kAckSpec{"struct PushAck", kAckFields};

struct Answer {
  std::string body;
  bool over_cap = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& answer = *static_cast<Answer*>(user);
  const std::size_t n = size * count;
  if (answer.body.size() + n > kPushAnswerCap) {
    answer.over_cap = true;
    return 0;  // ends the transfer with a write error
  }
  answer.body.append(data, n);
  return n;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void append_path_segment(std::string& out, std::string_view segment) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
}

// A header value may not carry a line break or another control character: curl would send it as written.
bool usable_header_value(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string sync_error_display(const SyncError& error) {
  struct Display {
    std::string operator()(const SyncHttpError& e) const { return "http: " + e.text; }
    std::string operator()(const SyncUnauthorized&) const { return "unauthorized: the account session was rejected"; }
    std::string operator()(const SyncTooLarge&) const { return "the control plane rejected the batch as too large"; }
    std::string operator()(const SyncStoreError& e) const { return "store: " + store::store_error_display(e.error); }
    std::string operator()(const SyncResponseError& e) const { return "control plane response: " + e.text; }
  };
  return std::visit(Display{}, error);
}

SyncClient new_sync_client(const AccountSession& session, std::string environment_id) {
  std::string_view url = session.account_url;
  while (url.ends_with('/')) url.remove_suffix(1);
  return SyncClient{.account_url = std::string(url),
                    .access_token = session.access_token,
                    .environment_id = std::move(environment_id),
                    .timeout = std::chrono::seconds(60)};
}

std::string push_events_url(const SyncClient& client) {
  std::string url = client.account_url + "/v1/environments/";
  append_path_segment(url, client.environment_id);
  url += "/events";
  return url;
}

void write_push_body(std::string& out, std::span<const contracts::OrchestrationEvent> events) {
  contracts::TextWriter w(out);
  w.begin_object().key("events").begin_array(events.size());
  for (const auto& event : events) contracts::write_record(w, event);
  w.end_array().end_object();
}

std::expected<PushAck, std::string> read_push_ack(std::string_view body) {
  PushAck ack;
  contracts::JsonReader reader(body);
  auto read = contracts::decode_record(reader, kAckSpec, [&](std::size_t i, contracts::JsonReader& r) {
    auto number = r.read_u64();
    if (!number) return contracts::DecodeStatus(std::unexpected(number.error()));
    (i == 0 ? ack.acked_through : ack.head) = *number;
    return contracts::DecodeStatus();
  });
  if (read) read = reader.finish();
  if (!read) return std::unexpected(read.error().message());
  return ack;
}

std::expected<PushAck, SyncError> push_events(const SyncClient& client,
                                              std::span<const contracts::OrchestrationEvent> events) {
  std::string body;
  body.reserve(256 + events.size() * 512);
  write_push_body(body, events);
  if (!usable_header_value(client.access_token))
    return std::unexpected(SyncHttpError{"the access token cannot be sent in a header"});

  support::http::CurlEasy handle;  // a new client per push: no connection outlives it
  if (!handle.curl) return std::unexpected(SyncHttpError{"could not start an HTTP request"});
  const std::string url = push_events_url(client);
  const std::string authorization = "Authorization: Bearer " + client.access_token;
  handle.add_header(authorization);
  handle.add_header("Content-Type: application/json");
  // curl would otherwise wait for a "100 Continue" before sending a large body.
  handle.add_header("Expect:");
  Answer answer;
  CURL* curl = handle.curl;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle.headers);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // An error status decides even when its body was cut at the cap.
  if (status >= 400 && (code == CURLE_OK || answer.over_cap)) {
    if (status == 401 || status == 403) return std::unexpected(SyncUnauthorized{});
    if (status == 413) return std::unexpected(SyncTooLarge{});
    return std::unexpected(SyncHttpError{"http status: " + std::to_string(status)});
  }
  if (answer.over_cap)
    return std::unexpected(
        SyncResponseError{"json: the answer is larger than " + std::to_string(kPushAnswerCap) + " bytes"});
  if (code != CURLE_OK)
    return std::unexpected(SyncHttpError{error[0] ? std::string(error) : std::string(curl_easy_strerror(code))});
  auto ack = read_push_ack(answer.body);
  if (!ack) return std::unexpected(SyncResponseError{"json: " + ack.error()});
  return *ack;
}

}  // namespace kavri::sync
