// Text helpers of the output mappings. Characters are Unicode scalar values of UTF-8 text; a cut never
// splits one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::provider::mapping {

std::size_t char_count(std::string_view text);

// The first `n` characters (the whole text when it is shorter); nothing is appended.
std::string_view truncate_chars(std::string_view text, std::size_t n);

// The first `max` - 3 characters and "..." when the text has more than `max` characters; else the text.
std::string ellipsize_chars(std::string_view text, std::size_t max);

// The last `n` characters (the whole text when it is shorter).
std::string_view tail_chars(std::string_view text, std::size_t n);

// The number of runs of characters that are not Unicode white space.
std::size_t count_words(std::string_view text);

// The texts in order with `separator` between each two.
std::string join_texts(const std::vector<std::string>& texts, std::string_view separator);

// 999 -> "999", 1500 -> "1.5k" (one decimal, exact halves to even), 12999 -> "12k".
std::string format_token_count(std::uint64_t n);

}  // namespace kavri::provider::mapping
