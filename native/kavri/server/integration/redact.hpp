// Secret masking for the texts that leave the server through the integration API: agent and tool output,
// summaries, approval details and stream item payloads. Secrets are found by shape and context in nine
// forward scans (no pattern engine) and replaced by "***"; text outside a masked span stays byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavri/server/integration/account_key_prefix.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::integration {

inline constexpr std::string_view kMask = "***";

// One span of the scanned text and what replaces it.
struct Redaction {
  std::size_t start = 0;
  std::size_t end = 0;  // exclusive
  std::string replacement;
};

// The spans one pass found in its text, in increasing order and without overlap: the first span found
// wins, and a span whose text already equals its replacement is not kept.
class RedactionSet {
 public:
  explicit RedactionSet(std::string_view text) : text_(text) {}

  void push_replacement(std::size_t start, std::size_t end, std::string replacement);
  void push_mask(std::size_t start, std::size_t end) { push_replacement(start, end, std::string(kMask)); }

  std::string_view text() const { return text_; }
  const std::vector<Redaction>& spans() const { return spans_; }
  std::vector<Redaction> take_spans() && { return std::move(spans_); }

 private:
  std::string_view text_;
  std::vector<Redaction> spans_;
};

// The text with every span replaced.
std::string apply_redactions(RedactionSet&& set);

// The text with its secrets masked. Never fails; a text without secrets comes back equal.
std::string redact_secrets(std::string_view text);

// Of a text that is still growing (a message streamed in pieces), how much masking can judge already: up to
// and including its last white space. The word at its end may be the first part of a secret that the next
// piece completes, so it is not shown until it has ended.
std::size_t settled_prefix_length(std::string_view text);

// Masks every string inside `value`, leaving ids, states and the other structural members as they are.
void redact_json_strings(support::Json& value);

// Helpers of the scans.
bool is_secret_key_name(std::string_view name);
bool is_placeholder_value(std::string_view value);
bool looks_like_path(std::string_view text);

struct ValueSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t resume = 0;
};
ValueSpan find_value_span(std::string_view text, std::size_t from);

// The runs of bytes other than tab, line feed, form feed, carriage return and space.
std::vector<std::pair<std::size_t, std::size_t>> split_word_spans(std::string_view text);

}  // namespace kavri::server::integration
