// The value form of a record described in stored_fields.hpp: an object of its members, each in the value
// form of its type. Only the value-tree writers of this folder include it.
#pragma once

#include <string_view>
#include <type_traits>
#include <vector>

#include "kavri/contracts/encode/put.hpp"
#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/contracts/encode/values.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::contracts::encode_detail {

template <class V>
Json described_value(const V& v);

// Puts each described member into a value-tree object.
struct DescribedSink {
  Json& object;
  template <class V>
  void value(std::string_view key, const V& v) {
    put(object, key, described_value(v));
  }
  void null(std::string_view key) { put(object, key, Json(nullptr)); }
};

template <class T>
Json described_object(const T& record) {
  Json object = Json::object();
  DescribedSink sink{object};
  write_record_fields(record, describe(std::type_identity<T>{}), sink);
  return object;
}

// Ids and texts as strings, enums by name, counts and flags as they are, carried JSON as it is, the records
// with a writer of their own through it, described records as objects, lists element by element.
template <class V>
Json described_value(const V& v) {
  if constexpr (requires { describe(std::type_identity<V>{}); }) {
    return described_object(v);
  } else if constexpr (std::is_same_v<V, ModelSelection>) {
    return server_encode_model_selection_value(v);
  } else if constexpr (std::is_same_v<V, std::vector<ProjectScript>>) {
    return encode_project_scripts_value(v);
  } else if constexpr (std::is_same_v<V, RepositoryIdentity>) {
    return encode_repository_identity_value(v);
  } else if constexpr (std::is_same_v<V, std::vector<ChatAttachment>>) {
    return encode_attachments_value(v);
  } else if constexpr (std::is_same_v<V, JsonValue> || std::is_same_v<V, JsonObjectMap>) {
    return json_of(v);
  } else if constexpr (std::is_same_v<V, bool> || std::is_integral_v<V>) {
    return Json(v);
  } else if constexpr (std::is_enum_v<V>) {
    return str(to_string(v));
  } else if constexpr (requires { str(v); }) {
    return str(v);
  } else {
    Json out = Json::array();
    for (const auto& item : v) out.push_back(described_value(item));
    return out;
  }
}

}  // namespace kavri::contracts::encode_detail
