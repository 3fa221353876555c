#include "kavri/server/workspace/text_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kavri::server::workspace {

namespace {

enum class TextCaseTarget : unsigned char { lower, upper };

std::string change_text_case(std::string_view text, TextCaseTarget to) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(text);
    const char from_first = to == TextCaseTarget::lower ? 'A' : 'a';
    for (char& c : out)
      if (c >= from_first && c <= from_first + 25) c = static_cast<char>(c ^ 0x20);
    return out;
  }
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (to == TextCaseTarget::lower) unicode.toLower(icu::Locale::getRoot());
  else unicode.toUpper(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace

std::string unicode_lower(std::string_view text) { return change_text_case(text, TextCaseTarget::lower); }

std::string unicode_upper(std::string_view text) { return change_text_case(text, TextCaseTarget::upper); }

}  // namespace kavri::server::workspace
