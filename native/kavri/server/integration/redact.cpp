/*
 * Masks secrets in text and in the strings of JSON values by running nine passes in a fixed order.
 * A pass reads the text from left to right and pushes spans into a RedactionSet; apply_redactions
 * then builds a new string, which is what the next pass scans. Later passes therefore meet the
 * masks of earlier ones and have to leave them as they are. redact_secrets masks private key
 * blocks first, then sets the other complete blocks aside and runs the remaining passes on the
 * stretches between them. The passes share no state besides the text handed on, so their order
 * alone decides which rule sees a secret first.
 */
#include "kavri/server/integration/redact.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "kavri/server/integration/account_key_prefix.hpp"
#include "kavri/support/ascii.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::integration {
namespace {
namespace redact_scan {

using support::ascii_lower;
using support::iequals_ascii;

// These tests know ASCII only, whatever the locale, so the bytes of a UTF-8 sequence are neither
// letters nor digits.
constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_alnum(char c) { return is_letter(c) || is_digit(c); }
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }
constexpr bool is_hex(char c) { return support::hex_digit_value(c) >= 0; }
// A loop rather than find: the sets are a few bytes long and a library call per byte cost more than the test.
constexpr bool in(char c, std::string_view set) { return std::ranges::find(set, c) != set.end(); }
constexpr bool is_word_separator(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Where an unquoted value ends (assignment values, bearer tokens).
constexpr std::string_view kValueStops = "\t\n\f\r \"&'),;<>]`|}";

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (is_lower(c)) c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// `needle` must not be empty, since its first byte is read before the loop. That byte is compared
// first, so the full comparison runs only where a match can begin.
std::size_t ifind(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  const char first = ascii_lower(needle[0]);
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i)
    if (ascii_lower(text[i]) == first && iequals_ascii(text.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

// `word` must be non-empty and start in lower case, because only the text's byte is folded in the
// quick test. `p` must not exceed the text's size, or the subtraction would wrap round.
bool istarts_at(std::string_view text, std::size_t p, std::string_view word) {
  return text.size() - p >= word.size() && ascii_lower(text[p]) == word[0] && iequals_ascii(text.substr(p, word.size()), word);
}

// Returns the text's size in place of npos, so callers can use the result directly as an end
// offset.
std::size_t find_first_of_from(std::string_view text, std::string_view set, std::size_t from) {
  const std::size_t at = text.find_first_of(set, from);
  return at == std::string_view::npos ? text.size() : at;
}

bool all_of(std::string_view text, bool (*pred)(char)) { return std::ranges::all_of(text, pred); }

// Trims only the end, although the helper trims both: the distance between the two views gives the
// leading part back. For "  ab " the trimmed view starts at 2 and is 2 long, so the first 4 bytes
// are kept. An all-blank text has no such view to measure from and is handled before.
std::string_view trim_end_white(std::string_view text) {
  const std::string_view t = support::trim_unicode_white_space(text);
  if (t.empty()) return text.substr(0, 0);
  return text.substr(0, static_cast<std::size_t>(t.data() - text.data()) + t.size());
}

// ---- pass 1: encapsulated key blocks ----

constexpr std::string_view kBeginOpening = "-----BEGIN ";
constexpr std::string_view kEndOpening = "-----END ";
constexpr std::string_view kHyphens = "-----";
// Closes each masked block, whatever label its header carried and even when the text broke off
// before an end line.
constexpr std::string_view kPkcs8End = "-----END PRIVATE KEY-----";

// The offsets are half-open positions in the scanned text. Without a closed header both header_end
// and end are the text's size; without an end boundary `end` is the text's size and `ended` stays
// false, which lets a caller tell a cut-off block from one that ends exactly there.
struct Block {
  std::size_t start = 0;
  std::size_t header_end = 0;
  std::size_t end = 0;
  bool closed_header = false;
  bool ended = false;  // an end boundary closes the block
  bool secret = false;
};

// The next encapsulated block at or after `from`, or none.
std::optional<Block> next_block(std::string_view text, std::size_t from) {
  if (from + kBeginOpening.size() > text.size()) return std::nullopt;
  const std::size_t start = ifind(text, kBeginOpening, from);
  if (start == std::string_view::npos) return std::nullopt;
  Block b;
  b.start = start;
  const std::size_t close = text.find(kHyphens, start + kBeginOpening.size());
  b.closed_header = close != std::string_view::npos;
  b.header_end = b.closed_header ? close + kHyphens.size() : text.size();
  // Upper-casing lets the two words match in any case. "-----BEGIN CERTIFICATE-----" has neither
  // of them, so that block is not secret.
  const std::string header = upper(text.substr(start, b.header_end - start));
  b.secret = header.find("PRIVATE") != std::string::npos || header.find("ENCRYPTED") != std::string::npos;
  b.end = text.size();
  if (b.closed_header) {
    // The label after "-----END " is not compared with the header's, so any end boundary closes
    // the block. One that lacks its own five hyphens does not count, and the block then reaches to
    // the end of the text.
    const std::size_t end_at = ifind(text, kEndOpening, b.header_end);
    if (end_at != std::string_view::npos) {
      const std::size_t run = text.find(kHyphens, end_at + kEndOpening.size());
      if (run != std::string_view::npos) {
        b.end = run + kHyphens.size();
        b.ended = true;
      }
    }
  }
  return b;
}

// Replaces the body of a secret block but keeps its header, so a reader still sees what stood
// there. A block without an end line, as in a log that was cut off, is masked to the end of the
// text. A block masked before yields the same replacement again, which push_replacement drops.
void scan_key_blocks(RedactionSet& set) {
  const std::string_view text = set.text();
  std::size_t cursor = 0;
  while (auto b = next_block(text, cursor)) {
    // A block that is not secret is left behind only up to its header's end, so a private key that
    // begins before its end line is still found.
    cursor = b->header_end;
    if (!b->secret) continue;
    // Without closing hyphens the label cannot be told from the key's body, so everything after
    // the opening is masked and nothing is left to scan.
    if (!b->closed_header) {
      set.push_replacement(b->start, text.size(), std::string(text.substr(b->start, kBeginOpening.size())) + std::string(kMask));
      return;
    }
    std::string replacement(text.substr(b->start, b->header_end - b->start));
    replacement += ' ';
    replacement += kMask;
    replacement += ' ';
    replacement += kPkcs8End;
    set.push_replacement(b->start, b->end, std::move(replacement));
    cursor = b->end;
  }
}

// ---- pass 2: lines of a PostgreSQL password file ----

// Such a line is "host:port:database:user:password", with ":" and "\" escaped by "\" in its fields; the
// password runs to the line's end (or, for a line a command writes as one quoted argument, to the closing
// quote). Only a line of plainly that shape is masked: a host name (or "*") with no path in it, a port number
// (or "*"), then a database and a user without blanks. Clock times, IPv6 and MAC addresses and "file:line:column:" diagnostics have a number where the database goes, or short hex
// groups in every field, and are left alone; so is a password file line whose database is a number.

constexpr std::string_view kLineNumberArrow = "\u2192";  // a file viewer's "   12→" before each line

enum class FieldKind { host, port, name };

// Bytes from 0x80 up are accepted so that names in UTF-8 fit; blanks and control characters are
// not. The cast matters because plain char may be signed.
bool is_name_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u > 0x20 && u != 0x7f);
}

// Judges unescaped bytes only; escaped ones have their own rule in password_file_field_end.
bool field_byte(char c, FieldKind kind) {
  switch (kind) {
    case FieldKind::host: return is_alnum(c) || in(c, ".-_*");
    case FieldKind::port: return is_digit(c) || c == '*';
    case FieldKind::name: return is_name_byte(c);
  }
  return false;
}

// The field starting at `at` runs to the line's first unescaped ":". Its end, or nothing when the line ends
// first, the field is empty, or one of its bytes does not fit its kind (escaped: a host's ":" or "\", any
// byte of a name that is not blank, none in a port).
std::optional<std::size_t> password_file_field_end(std::string_view line, std::size_t at, FieldKind kind) {
  std::size_t p = at;
  for (; p < line.size() && line[p] != ':'; ++p) {
    if (line[p] != '\\') {
      if (!field_byte(line[p], kind)) return std::nullopt;
      continue;
    }
    // Steps onto the escaped byte, which the loop then passes without taking it for a delimiter:
    // in "a\:b:5432" the field ends at offset 4, not at 2. A backslash that ends the line has
    // nothing to escape.
    if (++p == line.size() || kind == FieldKind::port) return std::nullopt;
    if (kind == FieldKind::host ? !in(line[p], ":\\") : !is_name_byte(line[p])) return std::nullopt;
  }
  if (p == at || p == line.size()) return std::nullopt;
  return p;
}

bool is_short_hex_group(std::string_view field) { return field.size() <= 4 && all_of(field, is_hex); }

// Where the password of a password file line starts, or nothing when the line is not one. The line may
// carry a file viewer's line number (digits, then a tab or an arrow).
std::optional<std::size_t> password_field_start(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && is_blank(line[at])) ++at;
  std::size_t digits = at;
  while (digits < line.size() && is_digit(line[digits])) ++digits;
  if (digits > at && digits < line.size()) {
    if (line[digits] == '\t') at = digits + 1;
    else if (line.substr(digits).starts_with(kLineNumberArrow)) at = digits + kLineNumberArrow.size();
  }
  constexpr std::array kKinds{FieldKind::host, FieldKind::port, FieldKind::name, FieldKind::name};
  std::array<std::string_view, kKinds.size()> fields;
  // Each field begins one past the ":" that ended the one before. In "db:5432:app:joe:pw" the
  // fields end at 2, 7, 11 and 15, which leaves `at` on 16, where the password starts.
  for (std::size_t f = 0; f < kKinds.size(); ++f) {
    const auto end = password_file_field_end(line, at, kKinds[f]);
    if (!end) return std::nullopt;
    fields[f] = line.substr(at, *end - at);
    at = *end + 1;
  }
  const std::string_view host = fields[0];
  const std::string_view port = fields[1];
  // field_byte lets "*" stand among other characters, so mixed forms are refused here: the
  // wildcard has to be the whole field. Other ports have at most five digits.
  if ((host != "*" && host.find('*') != std::string_view::npos) ||
      (port != "*" && (port.size() > 5 || !all_of(port, is_digit))))
    return std::nullopt;
  // "main.cpp:12:5:note:x" fails because its third field is a number, and "a1:22:b3:c4:d5" because
  // all four fields are hex groups of at most four digits. One longer or non-hex field is enough
  // to pass the second test.
  if (all_of(fields[2], is_digit) || std::ranges::all_of(fields, is_short_hex_group)) return std::nullopt;
  // With nothing but carriage returns after the fourth ":" there is no password to mask.
  if (line.find_first_not_of('\r', at) == std::string_view::npos) return std::nullopt;
  return at;
}

// A quote that opens a whole shell word (`echo '…'`, `LINE="…"`), and the byte after the closing one.
bool opens_shell_word(std::string_view line, std::size_t at) {
  return at == 0 || is_blank(line[at - 1]) || line[at - 1] == '=';
}
// `at` may equal the line's size, when the closing quote is its last byte. A command separator,
// redirection or closing bracket may follow the quote directly.
bool ends_shell_word(std::string_view line, std::size_t at) {
  return at == line.size() || is_blank(line[at]) || in(line[at], "\r;|&<>)");
}

// Masks the password of each password file line that the quoted text [from, to) of `line` holds: the text is
// the line, or lines parted by escaped line breaks ("\n", as printf and echo -e write them).
void mask_quoted_password_lines(RedactionSet& set, std::size_t line_start, std::string_view line, std::size_t from,
                                std::size_t to) {
  // `piece` is where the current line within the quoted text starts, while `p` runs ahead to the
  // next escaped line break or to the end.
  std::size_t piece = from;
  for (std::size_t p = from;;) {
    const bool line_break = p + 1 < to && line[p] == '\\' && line[p + 1] == 'n';
    if (p < to && !line_break) {
      // An escape is passed as a pair, so the second backslash of "\\n" cannot join the n to make
      // a false line break. The min keeps a backslash just before the end from carrying `p` beyond
      // `to`.
      p = line[p] == '\\' ? std::min(p + 2, to) : p + 1;
      continue;
    }
    std::string_view text = line.substr(piece, p - piece);
    // A written-out "\r" before the line break is part of the line's end and stays outside the
    // mask.
    if (text.ends_with("\\r")) text.remove_suffix(2);
    if (const auto password = password_field_start(text))
      set.push_mask(line_start + piece + *password, line_start + piece + text.size());
    // The end is tested only after the last piece was examined, so a text without a final "\n" is
    // covered too.
    if (p >= to) return;
    piece = p += 2;
  }
}

// Password file lines written by a command, each as one quoted argument: `echo '…' >> ~/.pgpass`,
// `printf '%s\n' "…" > .pgpass`. Only the whole quoted word counts, so quoted URLs, port bindings and
// `host:path` arguments, which are no such line, stay.
void scan_quoted_password_lines(RedactionSet& set, std::size_t line_start, std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char quote = line[i];
    if ((quote != '\'' && quote != '"') || !opens_shell_word(line, i)) continue;
    // Between double quotes a backslash takes the next byte with it, so an escaped quote does not
    // close the word; between single quotes it is an ordinary byte. The step of 2 may overshoot
    // the line, which the test below counts as unterminated.
    std::size_t close = i + 1;
    while (close < line.size() && line[close] != quote) close += quote == '"' && line[close] == '\\' ? 2 : 1;
    if (close >= line.size()) return;  // unterminated: nothing after it is plainly an argument
    if (ends_shell_word(line, close + 1)) mask_quoted_password_lines(set, line_start, line, i + 1, close);
    // Goes on after the closing quote, so that quote is not mistaken for the opening of another
    // word.
    i = close;
  }
}

