/*
 * Reduces a root's text to a comparable form in two steps: trim_root_separators cleans the ends,
 * then normalize_workspace_root rewrites the result if is_windows_root accepts it. Only the text
 * is examined, not the file system.
 */
#include "kavri/core/ids/workspace_root.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "kavri/support/unicode.hpp"

namespace kavri::core {
namespace {

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_windows_root(std::string_view u) {
  if (u.size() < 2) return false;
  if (u[0] == '\\' && u[1] == '\\') return true;  // UNC
  // The size test comes first so that u[2] is read only when it exists.
  return is_ascii_letter(u[0]) && u[1] == ':' && (u.size() == 2 || is_separator(u[2]));
}

}  // namespace

std::string trim_root_separators(std::string_view root) {
  const std::string_view t = support::trim_unicode_white_space(root);
  if (t.empty()) return {};
  if (t.size() == 1 && is_separator(t[0])) return std::string(t);
  if (t.size() == 3 && is_ascii_letter(t[0]) && t[1] == ':' && is_separator(t[2])) return std::string(t);
  std::string_view rest = t;
  if (t[0] == '/') {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    return std::string(rest.empty() ? t : rest);
  }
  while (!rest.empty() && is_separator(rest.back())) rest.remove_suffix(1);
  if (rest.empty()) return std::string(t);
  if (rest.size() == 2 && is_ascii_letter(rest[0]) && rest[1] == ':') return std::string(rest) + '\\';
  return std::string(rest);
}

std::string normalize_workspace_root(std::string_view root) {
  std::string u = trim_root_separators(root);
  if (!is_windows_root(u)) return u;
  // Going byte by byte is fine in UTF-8, where '/' is never part of a longer character.
  for (char& c : u) {
    if (c == '/') c = '\\';
  }
  // Full lower-case mapping of the root locale: context-aware (Greek final sigma), may change lengths.
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(u);
  // A fixed locale keeps the result independent of the machine's language settings.
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace kavri::core
