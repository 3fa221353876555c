/*
 * Reads and writes a child's pipes through Asio stream descriptors and turns raw bytes into lines
 * of valid UTF-8. PipeReader and PipeWriter throw when a wait is aborted and return other failures
 * as std::error_code. LineReader sits on a PipeReader: it moves chunks from a fixed buffer into
 * the current line, cuts at line feeds and repairs the text only when validation fails. Validation
 * and repair share one scanner, so they agree on what is malformed.
 */
#include "kavri/support/process/pipe.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>
#include <cstring>

#include "kavri/support/ascii.hpp"
#include "kavri/support/process/internal/pipe_impl.hpp"

namespace kavri::support::process {

namespace asio = boost::asio;

namespace {

// Delivers the error code as a value beside the byte count instead of throwing it, so the callers
// below can choose which errors to throw.
constexpr auto kPipeTuple = asio::as_tuple(asio::use_awaitable);

// A stopped task unwinds like every other stopped wait in the runtime.
void throw_if_aborted(const boost::system::error_code& ec) {
  if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
}

// The number is carried over unchanged into the system category. read_some deals with the end of
// the stream, which is no errno value, before it gets here.
std::error_code to_std(const boost::system::error_code& ec) {
  return std::error_code(ec.value(), std::system_category());
}

// The length of the well-formed sequence at `s[i]`, or 0 when it is not one; `valid_prefix` is then the
// length of its maximal subpart (at least 1), which becomes one U+FFFD.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& valid_prefix) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  valid_prefix = 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  // The narrowed bounds refuse what the lead byte alone cannot show: E0 80 would be overlong, ED
  // A0 a surrogate, F4 90 above U+10FFFF. Stray continuation bytes, C0, C1 and F5 upwards reach
  // the final else with a prefix of 1.
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
  else if (b0 == 0xE0) len = 3, lo = 0xA0;
  else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) len = 3;
  else if (b0 == 0xED) len = 3, hi = 0x9F;
  else if (b0 == 0xF0) len = 4, lo = 0x90;
  else if (b0 >= 0xF1 && b0 <= 0xF3) len = 4;
  else if (b0 == 0xF4) len = 4, hi = 0x8F;
  else return 0;
  for (std::size_t k = 1; k < len; ++k) {
    // For E2 82 at the end of the text, 82 has been accepted, so valid_prefix is 2 and the pair
    // becomes one replacement. A wrong byte is not counted in the prefix, so the caller looks at
    // it again as a possible start.
    if (i + k >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    valid_prefix = k + 1;
  }
  return len;
}

// The index of the first byte that is not part of well-formed UTF-8, or size().
std::size_t first_invalid(std::string_view s, std::size_t from) {
  std::size_t i = from;
  const std::size_t n = s.size();
  while (i < n) {
    // sequence_length does not accept ASCII and would call such a byte malformed, so the ASCII run
    // has to be skipped before it is asked.
    i += ascii_prefix_length(s.substr(i));
    if (i >= n) break;
    std::size_t prefix = 0;
    const std::size_t len = sequence_length(s, i, prefix);
    if (len == 0) return i;
    i += len;
  }
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return first_invalid(bytes, 0) == bytes.size(); }

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  std::size_t i = first_invalid(bytes, 0);
  if (i == bytes.size()) return std::string(bytes);
  out.reserve(bytes.size() + 16);
  out.append(bytes.substr(0, i));
  // At the top of each pass `i` stands on a malformed sequence. For "a", FF, "b": "a" is already
  // copied, FF gives a prefix of 1 and one U+FFFD, first_invalid from 2 returns 3, and "b" is
  // copied. The prefix is at least 1, so the loop advances.
  while (i < bytes.size()) {
    std::size_t prefix = 0;
    sequence_length(bytes, i, prefix);
    out.append("\xEF\xBF\xBD");
    i += prefix;
    const std::size_t next = first_invalid(bytes, i);
    out.append(bytes.substr(i, next - i));
    i = next;
  }
  return out;
}

// ---- PipeReader

PipeReader::PipeReader() = default;
PipeReader::PipeReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeReader::PipeReader(PipeReader&&) noexcept = default;
PipeReader& PipeReader::operator=(PipeReader&&) noexcept = default;
PipeReader::~PipeReader() = default;

asio::awaitable<std::expected<std::size_t, std::error_code>> PipeReader::read_some(std::span<char> out) {
  // A default-constructed or moved-from reader has no impl_; a closed one has a stream that is not
  // open.
  if (!impl_ || !impl_->stream.is_open())
    co_return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  auto [ec, n] = co_await impl_->stream.async_read_some(asio::buffer(out.data(), out.size()), kPipeTuple);
  if (ec == asio::error::eof) co_return std::size_t{0};
  throw_if_aborted(ec);
  if (ec) co_return std::unexpected(to_std(ec));
  co_return n;
}

void PipeReader::close() {
  if (!impl_) return;
  boost::system::error_code ignored;
  impl_->stream.close(ignored);
}

// ---- PipeWriter

PipeWriter::PipeWriter() = default;
PipeWriter::PipeWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeWriter::PipeWriter(PipeWriter&&) noexcept = default;
PipeWriter& PipeWriter::operator=(PipeWriter&&) noexcept = default;
PipeWriter::~PipeWriter() = default;