// A line that has the password file shape itself is masked directly; only the others are searched
// for quoted arguments that hold such lines.
void scan_password_file_lines(RedactionSet& set) {
  const std::string_view text = set.text();
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = find_first_of_from(text, "\n", start);
    const std::string_view line = text.substr(start, end - start);
    if (const auto password = password_field_start(line)) {
      // Carriage returns at the end stay outside the mask, so the line ends of a CRLF text
      // survive.
      std::size_t stop = line.size();
      while (stop > *password && line[stop - 1] == '\r') --stop;
      set.push_mask(start + *password, start + stop);
    } else {
      scan_quoted_password_lines(set, start, line);
    }
    start = end + 1;
  }
}

// ---- pass 3: credentials in URLs ----

constexpr std::string_view kEllipsis = "\u2026";

// Recognises a token that was shortened for display. The single ellipsis character takes three
// bytes in UTF-8, so one size test serves both forms.
bool ends_with_dots(std::string_view token) {
  return token.size() >= 3 && (token.ends_with("...") || token.ends_with(kEllipsis));
}

// Masks the part before "@" when it looks like credentials. A URL without "@" is examined only
// when it breaks off, at the end of the text or at an ellipsis, because the "@" may have been lost
// with the rest.
void scan_urls(RedactionSet& set) {
  const std::string_view text = set.text();
  std::size_t pos = 0;
  for (std::size_t k; (k = text.find("://", pos)) != std::string_view::npos;) {
    pos = k + 3;
    if (k == 0) continue;
    const char before = text[k - 1];
    // "://" counts only after a byte that a URL scheme may contain.
    if (!is_alnum(before) && before != '+' && before != '-' && before != '.') continue;
    const std::size_t start = k + 3;
    const std::size_t end = find_first_of_from(text, "\t\n\f\r \"'<>`", start);
    const std::string_view token = text.substr(start, end - start);
    // With a "/" before the "@", the part is masked only if a ":" comes before that slash:
    // "joe:a/b@host" is masked, "example.com/@scope" is not. Without a slash, a ":" or a length of
    // 12 bytes is enough, so the short "git@" stays readable.
    if (const std::size_t at = token.find('@'); at != std::string_view::npos) {
      const std::string_view user = token.substr(0, at);
      bool mask = false;
      if (!user.empty() && user != kMask) {
        const std::size_t slash = user.find('/');
        if (slash != std::string_view::npos) mask = user.find(':') < slash;
        else mask = user.find(':') != std::string_view::npos || user.size() >= 12;
      }
      if (mask) set.push_mask(start, start + at);
      // The search resumes right after the "@" and not after the whole token, so another URL
      // inside the same token is still found.
      pos = start + at + 1;
      continue;
    }
    if (end != text.size() && !ends_with_dots(token)) continue;
    const std::string_view authority = token.substr(0, std::min(token.find_first_of("/?#"), token.size()));
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
      std::string_view after = authority.substr(colon + 1);
      // Dots that only mark the cut are removed before the test. "host:8080..." leaves 8080, which
      // is a port, and stays; "joe:secr..." leaves letters and is masked. Nothing at all after the
      // ":" also stays.
      for (;;) {
        if (after.ends_with('.')) after.remove_suffix(1);
        else if (after.ends_with(kEllipsis)) after.remove_suffix(kEllipsis.size());
        else break;
      }
      if (!all_of(after, is_digit)) set.push_mask(start, end);
    } else if (authority.find('.') == std::string_view::npos && authority.size() >= 12) {
      // A dotless authority of 12 or more bytes may be the start of a token used as a user name;
      // "localhost" has only 9.
      set.push_mask(start, end);
    }
  }
}

