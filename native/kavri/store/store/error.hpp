// The event store's error value. Its display texts are fixed: callers and logs show them as they
// are. A failure to decode one stored row also carries where that row is, so that a log that will
// not load can be repaired by hand.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "kavri/store/sqlite/database.hpp"
#include "kavri/support/error.hpp"

namespace kavri::store {

struct StoreSqlite {
  std::string message;
  bool operator==(const StoreSqlite&) const = default;
};
struct StoreJson {
  std::string message;
  bool operator==(const StoreJson&) const = default;
};
struct StoreSchemaTooNew {
  std::int64_t found = 0;
  std::int64_t supported = 0;
  bool operator==(const StoreSchemaTooNew&) const = default;
};
struct StoreLegacyDatabase {
  bool operator==(const StoreLegacyDatabase&) const = default;
};
struct StoreDecode {
  std::string event_id;
  std::string detail;
  bool operator==(const StoreDecode&) const = default;
};

// The stored row a decoding failure belongs to.
struct StoredRowLocation {
  std::string event_id;
  std::int64_t sequence = 0;
  bool operator==(const StoredRowLocation&) const = default;
};

class StoreError {
 public:
  using Variant = std::variant<StoreSqlite, StoreJson, StoreSchemaTooNew, StoreLegacyDatabase, StoreDecode>;

  StoreError(Variant value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  StoreError(const sqlite::SqliteError& e) : value_(StoreSqlite{e.message}) {}  // NOLINT

  static StoreError sqlite(std::string message) { return StoreError(StoreSqlite{std::move(message)}); }
  static StoreError json(std::string message) { return StoreError(StoreJson{std::move(message)}); }
  static StoreError decode(std::string event_id, std::string detail) {
    return StoreError(StoreDecode{std::move(event_id), std::move(detail)});
  }

  const Variant& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  const std::optional<StoredRowLocation>& location() const { return location_; }
  StoreError& locate(StoredRowLocation where) {
    location_ = std::move(where);
    return *this;
  }

  bool operator==(const StoreError&) const = default;

 private:
  Variant value_;
  std::optional<StoredRowLocation> location_;
};

template <class T>
using StoreResult = std::expected<T, StoreError>;

// "sqlite: …", "json: …", "store schema {} is newer than this build supports ({})", the legacy
// database message, "event {} decode: {}". Never fails.
std::string store_error_display(const StoreError& error);

// The error for callers that chain context: the display text, and for a row that would not decode
// the phrase "stored event {id} at sequence {n}" around it.
support::Error to_error(const StoreError& error);

}  // namespace kavri::store
