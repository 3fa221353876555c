/*
 * Checks ids sent by clients, turns short-form answers into an answers object, derives titles and
 * folder names, compares folders and remembers which messages were steered. The id checks and the
 * answer builder return a refusal as an invalid_request error instead of throwing it. The free
 * steered_cache functions share one process-wide cache and build their keys with the same helper,
 * so a get finds what a put stored for the same environment, thread and message.
 */
#include "kavri/server/integration/api_helpers.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/integration/api_error.hpp"
#include "kavri/server/workspace/workspace_root.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::integration {

namespace fs = std::filesystem;
using support::Json;

namespace {

// Unicode scalar values of UTF-8 text: every byte that does not continue a sequence.
std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so the mask yields 0x80 for them alone; the
  // two bytes C3 A9 count as one character.
  for (unsigned char byte : text)
    if ((byte & 0xC0) != 0x80) ++count;
  return count;
}

// The byte length of the first `chars` characters.
std::size_t prefix_bytes(std::string_view text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stopping at the first byte of the character after the limit means a cut never splits a
      // sequence: for C3 A9 61 and a limit of 1, the result is 2.
      if (seen == chars) return i;
      ++seen;
    }
  }
  return text.size();
}

}  // namespace

std::expected<std::string, RpcError> parse_thread_id_param(std::string_view thread_id) {
  if (support::is_blank(thread_id)) return std::unexpected(invalid_request_error("threadId must not be empty"));
  return std::string(thread_id);
}

std::expected<std::string, RpcError> validate_client_message_id(std::string_view client_message_id) {
  if (support::is_blank(client_message_id))
    return std::unexpected(invalid_request_error("clientMessageId must not be empty"));
  if (char_count(client_message_id) > kMaxClientMessageIdChars)
    return std::unexpected(invalid_request_error("clientMessageId must be at most " +
                                                 std::to_string(kMaxClientMessageIdChars) + " characters"));
  return "api:" + std::string(client_message_id);
}

std::expected<Json, RpcError> build_simple_answers(const AnswerQuestionParams& params,
                                                   std::span<const Json> questions) {
  // The full form wins: choices and text are then ignored, and the number of questions does not
  // matter.
  if (params.answers) return *params.answers;
  // The short form names no question, so it fits exactly one. An empty span is refused here too,
  // which front() below relies on.
  if (questions.size() != 1)
    return std::unexpected(invalid_request_error("This request asks several questions; answer them with answers."));
  const Json& question = questions.front();
  std::string id;
  bool multi = false;
  if (question.is_object()) {
    if (auto it = question.find("id"); it != question.end() && it->is_string()) id = it->get<std::string>();
    if (auto it = question.find("multiSelect"); it != question.end() && it->is_boolean()) multi = it->get<bool>();
  }
  std::vector<std::string> chosen;
  if (params.choices) chosen = *params.choices;
  if (params.text) chosen.push_back(*params.text);
  Json answer;
  // A bare string is used only for one value on a single-select question. No values give an empty
  // array, and choice "a" with text "more" gives ["a", "more"] even without multiSelect.
  if (chosen.size() == 1 && !multi) {
    answer = chosen.front();
  } else {
    answer = Json::array();
    for (auto& value : chosen) answer.push_back(std::move(value));
  }
  Json answers = Json::object();
  answers[id] = std::move(answer);
  return answers;
}

std::string title_from_text(std::string_view text) {
  const std::string_view trimmed = support::trim_unicode_white_space(text);
  if (char_count(trimmed) <= 50) return std::string(trimmed);
  return std::string(trimmed.substr(0, prefix_bytes(trimmed, 50))) + "...";
}

std::string normalize_path_lexically(std::string_view path) {
  const bool rooted = path.starts_with('/');
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  // The bound includes path.size(), so an empty path or a trailing slash yields one last empty
  // part, which is skipped; at then passes the size and the loop ends.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out.append(parts[i]);
  }
  // Reached by an empty path and by relative ones that cancel out, such as "a/..".
  if (out.empty()) out = ".";
  return out;
}

bool same_workspace_folder(std::string_view root, std::string_view requested,
                           const std::optional<std::string>& requested_resolved) {
  // The stored root as the request would name it: home expanded, nothing created, the text kept on failure.
  auto expanded = workspace::prepare_workspace_root(root, false);
  const std::string normal = normalize_path_lexically(expanded ? *expanded : std::string(root));
  // Only the root is normalised here; requested is compared as given, so it has to arrive in
  // normalised form for the text match to work.
  if (normal == requested) return true;
  if (!requested_resolved) return false;
  std::error_code ec;
  // canonical needs an existing path. The error_code overload turns a missing folder into "not the
  // same" instead of an exception.
  const fs::path resolved = fs::canonical(normal, ec);
  if (ec) return false;
  return resolved.native() == *requested_resolved;
}

std::string folder_display_name(std::string_view path) {
  const fs::path name = fs::path(path).filename();
  if (name.empty() || name == "." || name == "..") return std::string(path);
  return name.native();
}

void SteeredCache::put(const std::string& key, bool steered) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(key); it != entries_.end()) {
    it->second.steered = steered;
    // splice relinks the node without invalidating iterators, so the entry's stored order stays
    // valid. Returning here also means that rewriting a key never evicts another.
    order_.splice(order_.end(), order_, it->second.order);
    return;
  }
  // Room is made before the insert, and the map entry goes first because its key is read from the
  // list node. The empty check ends the loop for a capacity of 0, where one entry is still kept.
  while (entries_.size() >= capacity_ && !order_.empty()) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
  order_.push_back(key);
  entries_.emplace(key, Entry{steered, std::prev(order_.end())});
}

bool SteeredCache::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  // An unknown or evicted key reads the same as one stored as false, and reading does not make an
  // entry newer.
  return it != entries_.end() && it->second.steered;
}

std::size_t SteeredCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

namespace {

SteeredCache& process_steered_cache() {
  static SteeredCache cache;
  return cache;
}

std::string steered_key(const AppState& state, std::string_view thread_id, std::string_view message_id) {
  // The cache outlives any single AppState, so the environment id is part of the key. The newlines
  // keep thread "a" with message "bc" apart from thread "ab" with message "c".
  std::string key(state.config.environment_id.view());
  key.append("\n").append(thread_id).append("\n").append(message_id);
  return key;
}

}  // namespace

void steered_cache_put(const AppState& state, std::string_view thread_id, std::string_view message_id, bool steered) {
  process_steered_cache().put(steered_key(state, thread_id, message_id), steered);
}

bool steered_cache_get(const AppState& state, std::string_view thread_id, std::string_view message_id) {
  return process_steered_cache().get(steered_key(state, thread_id, message_id));
}

}  // namespace kavri::server::integration