// ---- pass 4: header values and bearer tokens ----

// The masked length of a header value starting at `from`, and where the value ends.
std::size_t scan_header_value(RedactionSet& set, std::size_t from) {
  const std::string_view text = set.text();
  std::size_t vs = from;
  std::size_t ve = 0;
  if (vs < text.size() && (text[vs] == '"' || text[vs] == '\'')) {
    const char quote = text[vs];
    ++vs;
    ve = vs;
    while (ve < text.size() && text[ve] != quote && text[ve] != '\n') ++ve;
  } else {
    // An unquoted value stops at any quote, so in -H "Authorization: Bearer x" the quote round the
    // whole argument stays in place. A value that opened with a quote is ended above only by the
    // same quote or by the line.
    ve = find_first_of_from(text, "\"'`\n", vs);
  }
  const std::string_view v = trim_end_white(text.substr(vs, ve - vs));
  if (v.empty()) return ve;
  // `rest` becomes what follows the first white space, that is the part after a scheme such as
  // "Bearer". For a value of one word it remains the whole value.
  std::string_view rest = v;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (const std::size_t len = support::unicode_white_space_at(v, i); len != 0) {
      rest = v.substr(i + len);
      while (!rest.empty()) {
        const std::size_t l = support::unicode_white_space_at(rest, 0);
        if (l == 0) break;
        rest.remove_prefix(l);
      }
      break;
    }
  }
  // Shell variables and "<…>" placeholders stay readable, alone as in "$TOKEN" or after a scheme
  // as in "Bearer $TOKEN". Any other value is masked together with its scheme.
  const bool keep = rest.starts_with('$') || rest.starts_with('<') || v.starts_with('$') || v == kMask;
  if (!keep) set.push_mask(vs, vs + v.size());
  return ve;
}

