/*
 * Turns receipts and exported sessions into JSON text, reads receipts back, and writes files that
 * only their owner may read. Export filters the session rows first, and legacy_sessions_text then
 * lays out what is left; receipt_text and parse_legacy_receipt form a pair that must agree on the
 * key names. Both texts are built by Pretty, which tracks commas and indentation. Reading is
 * lenient as a whole, since a bad receipt becomes nullopt, but strict inside, as text after the
 * JSON value makes it bad.
 */
#include "kavri/migrate/receipt.hpp"

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/json/record_codec.hpp"
#include "kavri/contracts/json/record_fields.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/migrate/layout.hpp"
#include "kavri/server/auth/access.hpp"
#include "kavri/support/json.hpp"

namespace kavri::migrate {

namespace {

using namespace contracts;

// Reads the number at 64 bits and then checks the range, so 4294967296 is refused with its value
// in the message instead of wrapping to 0.
struct U32 {
  DecodeStatus read(JsonReader& r, std::uint32_t& out) const {
    auto n = r.read_u64("u32");
    if (!n) return std::unexpected(std::move(n).error());
    if (*n > std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(r.error_here("invalid value: integer `" + std::to_string(*n) + "`, expected u32"));
    out = static_cast<std::uint32_t>(*n);
    return {};
  }
  DecodeStatus read(const Content&, std::uint32_t&) const { return decode_fail("unsupported"); }
};

// The reader keeps unsigned and signed numbers apart, so both must be handled. 9223372036854775807
// is the largest value accepted; one more, or a number of any other kind, is refused.
struct I64 {
  DecodeStatus read(JsonReader& r, std::int64_t& out) const {
    auto n = r.read_number();
    if (!n) return std::unexpected(std::move(n).error());
    if (n->kind == JsonNumber::Kind::Unsigned && n->u <= static_cast<std::uint64_t>(INT64_MAX)) {
      out = static_cast<std::int64_t>(n->u);
      return {};
    }
    if (n->kind == JsonNumber::Kind::Signed) {
      out = n->i;
      return {};
    }
    return std::unexpected(r.error_here("invalid value, expected i64"));
  }
  // Decoding from an already buffered value is refused; these codecs work only directly on the
  // reader.
  DecodeStatus read(const Content&, std::int64_t&) const { return decode_fail("unsupported"); }
};

}  // namespace

// The key names must stay the same as those in receipt_text, or a receipt written here could not
// be read back.
KAVRI_DESCRIBE(Receipt, "struct Receipt", field("version", &T::version).with(U32{}),
               field("migratedAt", &T::migrated_at), field("sourceVersion", &T::source_version, Presence::Defaulted),
               field("sourceSchema", &T::source_schema).with(I64{}), field("eventsImported", &T::events_imported),
               field("providerCursorsImported", &T::provider_cursors_imported, Presence::Defaulted),
               field("authSessionsExported", &T::auth_sessions_exported, Presence::Defaulted),
               field("headSequence", &T::head_sequence),
               field("legacyBackup", &T::legacy_backup, Presence::Defaulted),
               field("decommissioned", &T::decommissioned));

namespace {

// The pretty layout of both files: one member or element per line, two spaces per level.
class Pretty {
 public:
  // item() runs before the depth grows, so the bracket is placed as an element of its parent.
  // Setting first_ afterwards keeps the first element inside free of a comma.
  void open(char bracket) {
    item();
    out_ += bracket;
    ++depth_;
    first_ = true;
  }
  // The depth drops before the line break, which lines the bracket up with its opening line. An
  // empty container gets no break and stays "[]". first_ becomes false because the parent now
  // holds at least this element.
  void close(char bracket) {
    --depth_;
    if (!first_) newline();
    out_ += bracket;
    first_ = false;
  }
  // after_key_ makes the next value follow on the same line; each key must therefore be followed
  // by exactly one value or container.
  void key(std::string_view name) {
    item();
    support::append_json_string(out_, name);
    out_ += ": ";
    after_key_ = true;
  }
  void string(std::string_view s) {
    item();
    support::append_json_string(out_, s);
  }
  // A missing value is written as null, so the key is always answered.
  void optional(const std::optional<std::string>& s) {
    if (s)
      string(*s);
    else
      literal("null");
  }
  // Written without quotes or escaping, so it is for numbers, true, false and null only.
  void literal(std::string_view text) {
    item();
    out_ += text;
  }
  void strings(const std::vector<std::string>& list) {
    open('[');
    for (const auto& s : list) string(s);
    close(']');
  }
  // Callable only on an rvalue, because it empties the writer, which is finished afterwards.
  std::string take() && { return std::move(out_); }

