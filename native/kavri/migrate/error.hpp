// The import's error: seven kinds, each with its fixed display text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "kavri/legacy/convert.hpp"
#include "kavri/migrate/state_db.hpp"
#include "kavri/store/store/error.hpp"

namespace kavri::migrate {

// A failed file-system step: the system's error, or a text of its own (an undecodable file).
struct IoError {
  // Gives the display text only while `text` is empty.
  std::error_code code;
  std::string text;
  std::string to_string() const { return text.empty() ? code.message() : text; }
  bool operator==(const IoError&) const = default;
};

template <class T>
using IoResult = std::expected<T, IoError>;

struct NoLegacyInstall {};
struct LegacyServerRunning {
  std::uint32_t pid = 0;
};
struct EventConvertFailed {
  std::int64_t sequence = 0;
  legacy::ConvertError source;
};
struct IoFailed {
  std::filesystem::path path;
  IoError source;
};
struct DecommissionFailed {
  std::string message;
};

// Holds exactly one kind at a time. A bare kind such as IoFailed needs two conversions to become a
// MigrateError (first to Variant), so callers name MigrateError when they build a failed result.
class MigrateError {
 public:
  using Variant = std::variant<NoLegacyInstall, LegacyServerRunning, LegacyDbError, EventConvertFailed,
                               store::StoreError, IoFailed, DecommissionFailed>;
  MigrateError(Variant value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  static MigrateError io(std::filesystem::path path, IoError source) {
    return MigrateError(IoFailed{std::move(path), std::move(source)});
  }
  // The empty text makes the display fall back to the system's message for the code.
  static MigrateError io(std::filesystem::path path, std::error_code code) {
    return io(std::move(path), IoError{code, {}});
  }
  const Variant& value() const { return value_; }
  // Null when another kind is held. The pointer leads into this error and must not outlive it; a T
  // that is not one of the kinds does not compile.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value_);
  }
  std::string to_string() const;

 private:
  Variant value_;
};

template <class T>
using MigrateResult = std::expected<T, MigrateError>;

}  // namespace kavri::migrate