// The two header names match inside longer names too, so Proxy-Authorization and Set-Cookie are
// covered. "bearer" has to start a word and be followed by a blank.
void scan_headers(RedactionSet& set) {
  const std::string_view text = set.text();
  const std::size_t n = text.size();
  std::size_t p = 0;
  while (p < n) {
    std::size_t word = 0;
    if (istarts_at(text, p, "authorization")) word = 13;
    else if (istarts_at(text, p, "cookie")) word = 6;
    if (word != 0) {
      std::size_t q = p + word;
      // Steps over the closing quote of a quoted name, as in the JSON form "cookie": "…".
      if (q < n && (text[q] == '"' || text[q] == '\'')) ++q;
      while (q < n && is_blank(text[q])) ++q;
      if (q < n && (text[q] == ':' || text[q] == '=')) {
        ++q;
        while (q < n && is_blank(text[q])) ++q;
        p = std::max(p + 1, scan_header_value(set, q));
        continue;
      }
    } else if ((p == 0 || !(is_alnum(text[p - 1]) || text[p - 1] == '_')) && n - p >= 8 &&
               istarts_at(text, p, "bearer") && is_blank(text[p + 6])) {
      std::size_t q = p + 6;
      while (q < n && is_blank(text[q])) ++q;
      const std::size_t end = find_first_of_from(text, kValueStops, q);
      const std::string_view token = text.substr(q, end - q);
      // Fewer than 13 lower-case letters are read as an ordinary word, so "bearer token" in a
      // sentence is left alone.
      const bool keep = token.empty() || token == kMask || token.starts_with('$') ||
                        (token.size() < 13 && all_of(token, is_lower));
      if (!keep) set.push_mask(q, end);
      p = std::max(p + 1, end);
      continue;
    }
    ++p;
  }
}

// ---- pass 5: token shapes ----

enum class TokenClass { A, B, C };

// `min_body` is how many characters of class `cls` must follow the prefix. It keeps "sk-learn"
// from passing for a token, since its body has 5 characters and 16 are needed.
struct PrefixedToken {
  std::string_view prefix;
  TokenClass cls;
  std::size_t min_body;
};

bool in_class(char c, TokenClass cls) {
  switch (cls) {
    case TokenClass::A: return is_alnum(c) || c == '_' || c == '-';
    case TokenClass::B: return is_alnum(c);
    case TokenClass::C: return is_alnum(c) || c == '_';
  }
  return false;
}

// not constexpr: the account service's prefix comes from its own unit
const std::array kPrefixedTokens{
    PrefixedToken{"sk-", TokenClass::A, 16},         PrefixedToken{"ghp_", TokenClass::B, 16},
    PrefixedToken{"gho_", TokenClass::B, 16},        PrefixedToken{"ghu_", TokenClass::B, 16},
    PrefixedToken{"ghs_", TokenClass::B, 16},        PrefixedToken{"ghr_", TokenClass::B, 16},
    PrefixedToken{"github_pat_", TokenClass::C, 16}, PrefixedToken{"xoxa-", TokenClass::A, 8},
    PrefixedToken{"xoxb-", TokenClass::A, 8},        PrefixedToken{"xoxp-", TokenClass::A, 8},
    PrefixedToken{"xoxs-", TokenClass::A, 8},        PrefixedToken{account_key_prefix(), TokenClass::A, 8},
    PrefixedToken{"glpat-", TokenClass::A, 16},      PrefixedToken{"npm_", TokenClass::B, 30},
    PrefixedToken{"AIza", TokenClass::A, 30},
};

// Masks tokens by their form alone, without a key or a flag beside them. A token has to begin a
// word, so a position right after a letter, digit, "_" or "-" is passed over. For the prefixed
// kinds only the body is masked, and the prefix still tells which kind it was.
void scan_token_shapes(RedactionSet& set) {
  const std::string_view text = set.text();
  const std::size_t n = text.size();
  std::size_t p = 0;
  while (p < n) {
    const char c = text[p];
    if ((static_cast<unsigned char>(c) & 0x80) != 0 ||
        (p > 0 && (is_alnum(text[p - 1]) || text[p - 1] == '_' || text[p - 1] == '-'))) {
      ++p;
      continue;
    }
    bool moved = false;
    for (const PrefixedToken& entry : kPrefixedTokens) {
      // The first byte is compared before the whole prefix, which requires every prefix to be
      // non-empty.
      if (entry.prefix[0] != c || !text.substr(p).starts_with(entry.prefix)) continue;
      const std::size_t body = p + entry.prefix.size();
      std::size_t end = body;
      while (end < n && in_class(text[end], entry.cls)) ++end;
      // A body that is too short does not end the search: another entry, or one of the shapes
      // below, may still match at this position.
      if (end - body < entry.min_body) continue;
      set.push_mask(body, end);
      p = end;
      moved = true;
      break;
    }
    if (moved) continue;
    std::size_t run = p;
    while (run < n && (is_upper(text[run]) || is_digit(text[run]))) ++run;
    // Exactly 20 capitals and digits that stand alone are a candidate. They are masked with one of
    // the two known beginnings or with 3 to 16 digits among them, so a plain word of 20 capitals
    // and a number of 20 digits both stay.
    if (run - p == 20 && (run == n || !(is_alnum(text[run]) || text[run] == '_'))) {
      const std::string_view id = text.substr(p, 20);
      const auto digits = std::ranges::count_if(id, is_digit);
      if (id.starts_with("AKIA") || id.starts_with("ASIA") || (digits >= 3 && digits <= 16)) set.push_mask(p, run);
      p = run;
      continue;
    }
    // These letters open a JSON Web Token, whose segments are joined by dots; hence "." belongs to
    // the run. A run shorter than 13 bytes is left alone.
    if (text.substr(p).starts_with("eyJ")) {
      std::size_t end = p;
      while (end < n && (is_alnum(text[end]) || in(text[end], "-._"))) ++end;
      if (end - p >= 13) {
        set.push_mask(p, end);
        p = end;
        continue;
      }
    }
    ++p;
  }
}

