// A member that is absent, null or set: an update leaves the target unchanged when absent, clears it when
// null and replaces it when set. Kept apart from the JSON helpers so record headers stay light.
#pragma once

#include <cassert>
#include <optional>
#include <utility>

namespace kavri::support {

template <class T>
class Tristate {
 public:
  enum class State : unsigned char { absent, null, set };

  Tristate() = default;  // absent
  Tristate(T value) : state_(State::set), value_(std::move(value)) {}  // NOLINT: a set value converts
  static Tristate absent() { return Tristate(); }
  static Tristate null() {
    Tristate t;
    t.state_ = State::null;
    return t;
  }
  // nullopt is null, a value is set.
  static Tristate from_optional(std::optional<T> value) { return value ? Tristate(std::move(*value)) : null(); }

  State state() const { return state_; }
  bool is_absent() const { return state_ == State::absent; }
  bool is_null() const { return state_ == State::null; }
  bool is_set() const { return state_ == State::set; }
  const T& value() const {
    assert(is_set());
    return *value_;
  }
  T& value() {
    assert(is_set());
    return *value_;
  }

  // Applies this update to `target`.
  void apply_to(std::optional<T>& target) const {
    if (state_ == State::null) target.reset();
    if (state_ == State::set) target = *value_;
  }
  // The value an update gives `current`.
  std::optional<T> applied(std::optional<T> current) const {
    apply_to(current);
    return current;
  }

  friend bool operator==(const Tristate&, const Tristate&) = default;

 private:
  State state_ = State::absent;
  std::optional<T> value_;
};

}  // namespace kavri::support
