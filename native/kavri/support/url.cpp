/*
 * Turns the text of an absolute URL into a ParsedUrl and writes one back as text. Parsing cleans
 * the input, reads the scheme, cuts off the fragment, takes the authority from the front, cuts off
 * the query, and then handles credentials, port, host and path. The scheme decides most branches:
 * "special" ones accept a backslash as a slash and have their hosts read as domains or IPv4
 * addresses, the others keep hosts nearly verbatim and may have an opaque path. Components are
 * percent-encoded as they are stored, so serializing only joins them with delimiters.
 */
#include "kavri/support/url.hpp"

#include <array>
#include <cstddef>

namespace kavri::support {

namespace {

// The messages are literals with static storage, which lets parse_host return a view of one as its
// error.
constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kInvalidPort = "invalid port number";
constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
constexpr std::string_view kRelativeWithoutBase = "relative URL without a base";
constexpr std::string_view kTooLong = "URLs more than 4 GB are not supported";

bool url_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool url_digit(char c) { return c >= '0' && c <= '9'; }
bool url_hex(char c) { return url_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character that url_hex accepts. Setting bit 0x20 folds the case: 'F' (0x46) becomes 'f'
// (0x66), giving 15.
int url_hex_value(char c) {
  if (url_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
char url_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

enum class EncodeSet : unsigned char { c0, fragment, query, special_query, path, userinfo };

// Tells whether a byte must be written as %XX in the given component. Control bytes, 0x7F and
// non-ASCII bytes are encoded in every set. '%' is in none of them, so an escape already in the
// input stays as it is instead of being encoded twice.
bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == EncodeSet::c0) return false;
  if (set == EncodeSet::fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  // The later sets build on this one: path adds to query, and userinfo adds to path the delimiters
  // that would otherwise split the authority.
  const bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == EncodeSet::query) return query;
  if (set == EncodeSet::special_query) return query || c == '\'';
  const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
  if (set == EncodeSet::path) return path;
  return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= ']') || c == '|';
}

// Works byte by byte, so a multi-byte UTF-8 character becomes one escape per byte: the bytes C3 A4
// give "%C3%A4".
void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_encode_set(c, set)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
}

// Decodes %XX where two hex digits follow and copies any other '%' unchanged, so "%41%zz" gives
// "A%zz". The result may hold arbitrary bytes, including NUL.
std::string url_percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && url_hex(text[i + 1]) && url_hex(text[i + 2])) {
      out += static_cast<char>(url_hex_value(text[i + 1]) * 16 + url_hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// "file" is special but has no default port, so it needs its own test.
bool special_scheme(std::string_view scheme) { return default_port(scheme) || scheme == "file"; }

// ---- IPv6 ----

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  // Pieces are filled from the left, and `compress` remembers the index just after a "::". The
  // pieces read after it are moved to the right end once the input is used up.
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Reads past the end give NUL, which is no hex digit, colon or dot, so the checks below need no
  // bounds test of their own.
  const auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // "::" counts as one piece here, so it stands for at least one zero piece.
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return std::nullopt;
    if (in[p] == ':') {
      // A second "::" would make the number of zeros ambiguous.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Stops after four digits; a fifth is then neither a colon nor the end, and the address is
    // refused.
    while (length < 4 && url_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(url_hex_value(in[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read were the first decimal number of an embedded IPv4 address, so go back
      // and read them again in base 10.
      p -= length;
      // The IPv4 tail fills two pieces, so at most six may come before it.
      if (piece > 6) return std::nullopt;
      std::size_t numbers_seen = 0;
      while (p < in.size()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (in[p] == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (!url_digit(at(p))) return std::nullopt;
        while (url_digit(at(p))) {
          const unsigned number = static_cast<unsigned>(in[p] - '0');
          if (!ipv4_piece) ipv4_piece = number;
          else if (*ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = *ipv4_piece * 10 + number;
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end is an error, while in "1::" a second colon still follows.
      if (p >= in.size()) return std::nullopt;
    } else if (p < in.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces after the "::" to the end by swapping them with zeros, last one first. For
    // "1::2", `compress` is 2 and `piece` is 3, so one swap exchanges address[2] and address[7].
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  std::optional<std::size_t> compress;
  // Starting at 1 leaves a lone zero piece uncompressed, and the strict comparison below keeps the
  // first of equally long runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress && *compress == i) {
      // Past the first piece, the preceding one has already written a colon, so one more completes
      // the "::".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    unsigned v = address[i];
    // A do-while, so that a zero piece still prints as "0".
    do {
      piece.insert(piece.begin(), hex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- IPv4 and domains ----

// A number of an IPv4 address part: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  unsigned radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" counts as zero.
  if (in.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : in) {
    unsigned digit = 0;
    if (radix == 16 && url_hex(c)) digit = static_cast<unsigned>(url_hex_value(c));
    else if (radix == 10 && url_digit(c)) digit = static_cast<unsigned>(c - '0');
    else if (radix == 8 && c >= '0' && c <= '7') digit = static_cast<unsigned>(c - '0');
    else return std::nullopt;
    value = value * radix + digit;
    // The cap is above the largest limit parse_ipv4 tests against (2^32), so a capped number is
    // still refused there.
    if (value > 0xFFFFFFFFull * 256) value = 0xFFFFFFFFull * 256;  // stays too large without overflowing
  }
  return value;
}

// Decides whether a domain has to be an IPv4 address. All-digit last labels count even when they
// are no valid number: "a.09" gets here as true and then fails in parse_ipv4 instead of passing as
// a name.
bool ends_in_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && url_digit(c);
  return digits || parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view in) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = in.find('.', start);
    parts.push_back(in.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // One trailing dot is allowed, as in "1.2.3.4.".
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills all the bytes the earlier ones leave: with one part it may reach 2^32 -
  // 1, with four only 255.
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  // "127.1" gives 127 << 24 plus 1, which is written as 127.0.0.1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((ipv4 >> shift) & 0xFF);
  }
  return out;
}

bool forbidden_host_char(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
         c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}

bool forbidden_domain_char(unsigned char c) { return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// Picks the host form: brackets mean IPv6 for any scheme, a non-special host is only checked and
// encoded, and a special one becomes a lowercase domain or a normalized IPv4 address.
std::expected<std::string, std::string_view> parse_host(std::string_view in, bool special) {
  if (!in.empty() && in.front() == '[') {
    if (in.back() != ']') return std::unexpected(kInvalidIpv6);
    auto address = parse_ipv6(in.substr(1, in.size() - 2));
    if (!address) return std::unexpected(kInvalidIpv6);
    return serialize_ipv6(*address);
  }
  if (!special) {
    for (char c : in)
      if (forbidden_host_char(static_cast<unsigned char>(c))) return std::unexpected(kInvalidDomainCharacter);
    std::string out;
    append_encoded(out, in, EncodeSet::c0);
    return out;
  }
  // Decoding comes before the checks, so an escaped delimiter such as "%2F" is refused like a
  // plain '/', and an escaped digit still counts towards an IPv4 address.
  std::string domain = url_percent_decode(in);
  for (char& c : domain) c = url_lower(c);
  if (domain.empty()) return std::unexpected(kEmptyHost);
  for (char c : domain)
    if (forbidden_domain_char(static_cast<unsigned char>(c))) return std::unexpected(kInvalidDomainCharacter);
  if (ends_in_number(domain)) {
    auto address = parse_ipv4(domain);
    if (!address) return std::unexpected(kInvalidIpv4);
    return std::move(*address);
  }
  return domain;
}

// ---- paths ----

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Accepts each dot either plain or as "%2e", in either case: "..", ".%2e", "%2e." and "%2e%2e".
bool double_dot(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4 && s[0] == '.') return single_dot(s.substr(1));
  if (s.size() == 4 && s[3] == '.') return single_dot(s.substr(0, 3));
  return s.size() == 6 && single_dot(s.substr(0, 3)) && single_dot(s.substr(3));
}

bool windows_drive_letter(std::string_view s) {
  return s.size() == 2 && url_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Splits `text` (the part after the authority, without query and fragment) into path segments.
void parse_path(std::string_view text, bool special, const std::string& scheme, ParsedUrl& url) {
  const auto separator = [special](char c) { return c == '/' || (special && c == '\\'); };
  // The leading separator only opens the path; otherwise it would yield an empty first segment.
  // With a special scheme and empty text the loop still runs once and stores one empty segment,
  // the path "/".
  if (!text.empty() && separator(text.front())) text.remove_prefix(1);
  else if (!special && text.empty()) return;  // a non-special URL with a host and no path
  for (;;) {
    std::size_t end = 0;
    while (end < text.size() && !separator(text[end])) ++end;
    const std::string_view segment = text.substr(0, end);
    const bool last = end >= text.size();
    if (double_dot(segment)) {
      if (!url.path.empty() && !(scheme == "file" && url.path.size() == 1 && windows_drive_letter(url.path[0])))
        url.path.pop_back();
      // A dot segment at the end leaves an empty segment behind, so "/a/b/.." becomes "/a/" and
      // keeps its trailing slash.
      if (last) url.path.emplace_back();
    } else if (single_dot(segment)) {
      if (last) url.path.emplace_back();
    } else {
      std::string encoded;
      append_encoded(encoded, segment, EncodeSet::path);
      url.path.push_back(std::move(encoded));
    }
    if (last) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

// Returns the parsed URL or the message of the first error met.
std::expected<ParsedUrl, std::string> parse_url_checked(std::string_view raw) {
  if (raw.size() > 0xFFFFFFFFull) return std::unexpected(std::string(kTooLong));
  // Leading and trailing C0 controls and spaces go, tabs and newlines anywhere.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  // The views below (`rest`, `authority`, `host_port`) point into this string, so it must not
  // change after this loop.
  std::string input;
  input.reserve(raw.size());
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') input += c;

  ParsedUrl url;
  std::size_t colon = 0;
  const auto fail = [](std::string_view message) { return std::unexpected(std::string(message)); };
  // Without a scheme the input could only be relative, and there is no base to resolve it against.
  if (input.empty() || !url_alpha(input[0])) return fail(kRelativeWithoutBase);
  while (colon < input.size() && input[colon] != ':') {
    const char c = input[colon];
    if (!url_alpha(c) && !url_digit(c) && c != '+' && c != '-' && c != '.') return fail(kRelativeWithoutBase);
    ++colon;
  }
  if (colon >= input.size()) return fail(kRelativeWithoutBase);
  // Lowercased before it is compared, since the scheme tests match lowercase names only.
  for (std::size_t i = 0; i < colon; ++i) url.scheme += url_lower(input[i]);
  const bool special = special_scheme(url.scheme);
  std::string_view rest = std::string_view(input).substr(colon + 1);

  // Fragment and query come off the end first; neither holds the other's delimiter before it.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment.emplace();
    append_encoded(*url.fragment, rest.substr(hash + 1), EncodeSet::fragment);
    rest = rest.substr(0, hash);
  }
  const auto slash = [special](char c) { return c == '/' || (special && c == '\\'); };
  // A special scheme other than "file" has an authority even without slashes: "http:example.com"
  // names a host. The others need two slashes.
  const bool has_authority =
      special ? url.scheme != "file" || (rest.size() >= 2 && slash(rest[0]) && slash(rest[1]))
              : rest.size() >= 2 && rest[0] == '/' && rest[1] == '/';
  // Covers forms such as "mailto:a@b", whose remainder is kept as one string and not split into
  // segments.
  const bool opaque = !special && !has_authority && (rest.empty() || rest[0] != '/');

  std::string_view authority;
  if (has_authority) {
    if (special && url.scheme != "file") {
      while (!rest.empty() && slash(rest.front())) rest.remove_prefix(1);
    } else {
      rest.remove_prefix(2);
    }
    // The authority ends at '?' too, so a query directly after the host isn't taken for part of
    // it.
    std::size_t end = 0;
    while (end < rest.size() && !slash(rest[end]) && rest[end] != '?') ++end;
    authority = rest.substr(0, end);
    rest.remove_prefix(end);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query.emplace();
    append_encoded(*url.query, rest.substr(question + 1), special ? EncodeSet::special_query : EncodeSet::query);
    rest = rest.substr(0, question);
  }

  if (has_authority) {
    std::string_view host_port = authority;
    // The last '@' separates the credentials, so an earlier one belongs to them and is encoded: in
    // "a@b@host" the username is "a%40b".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view credentials = authority.substr(0, at);
      const std::size_t split = credentials.find(':');
      append_encoded(url.username, credentials.substr(0, split), EncodeSet::userinfo);
      if (split != std::string_view::npos) append_encoded(url.password, credentials.substr(split + 1), EncodeSet::userinfo);
      host_port = authority.substr(at + 1);
      if (host_port.empty()) return fail(kEmptyHost);
    }
    std::size_t port_at = std::string_view::npos;
    bool in_brackets = false;
    // Colons inside brackets belong to an IPv6 address: in "[::1]:80" the port starts after the
    // colon at index 5.
    for (std::size_t i = 0; i < host_port.size(); ++i) {
      if (host_port[i] == '[') in_brackets = true;
      else if (host_port[i] == ']') in_brackets = false;
      else if (host_port[i] == ':' && !in_brackets) {
        port_at = i;
        break;
      }
    }
    const std::string_view host_text = host_port.substr(0, port_at);
    if (port_at != std::string_view::npos) {
      const std::string_view port_text = host_port.substr(port_at + 1);
      if (host_text.empty()) return fail(kEmptyHost);
      std::uint32_t port = 0;
      for (char c : port_text) {
        if (!url_digit(c)) return fail(kInvalidPort);
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Testing after each digit keeps the number from overflowing however long the text is, and
        // still admits leading zeros.
        if (port > 65535) return fail(kInvalidPort);
      }
      if (!port_text.empty() && default_port(url.scheme) != static_cast<std::uint16_t>(port))
        url.port = static_cast<std::uint16_t>(port);
      if (url.scheme == "file" && !port_text.empty()) return fail(kInvalidPort);
    }
    if (host_text.empty()) {
      if (special && url.scheme != "file") return fail(kEmptyHost);
      if (url.scheme != "file" && (!url.username.empty() || !url.password.empty() || url.port)) return fail(kEmptyHost);
      url.host = std::string();
    } else {
      auto host = parse_host(host_text, special);
      if (!host) return fail(host.error());
      if (url.scheme == "file" && *host == "localhost") host->clear();
      url.host = std::move(*host);
    }
  }

  if (opaque) {
    url.opaque_path = true;
    std::string path;
    append_encoded(path, rest, EncodeSet::c0);
    url.path.push_back(std::move(path));
  } else {
    parse_path(rest, special, url.scheme, url);
  }
  return url;
}

// Same parse for callers that don't need the reason for a failure.
std::optional<ParsedUrl> parse_url(std::string_view input) {
  auto url = parse_url_checked(input);
  if (!url) return std::nullopt;
  return std::move(*url);
}

std::string serialize_url(const ParsedUrl& url) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      // The colon is written only with a password, so an empty one, as in "user:@host",
      // disappears.
      if (!url.password.empty()) out += ":" + url.password;
      out += '@';
    }
    out += *url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  }
  if (url.opaque_path) {
    if (!url.path.empty()) out += url.path[0];
  } else {
    // Without a host, a path whose first segment is empty would begin with "//" and read back as
    // an authority. The "/." prevents that, and parse_path drops it again: "foo:/.//a" gives the
    // segments "" and "a".
    if (!url.host && url.path.size() > 1 && url.path[0].empty()) out += "/.";
    for (const auto& segment : url.path) out += "/" + segment;
  }
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

}  // namespace kavri::support