// ---- pass 6: assignments ----

bool is_key_char(char c) { return is_alnum(c) || c == '.' || c == '_' || c == '-'; }

// Accepts the 8-4-4-4-12 form in hex and nothing before or after it. `at` never passes the value's
// size, so the subtraction below cannot wrap round.
bool is_uuid(std::string_view value) {
  constexpr std::array<std::size_t, 5> kGroups{8, 4, 4, 4, 12};
  std::size_t at = 0;
  for (std::size_t g = 0; g < kGroups.size(); ++g) {
    if (g > 0) {
      if (at >= value.size() || value[at] != '-') return false;
      ++at;
    }
    if (value.size() - at < kGroups[g] || !all_of(value.substr(at, kGroups[g]), is_hex)) return false;
    at += kGroups[g];
  }
  return at == value.size();
}

// Names the cases in which a value stays readable although its key sounds secret. It restrains
// only the key rule; shape_rule_masks is asked separately.
bool key_rule_exempt(std::string_view text, std::string_view key, char sep, bool quoted, std::string_view value,
                     std::size_t value_end) {
  if (is_placeholder_value(value)) return true;
  // Counts such as "max_tokens: 4096" are numbers about tokens, not tokens.
  if (upper(key).find("TOKENS") != std::string::npos && all_of(value, is_digit)) return true;
  // A value that was stopped by "<" is taken for a type or for markup, as in "key: Vec<u8>".
  if (value_end < text.size() && text[value_end] == '<') return true;
  const std::string lower_key = ascii_lower(key);
  // These keys are also everyday words, so after ":" an unquoted value of letters only is read as
  // prose: "auth: required" stays, while "auth=required" is masked. The whole key has to match,
  // not just a part of it.
  static constexpr std::array<std::string_view, 6> kPlainWords{"key", "keys", "auth", "pass", "access", "private"};
  return std::ranges::find(kPlainWords, lower_key) != kPlainWords.end() && sep == ':' && !quoted &&
         all_of(value, is_letter);
}

// Judges the value alone, whatever its key is called. Without its "=" padding it needs 32
// characters, either all hex digits or letters and digits mixed within the base64 alphabets. Paths
// and UUIDs are kept.
bool shape_rule_masks(std::string_view value) {
  if (value.find(kMask) != std::string_view::npos) return false;
  std::string_view v = value;
  while (v.ends_with('=')) v.remove_suffix(1);
  if (v.size() < 32 || looks_like_path(v) || is_uuid(v)) return false;
  if (all_of(v, is_hex)) return true;
  return std::ranges::any_of(v, is_digit) && std::ranges::any_of(v, is_letter) &&
         std::ranges::all_of(v, [](char c) { return is_alnum(c) || in(c, "+/_-"); });
}

// Looks for each ":" or "=" and reads outward from it: backwards to the key, forwards to the
// value. The value is masked if its key names a secret or if its own shape gives it away.
void scan_assignments(RedactionSet& set) {
  const std::string_view text = set.text();
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char sep = text[i];
    if (sep != ':' && sep != '=') {
      ++i;
      continue;
    }
    // Passes over signs that assign nothing: "==", "::", "=>", "=~", the ":" of "://" and of a
    // drive letter, and a sign that follows one of "!:<=>", such as the "=" in "!=".
    const char next = i + 1 < n ? text[i + 1] : '\0';
    if (next == sep || (sep == '=' && (next == '>' || next == '~')) || (sep == ':' && (next == '/' || next == '\\')) ||
        (i > 0 && in(text[i - 1], "!:<=>"))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    for (int blanks = 0; blanks < 3 && j > 0 && is_blank(text[j - 1]); ++blanks) --j;
    // Steps over the closing quote of a quoted key; the opening one is no key character and so
    // ends the key.
    if (j > 0 && (text[j - 1] == '"' || text[j - 1] == '\'')) --j;
    const std::size_t key_end = j;
    while (j > 0 && is_key_char(text[j - 1])) --j;
    const std::string_view key = text.substr(j, key_end - j);

    // ":=" is one sign, so its "=" must not become the first byte of the value.
    std::size_t v = i + 1 + (sep == ':' && next == '=' ? 1 : 0);
    while (v < n && is_blank(text[v])) ++v;
    const ValueSpan span = v < n ? find_value_span(text, v) : ValueSpan{n, n, n};
    const std::string_view value = text.substr(span.start, span.end - span.start);
    // The span starts beyond `v` only when an opening quote was skipped.
    const bool quoted = span.start > v;

    // Without a key only the shape rule can apply. That rule also ignores the exemptions, so a
    // long hex value is masked under a harmless key too.
    const bool masks = (!key.empty() && is_secret_key_name(key) &&
                        !key_rule_exempt(text, key, sep, quoted, value, span.end)) ||
                       shape_rule_masks(value);
    if (masks) {
      set.push_mask(span.start, span.end);
      i = std::max(i + 1, span.resume);
    } else {
      // A value that stays is still searched for further signs: in "a=password=x" the first "="
      // masks nothing and the second one finds the key "password".
      ++i;
    }
  }
}

