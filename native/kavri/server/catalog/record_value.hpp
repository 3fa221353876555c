// The value form of the catalog's own records, written from their one description (`describe`, see
// contracts/json/record_fields.hpp): an object of the described members; texts, numbers and flags as they
// are, lists element by element, described records as objects.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kavri/contracts/json/record_fields.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::catalog {

template <class V>
support::Json record_value(const V& v);

struct RecordValueSink {
  support::Json& object;
  template <class V>
  void value(std::string_view key, const V& v) {
    object[std::string(key)] = record_value(v);
  }
  void null(std::string_view key) { object[std::string(key)] = nullptr; }
};

template <class V>
support::Json record_value(const V& v) {
  if constexpr (requires { describe(std::type_identity<V>{}); }) {
    support::Json object = support::Json::object();
    RecordValueSink sink{object};
    contracts::write_record_fields(v, describe(std::type_identity<V>{}), sink);
    return object;
  } else if constexpr (requires { v.begin(); } && !std::is_convertible_v<V, std::string_view>) {
    support::Json out = support::Json::array();
    for (const auto& item : v) out.push_back(record_value(item));
    return out;
  } else {
    return support::Json(v);
  }
}

}  // namespace kavri::server::catalog