namespace {

class WriteErrors final : public std::error_category {
 public:
  const char* name() const noexcept override { return "pipe write"; }
  std::string message(int) const override { return "write zero"; }
};

}  // namespace

std::error_code write_zero_error() {
  // Static, because error codes keep a pointer to their category and compare categories by
  // address.
  static const WriteErrors category;
  return {1, category};
}

std::expected<void, std::error_code> whole_write_result(std::size_t wanted, std::size_t written, std::error_code error) {
  if (error) return std::unexpected(error);
  // A write that takes no bytes ends the whole write without an error of its own.
  if (written < wanted) return std::unexpected(write_zero_error());
  return {};
}

asio::awaitable<std::expected<void, std::error_code>> PipeWriter::write_all(std::string bytes) {
  if (!impl_ || !impl_->stream.is_open()) co_return std::unexpected(std::make_error_code(std::errc::broken_pipe));
  // `bytes` is a by-value parameter and lives in the coroutine frame, so the buffer stays valid
  // while the write is suspended.
  auto [ec, n] = co_await asio::async_write(impl_->stream, asio::buffer(bytes), kPipeTuple);
  throw_if_aborted(ec);
  co_return whole_write_result(bytes.size(), n, ec ? to_std(ec) : std::error_code());
}

void PipeWriter::close() {
  if (!impl_) return;
  boost::system::error_code ignored;
  impl_->stream.close(ignored);
}

bool PipeWriter::is_open() const { return impl_ && impl_->stream.is_open(); }

// ---- LineReader

struct LineReader::State {
  State(PipeReader r, std::size_t max) : reader(std::move(r)), max_line(max) { line.reserve(kBuffer); }
  static constexpr std::size_t kBuffer = 8192;
  PipeReader reader;
  std::size_t max_line;
  std::array<char, kBuffer> buffer{};
  // The unread bytes are buffer[pos, len). What follows a line feed stays here and serves the next
  // call without a read.
  std::size_t pos = 0;
  std::size_t len = 0;
  std::string line;   // the raw bytes of the current line
  std::string fixed;  // the line after UTF-8 repair, when it needed one
  bool done = false;
};

LineReader::LineReader(PipeReader reader, std::size_t max_line)
    : state_(std::make_unique<State>(std::move(reader), max_line)) {}
LineReader::LineReader(LineReader&&) noexcept = default;
LineReader& LineReader::operator=(LineReader&&) noexcept = default;
LineReader::~LineReader() = default;

asio::awaitable<LineReader::Read> LineReader::next() {
  State& s = *state_;
  Read result;
  if (s.done) co_return result;
  s.line.clear();
  bool oversized = false;
  bool any = false;         // a byte of this line was read
  std::uint64_t total = 0;  // bytes of this line, line feed excluded

  auto take = [&](std::string_view chunk) {
    total += chunk.size();
    if (oversized) return;
    // Checked before appending, so the stored line never exceeds the cap. With max_line 4, chunks
    // of 3 and 2 bytes give 3 + 2 > 4: the line is dropped, while `total` reaches 5 and goes on
    // counting. A carriage return before the line feed counts too.
    if (s.line.size() + chunk.size() > s.max_line) {
      oversized = true;
      s.line = std::string();  // give the memory back at once
      return;
    }
    s.line.append(chunk);
  };

  bool had_line_feed = false;
  while (!had_line_feed) {
    if (s.pos < s.len) {
      any = true;
      const char* start = s.buffer.data() + s.pos;
      const std::size_t avail = s.len - s.pos;
      if (const void* lf = std::memchr(start, '\n', avail)) {
        const std::size_t n = static_cast<const char*>(lf) - start;
        take(std::string_view(start, n));
        s.pos += n + 1;
        had_line_feed = true;
        break;
      }
      take(std::string_view(start, avail));
      s.pos = s.len;
    }
    auto got = co_await s.reader.read_some(std::span<char>(s.buffer.data(), s.buffer.size()));
    if (!got) {
      s.done = true;
      s.line.clear();
      result.kind = Kind::failed;
      result.error = got.error();
      co_return result;
    }
    if (*got == 0) {
      s.done = true;
      // `any` decides this rather than s.line, which is also empty when an oversized line was
      // dropped.
      if (!any) co_return result;  // end
      break;  // a last line without a line feed keeps everything, a carriage return included
    }
    s.pos = 0;
    s.len = *got;
  }
  if (oversized) {
    result.kind = Kind::oversized;
    result.length = total;
    s.line = std::string();
    // Dropping the line gave its storage away; this restores the starting capacity for the next
    // one.
    s.line.reserve(State::kBuffer);
    co_return result;
  }
  if (had_line_feed && !s.line.empty() && s.line.back() == '\r') s.line.pop_back();
  result.kind = Kind::line;
  if (is_valid_utf8(s.line)) {
    result.text = s.line;
  } else {
    // `text` is only a view, so the repaired copy has to live in the state, beyond this
    // coroutine's frame.
    s.fixed = to_valid_utf8(s.line);
    result.text = s.fixed;
  }
  co_return result;
}

}  // namespace kavri::support::process