// ---- pass 7: command-line flags ----

bool list_has(const std::vector<std::string_view>& list, std::string_view word) {
  return std::ranges::find(list, word) != list.end();
}

// Masks values given to flags. `commands` collects the base names of the words that are not flags,
// and is emptied at a line break or after a word ending in "&", ";" or "|". What a short flag
// means is decided by any of those words, so "sudo /usr/bin/mysql -psecret" is recognised through
// "mysql".
void scan_flags(RedactionSet& set) {
  const std::string_view text = set.text();
  const auto words = split_word_spans(text);
  std::vector<std::string_view> commands;
  static constexpr std::array<std::string_view, 7> kDatabaseClients{
      "mysql", "mariadb", "mysqlsh", "mysqldump", "mysqladmin", "mysqlimport", "mariadb-dump"};
  for (std::size_t idx = 0; idx < words.size(); ++idx) {
    const auto [ws, we] = words[idx];
    const std::string_view word = text.substr(ws, we - ws);
    if (idx > 0) {
      const auto [ps, pe] = words[idx - 1];
      const char last = text[pe - 1];
      if (text.substr(pe, ws - pe).find('\n') != std::string_view::npos || last == '&' || last == ';' || last == '|')
        commands.clear();
    }
    if (!word.starts_with('-')) {
      const std::size_t slash = word.rfind('/');
      commands.push_back(slash == std::string_view::npos ? word : word.substr(slash + 1));
      continue;
    }
    const bool sshpass = list_has(commands, "sshpass");
    const bool database =
        std::ranges::any_of(kDatabaseClients, [&](std::string_view c) { return list_has(commands, c); });
    // Here the password is joined to its flag, as in "-psecret". A bare "-p" is too short for this
    // branch and falls through to the tests below, where a database client alone does not make it
    // secret.
    if ((database || sshpass) && word.size() >= 3 && word.starts_with("-p") && !word.starts_with("--")) {
      const char first = word[2];
      if (first != '\'' && first != '"' && first != '`') {
        // Starting two bytes in keeps the "-p" readable.
        if (word.substr(2) != kMask) set.push_mask(ws + 2, we);
        continue;
      }
      // A quoted password may hold blanks: it runs to its closing quote, over the words it spans.
      const ValueSpan span = find_value_span(text, ws + 2);
      if (text.substr(span.start, span.end - span.start) != kMask) set.push_mask(span.start, span.end);
      while (idx + 1 < words.size() && words[idx + 1].first < span.resume) ++idx;
      continue;
    }
    // A long flag is secret by its name; the short ones only after certain commands. The
    // "--name=value" form is not handled here, because scan_assignments has already seen its "=".
    const bool secret =
        (word.starts_with("--") && word.find('=') == std::string_view::npos && is_secret_key_name(word.substr(2))) ||
        (word == "-p" && (list_has(commands, "login") || sshpass)) || (word == "-a" && list_has(commands, "redis-cli"));
    const bool user_flag = word == "-u" || word == "-U" || word == "--user";
    // At the end of the text, or with another flag next, this flag has no value.
    if (idx + 1 >= words.size() || text[words[idx + 1].first] == '-') continue;
    const ValueSpan span = find_value_span(text, words[idx + 1].first);
    const std::string_view value = text.substr(span.start, span.end - span.start);
    if (secret && !is_placeholder_value(value)) {
      set.push_mask(span.start, span.end);
      // Skips the value's first word, so it is not recorded as a command name.
      ++idx;
    } else if (user_flag && value.find(':') != std::string_view::npos) {
      // A "user:password" pair is masked as a whole, unless its password part or all of it is
      // masked already. A user name without ":" stays.
      if (!value.ends_with(":***") && value != kMask) set.push_mask(span.start, span.end);
      ++idx;
    }
  }
}

// ---- pass 8: secrets named in prose ----

std::string prose_word(std::string_view word) {
  constexpr std::string_view kStrip = "!\"'()*,.:;?`";
  while (!word.empty() && in(word.front(), kStrip)) word.remove_prefix(1);
  while (!word.empty() && in(word.back(), kStrip)) word.remove_suffix(1);
  return ascii_lower(word);
}

// Accepts names with an underscore written wholly in one case, such as API_KEY_2 or api_key_2.
// Mixed case is refused, as random tokens often have it.
bool is_identifier(std::string_view w) {
  if (w.find('_') == std::string_view::npos || w.empty() || !is_letter(w.front())) return false;
  return std::ranges::all_of(w, [](char c) { return is_upper(c) || is_digit(c) || c == '_'; }) ||
         std::ranges::all_of(w, [](char c) { return is_lower(c) || is_digit(c) || c == '_'; });
}

// Masks the word after a secret's name if it looks random: "the password is hunter2024x" loses its
// last word, while "the token expires" keeps it for want of a digit.
void scan_prose(RedactionSet& set) {
  const std::string_view text = set.text();
  const auto words = split_word_spans(text);
  static constexpr std::array<std::string_view, 14> kKeywords{
      "key",     "pat",      "keys",      "token",      "secret",     "tokens",     "passwd",
      "apikey",  "secrets",  "password",  "passwords",  "passphrase", "credential", "credentials"};
  static constexpr std::array<std::string_view, 7> kLinks{"-", "=", "is", "of", "->", "to", "was"};
  auto word_at = [&](std::size_t idx) { return text.substr(words[idx].first, words[idx].second - words[idx].first); };
  std::size_t idx = 0;
  while (idx < words.size()) {
    if (std::ranges::find(kKeywords, prose_word(word_at(idx))) == kKeywords.end()) {
      ++idx;
      continue;
    }
    std::size_t cand = idx + 1;
    // At most one linking word is skipped, so "password is X" and "token X" both lead to X.
    if (cand < words.size() && std::ranges::find(kLinks, prose_word(word_at(cand))) != kLinks.end()) ++cand;
    if (cand >= words.size()) break;
    std::size_t cs = words[cand].first;
    std::size_t ce = words[cand].second;
    while (cs < ce && in(text[cs], "\"'(`")) ++cs;
    while (ce > cs && in(text[ce - 1], "!\"'),.:;?`")) --ce;
    const std::string_view c = text.substr(cs, ce - cs);
    // The candidate needs eight bytes from a limited set, with a letter and a digit among them.
    // Paths, identifiers in one case and text that already holds a mask are left alone.
    const bool masks = c.size() >= 8 &&
                       std::ranges::all_of(c, [](char b) { return is_alnum(b) || in(b, "%+-./=_~"); }) &&
                       std::ranges::any_of(c, is_digit) && std::ranges::any_of(c, is_letter) &&
                       !looks_like_path(c) && !is_identifier(c) && c.find(kMask) == std::string_view::npos;
    if (masks) set.push_mask(cs, ce);
    // Goes on at the candidate and not after it, since it may be a keyword itself, like the second
    // word of "secret key …".
    idx = cand;
  }
}

