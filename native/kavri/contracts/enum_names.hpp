// Each closed vocabulary of the contracts is an enum with the list of its names beside it, handed out by
// `enum_names(E)` next to the enum (found by argument-dependent lookup). `to_string` and the readers and
// writers of records take the names from there.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace kavri::contracts {

template <class E, std::size_t N>
constexpr std::string_view enum_name(E value, const std::array<std::string_view, N>& names) {
  return names[static_cast<std::size_t>(value)];
}

template <class E>
  requires std::is_enum_v<E> && requires(E e) { enum_names(e); }
constexpr std::string_view to_string(E value) {
  return enum_name(value, enum_names(value));
}

}  // namespace kavri::contracts
