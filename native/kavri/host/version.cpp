/*
 * Splits version text into numbers and orders two such lists; unreadable pieces become 0 instead
 * of an error.
 */
#include "kavri/host/version.hpp"

#include <algorithm>
#include <charconv>

namespace kavri::host {

namespace {

std::uint64_t piece_value(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // from_chars stops at the first non-digit, so "5-rc1" ends early and counts as 0 rather than 5.
  if (error != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

}  // namespace

std::vector<std::uint64_t> version_components(std::string_view version) {
  while (version.starts_with('v')) version.remove_prefix(1);
  std::vector<std::uint64_t> parts;
  while (true) {
    const std::size_t dot = version.find('.');
    parts.push_back(piece_value(version.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

bool is_newer_version(std::string_view candidate, std::string_view running) {
  const auto a = version_components(candidate);
  const auto b = version_components(running);
  // The running version comes first: the question is whether it sorts before the candidate. Equal
  // lists give false.
  return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

}  // namespace kavri::host