// ---- pass 9: long mixed runs ----

bool is_run_char(char c) { return is_alnum(c) || c == '+' || c == '='; }

// Catches what no earlier rule had a context for: 32 or more characters with upper case, lower
// case and digits among them. Runs that touch "-", "/" or "_" are kept, as they are probably
// pieces of a path or a compound name. A "." rules a run out only in front of it, because behind
// it the dot may just end a sentence.
void scan_mixed_runs(RedactionSet& set) {
  const std::string_view text = set.text();
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (!is_run_char(text[i])) {
      ++i;
      continue;
    }
    const std::size_t s = i;
    while (i < n && is_run_char(text[i])) ++i;
    const std::string_view run = text.substr(s, i - s);
    const bool before_ok = s == 0 || !in(text[s - 1], "-./_");
    const bool after_ok = i == n || !in(text[i], "-/_");
    if (before_ok && after_ok && run.size() >= 32 && std::ranges::any_of(run, is_upper) &&
        std::ranges::any_of(run, is_lower) && std::ranges::any_of(run, is_digit))
      set.push_mask(s, i);
  }
}

using Pass = void (*)(RedactionSet&);
// The order matters, since each pass reads the previous one's output. For "Authorization: Bearer
// x" scan_headers masks the whole value, and scan_assignments then finds only the mask, which
// is_placeholder_value accepts.
constexpr std::array<Pass, 8> kContextPasses{scan_password_file_lines, scan_urls,  scan_headers,
                                             scan_token_shapes,        scan_assignments, scan_flags,
                                             scan_prose,               scan_mixed_runs};

std::string run_pass(std::string_view text, Pass pass) {
  RedactionSet set(text);
  pass(set);
  return apply_redactions(std::move(set));
}

// Passes 2 to 9 over one stretch of text.
void redact_stretch(std::string_view text, std::string& out) {
  if (text.empty()) return;
  std::string current(text);
  // run_pass returns a string of its own before `current` is overwritten, so the views of the old
  // text are no longer in use by then.
  for (Pass pass : kContextPasses) current = run_pass(current, pass);
  out += current;
}

}  // namespace redact_scan
}  // namespace

// Keeps the spans sorted and free of overlaps, which apply_redactions relies on. A span that
// begins before the last one's end is dropped, so the first find wins and a pass has to push from
// left to right. A replacement equal to the text it covers is dropped as well.
void RedactionSet::push_replacement(std::size_t start, std::size_t end, std::string replacement) {
  if (text_.substr(start, end - start) == replacement) return;
  if (!spans_.empty() && start < spans_.back().end) return;
  spans_.push_back(Redaction{start, end, std::move(replacement)});
}

// Copies the gap before each span and then its replacement. The spans must be in order and apart,
// or `r.start - at` would wrap round.
std::string apply_redactions(RedactionSet&& set) {
  const std::string_view text = set.text();
  std::vector<Redaction> spans = std::move(set).take_spans();
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (Redaction& r : spans) {
    out.append(text.substr(at, r.start - at));
    out += r.replacement;
    at = r.end;
  }
  out.append(text.substr(at));
  return out;
}

std::string redact_secrets(std::string_view text) {
  using namespace redact_scan;
  if (text.empty()) return {};
  const std::string blocks_masked = run_pass(text, scan_key_blocks);
  // Certificate and public-key blocks are kept whole: their base64 bodies have the shape of long mixed runs
  // and would otherwise be masked line by line by the later passes.
  const std::string_view t = blocks_masked;
  std::string out;
  out.reserve(t.size());
  std::size_t at = 0;
  std::size_t cursor = 0;
  // `at` marks the first byte not yet written to `out`, while `cursor` marks where the search goes
  // on; the cursor runs ahead whenever a block is not kept.
  while (auto b = next_block(t, cursor)) {
    cursor = b->header_end;
    // Blocks masked above and blocks without an end line are not set aside. They stay in the
    // current stretch, so the other passes run over them as well.
    if (b->secret || !b->ended) continue;
    // The text before a kept block is redacted by itself, so no match can reach across the block.
    redact_stretch(t.substr(at, b->start - at), out);
    out.append(t.substr(b->start, b->end - b->start));
    at = cursor = b->end;
  }
  redact_stretch(t.substr(at), out);
  return out;
}

// Gives the length up to and including the last white space, or 0 if there is none. The word after
// it could still grow if more text were appended: "token abc" gives 6 and leaves "abc" out.
std::size_t settled_prefix_length(std::string_view text) {
  for (std::size_t i = text.size(); i > 0; --i)
    if (redact_scan::is_word_separator(text[i - 1])) return i;
  return 0;
}

