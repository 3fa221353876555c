/*
 * Holds a JSON value as text and parses it into a tree only when asked, publishing that tree
 * through an atomic pointer so that concurrent readers share one. The text lies in the value's own
 * string or in a pool block that the value keeps alive; an empty `raw` marks a value that exists
 * only as a tree. `copy_json_value_from_text` takes the pool open on the current thread, if there
 * is one, and otherwise gives the value its own string.
 */
#include "kavri/contracts/orchestration/json_value.hpp"

#include "kavri/contracts/orchestration/json_value_access.hpp"

#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/orchestration/json_text_pool.hpp"

namespace kavri::contracts {

// `raw` must be pointed at this object's own `owned_`; a view copied from the other object would
// dangle once that one is gone.
JsonValue::Impl::Impl(const Impl& other) : owned_(other.owned_), block_(other.block_) {
  // Text stays text in the copy (a text in a block stays there); a value that only exists as a tree is
  // copied as one.
  raw = block_ ? other.raw : std::string_view(owned_);
  if (raw.empty())
    if (const support::Json* t = other.tree.load(std::memory_order_acquire)) tree.store(new support::Json(*t));
}

JsonValue::Impl::~Impl() { delete tree.load(std::memory_order_relaxed); }

const support::Json& JsonValue::Impl::value() const {
  if (const support::Json* t = tree.load(std::memory_order_acquire)) return *t;
  // The text was checked when it was read, so reading it again cannot fail.
  JsonReader reader(raw);
  auto parsed = reader.read_content();
  auto* fresh = new support::Json(parsed ? std::move(*parsed) : support::Json());
  support::Json* expected = nullptr;
  // Two threads may both parse. The first exchange wins; the loser finds the winner's pointer in
  // `expected`, drops its own tree and returns the shared one, so references handed out earlier
  // stay valid.
  if (tree.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
    return *fresh;
  delete fresh;  // another reader published first
  return *expected;
}

JsonValue::JsonValue() noexcept = default;
JsonValue::JsonValue(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
JsonValue::JsonValue(const JsonValue& other)
    : impl_(other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr) {}
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& other) {
  // The copy is made before the old value is released, so a failed allocation leaves this value as
  // it was.
  if (this != &other) impl_ = other.impl_ ? std::make_unique<Impl>(*other.impl_) : nullptr;
  return *this;
}
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;
JsonValue::~JsonValue() = default;

bool JsonValue::is_null() const noexcept { return !impl_ || (impl_->raw.empty() && impl_->value().is_null()); }

bool operator==(const JsonValue& a, const JsonValue& b) {
  // Equal texts need no parsing. Different texts may still be equal values, such as {"a":1} and
  // {"a": 1}, so those go on to the trees.
  if (a.impl() && b.impl() && !a.impl()->raw.empty() && a.impl()->raw == b.impl()->raw) return true;
  return json_of(a) == json_of(b);
}

const support::Json& json_of(const JsonValue& v) noexcept {
  static const support::Json null_value;
  return v.impl() ? v.impl()->value() : null_value;
}

JsonValue make_json_value(support::Json value) {
  if (value.is_null()) return JsonValue();
  return JsonValue(std::make_unique<JsonValue::Impl>(std::move(value)));
}

// The text must already have been checked as JSON, since `value()` relies on that when it parses
// later.
JsonValue make_json_value_from_text(std::string text) {
  return JsonValue(std::make_unique<JsonValue::Impl>(std::move(text)));
}

JsonValue copy_json_value_from_text(std::string_view text) {
  if (JsonTextPool* pool = JsonTextPool::current())
    if (auto [kept, block] = pool->keep(text); block)
      return JsonValue(std::make_unique<JsonValue::Impl>(kept, std::move(block)));
  return make_json_value_from_text(std::string(text));
}

namespace {
thread_local JsonTextPool* open_pool = nullptr;
}  // namespace

// Scopes must close in the reverse order of opening, as each one puts back the pool it found.
JsonTextPool::Open::Open(JsonTextPool& pool) noexcept : previous_(std::exchange(open_pool, &pool)) {}
JsonTextPool::Open::~Open() { open_pool = previous_; }
JsonTextPool* JsonTextPool::current() noexcept { return open_pool; }

namespace {

// A block mapped with its pages in place: filling it takes no fault a page.
std::shared_ptr<char[]> new_block() {
#if defined(__linux__)
  void* mapped = ::mmap(nullptr, JsonTextPool::kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                        -1, 0);
  if (mapped != MAP_FAILED)
    return std::shared_ptr<char[]>(static_cast<char*>(mapped),
                                   [](char* at) { ::munmap(at, JsonTextPool::kBlockSize); });
#endif
  return std::make_shared_for_overwrite<char[]>(JsonTextPool::kBlockSize);
}

}  // namespace

std::pair<std::string_view, std::shared_ptr<const char[]>> JsonTextPool::keep(std::string_view text) {
  // The limit is 262144 / 8 = 32768 bytes: a text of that size is still shared, one byte more is
  // not.
  if (text.size() > kLargestShared) return {};
  // `used_` starts at the block size, so the first text opens a block. With 100 bytes left, a text
  // of 150 starts a new block and the rest stays unused; the old block lives on through its
  // values.
  if (kBlockSize - used_ < text.size()) {
    block_ = new_block();
    used_ = 0;
  }
  char* at = block_.get() + used_;
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return {std::string_view(at, text.size()), block_};
}

std::optional<std::string> top_level_string_member(const JsonValue& v, std::string_view key) {
  const JsonValue::Impl* impl = v.impl();
  if (!impl) return std::nullopt;
  // Uses the tree if there is one; otherwise the text is scanned for this member without building
  // a tree.
  if (impl->raw.empty() || impl->tree.load(std::memory_order_acquire)) {
    const support::Json& tree = impl->value();
    if (!tree.is_object()) return std::nullopt;
    auto found = tree.find(key);
    if (found == tree.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  }
  JsonReader reader(impl->raw);
  auto kind = reader.peek();
  if (!kind || *kind != JsonKind::Object || !reader.begin_object()) return std::nullopt;
  std::optional<std::string> out;
  for (;;) {
    auto next = reader.next_key();
    if (!next || !*next) return out;
    if (**next != key) continue;  // next_key skips the value left unread
    // A repeated key keeps its last value, as in the tree.
    auto member_kind = reader.peek();
    if (!member_kind) return std::nullopt;
    if (*member_kind == JsonKind::String) {
      auto text = reader.read_string();
      if (!text) return std::nullopt;
      out = std::move(*text);
    } else {
      // A later value that is not a string cancels an earlier one: {"k":"a","k":1} gives nothing
      // for "k".
      out.reset();
      if (!reader.skip_value()) return std::nullopt;
    }
  }
}

JsonObjectMap make_json_object_map(const support::Json& object) {
  JsonObjectMap map;
  // Anything but an object gives an empty map.
  if (!object.is_object()) return map;
  for (const auto& [key, value] : object.items()) map.emplace(key, make_json_value(value));
  return map;
}

support::Json json_of(const JsonObjectMap& map) {
  support::Json object = support::Json::object();
  for (const auto& [key, value] : map) object[key] = json_of(value);
  return object;
}

}  // namespace kavri::contracts
