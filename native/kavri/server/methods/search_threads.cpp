#include "kavri/server/methods/search_threads.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/stringpiece.h>

#include <string.h>

#include <algorithm>
#include <utility>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::methods {

namespace asio = boost::asio;
namespace c = kavri::contracts;
using support::Json;

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

void ascii_lower_into(std::string_view text, std::string& out) {
  out.resize(text.size());
  std::transform(text.begin(), text.end(), out.begin(),
                 [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch; });
}

// One lower-cased text and how to find its offsets in the original. Kept across texts so that a scan
// reuses its buffers.
class Lowered {
 public:
  // True when the lower-cased form has the original's byte offsets (pure ASCII text).
  bool assign(std::string_view text) {
    const bool ascii = std::none_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
    if (ascii) {
      ascii_lower_into(text, text_);
      same_offsets_ = true;
      return true;
    }
    text_.clear();
    edits_.reset();
    UErrorCode status = U_ZERO_ERROR;
    icu::StringByteSink<std::string> sink(&text_);
    // "" is the root locale: no language-specific rules, the final-sigma context rule applies.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink,
                              &edits_, status);
    if (U_FAILURE(status)) {
      ascii_lower_into(text, text_);
      same_offsets_ = true;
      return true;
    }
    same_offsets_ = false;
    return false;
  }

  const std::string& text() const { return text_; }

  // The character boundary of `original` where the lower-cased offset `at` begins. Inside a mapping that
  // changed a character's length the boundary after that character is taken.
  std::size_t source_offset(std::string_view original, std::size_t at) {
    std::size_t offset = at;
    if (!same_offsets_) {
      UErrorCode status = U_ZERO_ERROR;
      icu::Edits::Iterator it = edits_.getFineIterator();
      const std::int32_t mapped = it.sourceIndexFromDestinationIndex(static_cast<std::int32_t>(at), status);
      offset = U_SUCCESS(status) && mapped >= 0 ? static_cast<std::size_t>(mapped) : at;
    }
    offset = std::min(offset, original.size());
    while (offset > 0 && offset < original.size() && is_continuation(original[offset])) --offset;
    return offset;
  }

 private:
  std::string text_;
  icu::Edits edits_;
  bool same_offsets_ = true;
};

// The first `count` characters of `text`.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < count && end < text.size(); ++n) {
    ++end;
    while (end < text.size() && is_continuation(text[end])) ++end;
  }
  return text.substr(0, end);
}

// The offset `count` characters before `at`, or 0 when fewer precede it.
std::size_t chars_before(std::string_view text, std::size_t at, std::size_t count) {
  std::size_t start = at;
  for (std::size_t n = 0; n < count && start > 0; ++n) {
    --start;
    while (start > 0 && is_continuation(text[start])) --start;
  }
  return start;
}

// Where `needle` first occurs in `text`. glibc's memmem takes time linear in both (the two-way algorithm),
// where a find that compares the needle afresh at each offset takes their product, and the scan holds the
// engine's lock: a long needle that nearly matches a long run of the text would hold it for minutes.
std::size_t find_needle(std::string_view text, std::string_view needle) {
  const void* at = ::memmem(text.data(), text.size(), needle.data(), needle.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

Json match_value(const c::OrchestrationThread& thread, std::string_view source, std::string_view snippet,
                 Json created_at) {
  Json match = Json::object();
  match["threadId"] = thread.id.str();
  match["projectId"] = thread.project_id.str();
  match["source"] = source;
  match["snippet"] = snippet;
  match["messageCreatedAt"] = std::move(created_at);
  return match;
}

}  // namespace

std::string lower_case_text(std::string_view text) {
  Lowered lowered;
  lowered.assign(text);
  return lowered.text();
}

std::string search_needle(std::string_view query) {
  std::string needle = lower_case_text(support::trim_unicode_white_space(query));
  if (needle.size() < 2) needle.clear();
  return needle;
}

Json search_threads_in(const c::OrchestrationReadModel& model, std::string_view needle,
                       std::optional<std::uint64_t> limit) {
  const std::size_t wanted = static_cast<std::size_t>(std::clamp<std::uint64_t>(limit.value_or(kDefaultSearchLimit), 1, kMaxSearchLimit));
  Json matches = Json::array();
  if (needle.empty()) return Json{{"matches", std::move(matches)}};
  Lowered lowered;
  for (const c::OrchestrationThread& thread : model.threads) {
    if (thread.deleted_at) continue;
    lowered.assign(thread.title);
    if (find_needle(lowered.text(), needle) != std::string_view::npos) {
      matches.push_back(match_value(thread, "user", first_chars(thread.title, kSnippetChars), nullptr));
    } else {
      for (auto message = thread.messages.rbegin(); message != thread.messages.rend(); ++message) {
        const std::string_view text = message->text;
        lowered.assign(text);
        const std::size_t found = find_needle(lowered.text(), needle);
        if (found == std::string_view::npos) continue;
        const std::size_t at = lowered.source_offset(text, found);
        const std::size_t start = chars_before(text, at, kSnippetLeadChars);
        const std::string_view source = message->role == c::OrchestrationMessageRole::User ? "user" : "assistant";
        matches.push_back(match_value(thread, source, first_chars(text.substr(start), kSnippetChars),
                                      Json(message->created_at)));
        break;
      }
    }
    if (matches.size() >= wanted) break;
  }
  return Json{{"matches", std::move(matches)}};
}

asio::awaitable<Json> search_threads(ServerRuntime runtime, std::string query, std::optional<std::uint64_t> limit) {
  std::string needle = search_needle(query);
  if (needle.empty()) co_return Json{{"matches", Json::array()}};
  auto scan = [&needle, limit](const c::OrchestrationReadModel& model) { return search_threads_in(model, needle, limit); };
  Json result = co_await async_run_read_model_query(runtime, std::move(scan));
  co_return result;
}

void add_search_threads_hook(MethodHooks& hooks) {
  hooks.search_threads = [](std::shared_ptr<AppState> state,
                            contracts::SearchInput input) -> asio::awaitable<MethodResult> {
    ServerRuntime runtime = state->runtime;
    Json found = co_await search_threads(std::move(runtime), std::move(input.query), input.limit);
    co_return found;
  };
}

}  // namespace kavri::server::methods