// Works in place and descends through arrays and objects. Member names are not changed, and
// numbers, booleans and null are left as they are. Each string is scanned by itself, without the
// name of its member.
void redact_json_strings(support::Json& value) {
  if (value.is_string()) {
    std::string& s = value.get_ref<std::string&>();
    std::string masked = redact_secrets(s);
    if (masked != s) s = std::move(masked);
  } else if (value.is_array()) {
    for (support::Json& element : value) redact_json_strings(element);
  } else if (value.is_object()) {
    static constexpr std::array<std::string_view, 17> kStructural{
        "type",   "kind",   "since",  "state",    "phase",       "model",        "cursor",       "origin", "status",
        "effort", "reason", "outcome", "decision", "appliesFrom", "defaultModel", "defaultEffort", "at"};
    for (auto& [key, member] : value.items()) {
      // A skipped member is skipped with everything below it. This keeps identifiers and fixed
      // words intact, which a mask would make useless to whoever looks them up or compares them.
      // The names are compared with their case.
      if (key == "id" || key.ends_with("Id") || std::ranges::find(kStructural, key) != kStructural.end()) continue;
      redact_json_strings(member);
    }
  }
}

// Searches for secret words anywhere in the upper-cased name, after removing harmless words that
// contain one. "keyboard" is harmless although it holds KEY, while "keyboard_token" is still
// secret through TOKEN.
bool is_secret_key_name(std::string_view name) {
  std::string u = redact_scan::upper(name);
  static constexpr std::array<std::string_view, 24> kHarmless{
      "AUTHOR",   "PASSED",  "PASSES",   "PASSING",  "PASSTHROUGH", "PASSIVE",  "BYPASS",   "COMPASS",
      "KEYBOARD", "KEYBIND", "KEYWORD",  "KEYFRAME", "KEYSTROKE",   "KEYCODE",  "KEYOF",    "MONKEY",
      "TURKEY",   "HOCKEY",  "DONKEY",   "ACCESSIB", "ACCESSOR",    "ACCESSED", "ACCESS_LOG", "OLDPWD"};
  // A blank takes the word's place, so the parts on either side cannot join into a secret word. It
  // also makes each round remove one occurrence, which ends the inner loop.
  for (std::string_view word : kHarmless)
    for (std::size_t at; (at = u.find(word)) != std::string::npos;) u.replace(at, word.size(), " ");
  static constexpr std::array<std::string_view, 13> kSecretWords{
      "KEY",     "SECRET",  "TOKEN",  "PASSWORD",  "PASSWD", "PASS", "AUTH",
      "CREDENTIAL", "PRIVATE", "ACCESS", "SIGNATURE", "COOKIE", "PWD"};
  return std::ranges::any_of(kSecretWords, [&](std::string_view w) { return u.find(w) != std::string::npos; });
}

// Tells whether a value only stands in for a secret: empty or masked text, a variable or template,
// an environment lookup, a type name or a path. A mask anywhere in the value is enough.
bool is_placeholder_value(std::string_view value) {
  const std::string_view v = support::trim_unicode_white_space(value);
  if (v.empty() || v.find(kMask) != std::string_view::npos) return true;
  // `v` is not empty at this point, so front() may be read. These bytes open forms such as "$VAR",
  // "%VAR%", "<token>" and "{{name}}".
  if (redact_scan::in(v.front(), "$%(<[{")) return true;
  if (v.starts_with("process.env") || v.starts_with("os.environ") || v.starts_with("env::var")) return true;
  static constexpr std::array<std::string_view, 16> kTypeWords{
      "nil",    "str",    "any",     "null",    "none",    "true",      "&str",    "bool",          "false",
      "string", "number", "boolean", "unknown", "string;", "undefined", "option<string>"};
  // The whole value has to equal one of the words, in any case; a longer value that merely starts
  // with "null" does not count.
  if (std::ranges::any_of(kTypeWords, [&](std::string_view w) { return support::iequals_ascii(v, w); })) return true;
  return looks_like_path(v);
}

// Looks at the beginning and at two forbidden bytes, never at the disk: "/srv/app" passes,
// "/srv:x" and the relative "srv/app" do not.
bool looks_like_path(std::string_view text) {
  const bool path_start = text.starts_with('/') || text.starts_with("~/") || text.starts_with("./") ||
                          text.starts_with("../");
  return path_start && text.find(':') == std::string_view::npos && text.find('=') == std::string_view::npos;
}

// `start` and `end` enclose the value without its quotes, and `resume` is where a caller goes on,
// past a closing quote. For the text "ab" c, with its quotes and read from 0, the result is 1, 3
// and 4.
ValueSpan find_value_span(std::string_view text, std::size_t from) {
  if (from >= text.size()) return {text.size(), text.size(), text.size()};
  const char c = text[from];
  if (c == '"' || c == '\'' || c == '`') {
    const std::size_t close = text.find(c, from + 1);
    if (close != std::string_view::npos) return {from + 1, close, close + 1};
    // With no closing quote the value is taken to end with its line.
    const std::size_t lf = redact_scan::find_first_of_from(text, "\n", from + 1);
    return {from + 1, lf, lf};
  }
  std::size_t end = redact_scan::find_first_of_from(text, redact_scan::kValueStops, from);
  // An escaped line break or tab (printf's, echo -e's, a JSON string's) ends the value as the real one would:
  // the value after it is another assignment, whose mask would make this one pass for a placeholder.
  for (std::size_t i = from; i + 1 < end; ++i) {
    if (text[i] != '\\') continue;
    // Moving on to the escaped byte also keeps the second backslash of a pair from starting an
    // escape of its own.
    const char escaped = text[++i];
    if (escaped == 'n' || escaped == 'r' || escaped == 't') {
      // `i` is on the letter by now, so the value ends one byte earlier, at the backslash.
      end = i - 1;
      break;
    }
  }
  return {from, end, end};
}

// The spans are half-open, in text order and never empty. scan_flags relies on that when it reads
// the last byte of one word and the first byte of the next.
std::vector<std::pair<std::size_t, std::size_t>> split_word_spans(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  spans.reserve(text.size() / 8 + 1);  // about one word in eight bytes of prose and logs: no regrowth
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && redact_scan::is_word_separator(text[i])) ++i;
    if (i >= text.size()) break;
    const std::size_t s = i;
    while (i < text.size() && !redact_scan::is_word_separator(text[i])) ++i;
    spans.emplace_back(s, i);
  }
  return spans;
}

}  // namespace kavri::server::integration
