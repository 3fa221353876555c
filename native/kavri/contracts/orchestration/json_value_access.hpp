// Reading and building the JSON held by a `JsonValue`, as a byte-ordered `support::Json`. Include only where
// the JSON itself is needed: this header pulls in nlohmann.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kavri/contracts/orchestration/json_value.hpp"
#include "kavri/support/json.hpp"

namespace kavri::contracts {

// Held either as a tree or as the checked JSON text it was read from. Replaying a log reads many more
// payloads than anything ever looks into, so text read from JSON stays text until first asked for; the
// tree is then built once and published atomically, as const readers on several threads may ask at once.
// The text has a buffer of its own, or lies in a block it shares with other texts (JsonTextPool).
struct JsonValue::Impl {
  std::string_view raw;                               // the value's text when read from JSON; else empty
  mutable std::atomic<support::Json*> tree{nullptr};  // owned

  Impl() = default;
  explicit Impl(support::Json value) : tree(new support::Json(std::move(value))) {}
  explicit Impl(std::string text) : owned_(std::move(text)) { raw = owned_; }
  Impl(std::string_view text, std::shared_ptr<const char[]> block) : raw(text), block_(std::move(block)) {}
  Impl(const Impl& other);
  Impl& operator=(const Impl&) = delete;
  ~Impl();

  const support::Json& value() const;

 private:
  std::string owned_;                    // raw's buffer, when it has one of its own
  std::shared_ptr<const char[]> block_;  // else the block raw lies in
};

// The held value; JSON null for an empty holder.
const support::Json& json_of(const JsonValue& v) noexcept;

// Wraps checked JSON text of one value that is not null (the reader's raw form of a value).
JsonValue make_json_value_from_text(std::string text);
// The same for a text that is copied: into the block of this thread's JsonTextPool when one is open.
JsonValue copy_json_value_from_text(std::string_view text);

// A top-level member of an object value when it is a string; nothing for other values or members. Answers
// from the text when the tree was never built, without building it.
std::optional<std::string> top_level_string_member(const JsonValue& v, std::string_view key);

// Wraps a value; null is held without an allocation.
JsonValue make_json_value(support::Json value);

// An object map from a JSON object (other values give an empty map), and back.
JsonObjectMap make_json_object_map(const support::Json& object);
support::Json json_of(const JsonObjectMap& map);

}  // namespace kavri::contracts