 private:
  void newline() {
    out_ += '\n';
    // Two spaces per level: a key inside an object inside the outer array is at depth 2 and gets
    // four.
    out_.append(2 * depth_, ' ');
  }
  // Before a value or key: its comma and line, unless it follows its key or is the document itself.
  void item() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (depth_ == 0) return;
    if (!first_) out_ += ',';
    newline();
    first_ = false;
  }
  std::string out_;
  std::size_t depth_ = 0;
  bool first_ = true;
  bool after_key_ = false;
};

// Text that is not exactly one JSON array of strings yields no scopes, and the session is still
// exported with an empty list. Unknown scopes are dropped one by one; the others keep their order.
std::vector<std::string> known_scopes_of(std::string_view text) {
  std::vector<std::string> scopes;
  JsonReader r(text);
  auto list = read_as<std::vector<std::string>>(r);
  if (!list || !r.finish()) return scopes;
  for (auto& s : *list)
    if (server::auth::is_known_scope(s)) scopes.push_back(std::move(s));
  return scopes;
}

}  // namespace

// Keeps the sessions that are neither revoked nor expired, in row order. If `now_iso` cannot be
// parsed, no session is exported, since none can be shown to be still valid.
std::vector<LegacySession> export_legacy_sessions(const std::vector<LegacyAuthSessionRow>& rows,
                                                  std::string_view now_iso) {
  std::vector<LegacySession> out;
  const auto now = core::parse_timestamp_ms(now_iso);
  for (const auto& row : rows) {
    if (row.revoked_at) continue;
    const auto expires = core::parse_timestamp_ms(row.expires_at);
    // The two presence checks come first and guard the dereferences. A session that expires
    // exactly now counts as expired.
    if (!now || !expires || *expires <= *now) continue;
    out.push_back(LegacySession{row.session_id, row.subject, known_scopes_of(row.scopes), row.method,
                                row.client_label, row.issued_at, row.expires_at});
  }
  return out;
}

// No sessions give the text "[]", and no line break follows the last bracket.
std::string legacy_sessions_text(const std::vector<LegacySession>& sessions) {
  Pretty p;
  p.open('[');
  for (const auto& s : sessions) {
    p.open('{');
    // The comma operator evaluates left to right, so the key is written before its value.
    p.key("sessionId"), p.string(s.session_id);
    p.key("subject"), p.string(s.subject);
    p.key("scopes"), p.strings(s.scopes);
    p.key("method"), p.string(s.method);
    p.key("label"), p.optional(s.label);
    p.key("issuedAt"), p.string(s.issued_at);
    p.key("expiresAt"), p.string(s.expires_at);
    p.close('}');
  }
  p.close(']');
  return std::move(p).take();
}

std::string receipt_text(const Receipt& r) {
  Pretty p;
  p.open('{');
  p.key("version"), p.literal(std::to_string(r.version));
  p.key("migratedAt"), p.string(r.migrated_at);
  p.key("sourceVersion"), p.optional(r.source_version);
  p.key("sourceSchema"), p.literal(std::to_string(r.source_schema));
  p.key("eventsImported"), p.literal(std::to_string(r.events_imported));
  p.key("providerCursorsImported"), p.literal(std::to_string(r.provider_cursors_imported));
  p.key("authSessionsExported"), p.literal(std::to_string(r.auth_sessions_exported));
  p.key("headSequence"), p.literal(std::to_string(r.head_sequence));
  p.key("legacyBackup"), p.optional(r.legacy_backup);
  p.key("decommissioned"), p.literal(r.decommissioned ? "true" : "false");
  p.close('}');
  return std::move(p).take();
}

// Replaces the file's content in place. The old content is gone once the open succeeds, so a write
// that fails later leaves a partial file behind and the caller gets the error code.
IoResult<void> write_private_file(const std::filesystem::path& path, std::string_view text) {
  auto fail = [](int err) { return std::unexpected(IoError{std::error_code(err, std::generic_category()), {}}); };
  // O_NOFOLLOW makes the open fail when the last path component is a link, so the text is not
  // written to a link's target. The mode applies only when the file is created, which is why
  // fchmod follows.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(errno);
  // A file left wider by someone else is narrowed before anything is written into it.
  if (::fchmod(fd, 0600) != 0) {
    int err = errno;
    ::close(fd);
    return fail(err);
  }
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take fewer bytes than offered; the loop goes on from `done` until the whole text
    // is out.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(err);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) return fail(errno);
  return {};
}

std::optional<Receipt> parse_legacy_receipt(std::string_view text) {
  JsonReader r(text);
  auto receipt = read_as<Receipt>(r);
  // finish() refuses anything but white space after the object, so a valid receipt followed by
  // other text is no receipt.
  if (!receipt || !r.finish()) return std::nullopt;
  return std::move(*receipt);
}

std::optional<Receipt> read_legacy_receipt(const std::filesystem::path& state_dir) {
  auto text = read_whole_file(state_dir / kReceiptFileName);
  // A missing file and an unreadable one look the same to the caller: no receipt.
  if (!text) return std::nullopt;
  return parse_legacy_receipt(*text);
}

}  // namespace kavri::migrate
