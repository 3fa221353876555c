// The parent's ends of a child's standard streams, read and written from coroutines.
//
// Each object is used by one task at a time (a writer shared by several tasks needs the caller's lock).
// A stopped task leaves a read or write with operation_aborted (thrown, as everywhere in the runtime);
// every other failure comes back as the system's error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "kavri/support/async/awaitable_fwd.hpp"

namespace kavri::support::process {

class PipeReader {
 public:
  PipeReader();
  PipeReader(PipeReader&&) noexcept;
  PipeReader& operator=(PipeReader&&) noexcept;
  ~PipeReader();

  // Up to `out.size()` bytes; 0 at the end of the stream.
  support::async::Awaitable<std::expected<std::size_t, std::error_code>> read_some(std::span<char> out);
  void close();

  struct Impl;
  explicit PipeReader(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// The error of a write that the pipe took no more bytes of without reporting an error; its text is
// "write zero".
std::error_code write_zero_error();
// A write of `wanted` bytes that ended with `written` of them and `error`: the error, "write zero" when it
// stopped short without one, else success.
std::expected<void, std::error_code> whole_write_result(std::size_t wanted, std::size_t written, std::error_code error);

class PipeWriter {
 public:
  PipeWriter();
  PipeWriter(PipeWriter&&) noexcept;
  PipeWriter& operator=(PipeWriter&&) noexcept;
  ~PipeWriter();  // closes the stream

  // Writes every byte of `bytes` (a closed reading end gives EPIPE, never SIGPIPE).
  support::async::Awaitable<std::expected<void, std::error_code>> write_all(std::string bytes);
  // Closes the stream: the child reads the end of its input.
  void close();
  bool is_open() const;

  struct Impl;
  explicit PipeWriter(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Splits a stream into lines: the line feed is removed and then one carriage return before it; text after the
// last line feed is still a line. Invalid UTF-8 is replaced with U+FFFD. A line longer than the cap is read
// through and dropped (reported as `oversized`), and reading goes on with the next line.
class LineReader {
 public:
  static constexpr std::size_t kDefaultMaxLine = 64u * 1024 * 1024;

  explicit LineReader(PipeReader reader, std::size_t max_line = kDefaultMaxLine);
  LineReader(LineReader&&) noexcept;
  LineReader& operator=(LineReader&&) noexcept;
  ~LineReader();

  enum class Kind : std::uint8_t { line, oversized, end, failed };
  struct Read {
    Kind kind = Kind::end;
    std::string_view text;    // `line`: valid until the next call
    std::uint64_t length = 0;  // `oversized`: the bytes dropped
    std::error_code error;     // `failed`: the bytes of the unfinished line are dropped
  };
  // The next line; after `end` or `failed` every call gives `end`.
  support::async::Awaitable<Read> next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The text with every maximal invalid UTF-8 subsequence replaced by U+FFFD (overlong forms, surrogates and
// values above U+10FFFF are invalid).
std::string to_valid_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace kavri::support::process
