// An opaque, owned JSON value for records that carry free-form JSON (activity payloads, extra event
// metadata, user-input answers). The record headers stay free of nlohmann; code that reads or builds the
// value includes "kavri/contracts/orchestration/json_value_access.hpp", which exposes it as a
// byte-ordered `support::Json`.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace kavri::contracts {

class JsonValue {
 public:
  struct Impl;

  JsonValue() noexcept;  // JSON null
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  bool is_null() const noexcept;
  friend bool operator==(const JsonValue& a, const JsonValue& b);

  // Held behind a pointer; null stands for JSON null without an allocation.
  const Impl* impl() const noexcept { return impl_.get(); }
  Impl* impl() noexcept { return impl_.get(); }
  explicit JsonValue(std::unique_ptr<Impl> impl) noexcept;

 private:
  std::unique_ptr<Impl> impl_;
};

// A JSON object whose members are ordered by key bytes: extra event metadata, user-input answers.
using JsonObjectMap = std::map<std::string, JsonValue>;

}  // namespace kavri::contracts
