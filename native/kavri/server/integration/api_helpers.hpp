// Small checks and operations that several integration methods share: the thread and message id checks,
// the short-form answers, digests, titles, the folder comparisons of project lookups and the steered cache.
#pragma once

#include <cstddef>
#include <expected>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/integration/api_params.hpp"
#include "kavri/server/runtime/digest.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::server::integration {

inline constexpr std::size_t kMaxClientMessageIdChars = 120;

// The thread id as sent (untrimmed), or "threadId must not be empty" for a blank one.
std::expected<std::string, RpcError> parse_thread_id_param(std::string_view thread_id);
// "api:" + the client's id as sent, after the blank and length checks (the length in characters).
std::expected<std::string, RpcError> validate_client_message_id(std::string_view client_message_id);

// The answers object of an answer given in short form (`choices` and `text`), or `answers` copied when given.
std::expected<support::Json, RpcError> build_simple_answers(const AnswerQuestionParams& params,
                                                            std::span<const support::Json> questions);

// The trimmed text, cut to 50 characters followed by "..." when longer.
std::string title_from_text(std::string_view text);

// A POSIX path with "." and ".." resolved on the text alone (no links followed) and no trailing separator:
// "/w/x/../app/" is "/w/app"; ".." above the root or at the start of a relative path is dropped.
std::string normalize_path_lexically(std::string_view path);

// Whether a project's stored root names the requested folder: by text after home expansion and
// normalisation, else by both paths resolved through the file system (when the request resolved).
bool same_workspace_folder(std::string_view root, std::string_view requested,
                           const std::optional<std::string>& requested_resolved);

// The folder's last name, or the whole path when it has none (the root, a path ending in "..").
std::string folder_display_name(std::string_view path);

// Per message whether sendMessage steered it into a running turn, so that a repeated call answers the same.
// Bounded: at the limit the oldest entry makes room, so a recent retry keeps its answer.
class SteeredCache {
 public:
  explicit SteeredCache(std::size_t capacity = 4096) : capacity_(capacity) {}
  void put(const std::string& key, bool steered);
  bool get(const std::string& key) const;
  std::size_t size() const;

 private:
  struct Entry {
    bool steered = false;
    std::list<std::string>::iterator order;
  };
  std::size_t capacity_;
  mutable std::mutex mutex_;  // the steered cache's; never held across a wait
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> order_;  // oldest first
};

void steered_cache_put(const AppState& state, std::string_view thread_id, std::string_view message_id, bool steered);
bool steered_cache_get(const AppState& state, std::string_view thread_id, std::string_view message_id);

}  // namespace kavri::server::integration
