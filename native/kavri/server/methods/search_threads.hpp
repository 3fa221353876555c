// Thread search: a case-insensitive substring search over thread titles and message texts, answered with
// short snippets in the read model's thread order (no ranking). Live threads only; archived ones count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::methods {

inline constexpr std::uint64_t kDefaultSearchLimit = 20;
inline constexpr std::uint64_t kMaxSearchLimit = 50;
// Characters of a snippet, and how many of them may come before the match.
inline constexpr std::size_t kSnippetChars = 240;
inline constexpr std::size_t kSnippetLeadChars = 61;

// The text with the full Unicode lower-case mapping (context rules such as the Greek final sigma
// included). Pure ASCII text is mapped without ICU.
std::string lower_case_text(std::string_view text);

// The needle of a query: trimmed of Unicode white space, then lower-cased; empty when it is shorter than
// two bytes (such a query finds nothing).
std::string search_needle(std::string_view query);

// The search over `model` (the caller holds the engine lock): at most one match per thread, the title's
// before the messages' (newest message first), stopping at the limit (20 when none is given; 0 counts as
// 1 and anything above 50 as 50). Answers {"matches":[...]}.
support::Json search_threads_in(const contracts::OrchestrationReadModel& model, std::string_view needle,
                                std::optional<std::uint64_t> limit);

// `orchestration.searchThreads`: holds the engine lock for the whole scan, nothing awaited meanwhile.
support::async::Awaitable<support::Json> search_threads(ServerRuntime runtime, std::string query,
                                                     std::optional<std::uint64_t> limit);

// Serves `orchestration.searchThreads` from the method table (sets `search_threads`).
void add_search_threads_hook(MethodHooks& hooks);

}  // namespace kavri::server::methods
