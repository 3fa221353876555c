/*
 * Reads a client's text whole, or salvages chosen top-level members from text that breaks off in a
 * fault, and words the error for such a call. Both reads set the same value limit. The salvage
 * keeps what it found when the reader fails, instead of reporting the failure.
 */
#include "kavri/net/ws/unreadable_frame.hpp"

#include <algorithm>

#include "kavri/contracts/json/reader.hpp"
#include "kavri/net/ws/ws_connection.hpp"

namespace kavri::net {

contracts::Decoded<support::Json> read_client_message(std::string_view text) {
  contracts::JsonReader reader(text);
  reader.limit_values(kWsMessageValueMax);
  contracts::Decoded<support::Json> read = reader.read_content();
  if (read) {
    // A value read in full can still fail here; the error then replaces it.
    if (auto end = reader.finish(); !end) read = std::unexpected(end.error());
  }
  return read;
}

std::map<std::string, support::Json, std::less<>> members_before_fault(std::string_view text,
                                                                       std::initializer_list<std::string_view> names) {
  std::map<std::string, support::Json, std::less<>> found;
  contracts::JsonReader r(text);
  r.limit_values(kWsMessageValueMax);
  if (!r.begin_object()) return found;
  while (found.size() < names.size()) {
    auto key = r.next_key();
    if (!key || !*key) break;
    const std::string_view name = **key;
    // The first of duplicate keys wins. A skipped value can be the fault itself: with `params`
    // 1e99999 ahead of `id`, the loop ends before `id`.
    if (std::ranges::find(names, name) == names.end() || found.contains(name)) {
      if (!r.skip_value()) break;
      continue;
    }
    std::string kept(name);  // the key's view ends with the next read
    auto value = r.read_content();
    if (!value) break;
    found.emplace(std::move(kept), std::move(*value));
  }
  return found;
}

server::RpcError unreadable_call(std::string_view error) {
  return server::RpcError{server::RpcErrorCode::invalid_params, "the call cannot be read: " + std::string(error),
                          std::nullopt};
}

}  // namespace kavri::net
