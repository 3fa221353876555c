/*
 * Turns JSON text into Held trees and turns those trees into message descriptions or JSON values.
 * hold_text opens a legacy reader, hold_value recurses through the value, and the end of the text
 * is checked last. The factories set a kind together with the one field that belongs to it, and
 * equality, describe_content and to_content switch on that kind to pick the field to read.
 * Repeated keys survive in the tree until to_content folds them into one entry.
 */
#include "kavri/legacy/held.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "kavri/contracts/decode/json_values.hpp"
#include "kavri/contracts/json/content.hpp"

namespace kavri::legacy {

using contracts::JsonKind;
using contracts::JsonNumber;
using contracts::Unexpected;

// Like the other factories, it starts from a default Held, so the fields of other kinds keep their
// initial values. The accessors do not check the kind: of_bool(true).unsigned_value() is simply 0,
// so callers look at kind() first.
Held Held::of_bool(bool b) {
  Held h;
  h.kind_ = Kind::Bool;
  h.boolean_ = b;
  return h;
}
Held Held::of_unsigned(std::uint64_t u) {
  Held h;
  h.kind_ = Kind::Unsigned;
  h.unsigned_ = u;
  return h;
}
// The sign is not checked, and of_signed(7) differs from of_unsigned(7) because their kinds
// differ. Callers keep to the reader's rule, where signed means negative.
Held Held::of_signed(std::int64_t i) {
  Held h;
  h.kind_ = Kind::Signed;
  h.signed_ = i;
  return h;
}
Held Held::of_float(double f) {
  Held h;
  h.kind_ = Kind::Float;
  h.float_ = f;
  return h;
}
Held Held::of_text(std::string text) {
  Held h;
  h.kind_ = Kind::Text;
  h.text_ = std::move(text);
  return h;
}
Held Held::sequence(std::vector<Held> elements) {
  Held h;
  h.kind_ = Kind::Sequence;
  h.elements_ = std::move(elements);
  return h;
}
// Members are neither sorted nor merged here; a caller that passes b, a, b gets three members back
// in that order.
Held Held::map(std::vector<HeldMember> members) {
  Held h;
  h.kind_ = Kind::Map;
  h.members_ = std::move(members);
  return h;
}

// Kinds are compared before values, so unsigned 1 and float 1.0 are unequal. Maps compare as
// vectors: the same members in another order are unequal too.
bool operator==(const Held& a, const Held& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Held::Kind::Unit:
      return true;
    case Held::Kind::Bool:
      return a.boolean_ == b.boolean_;
    case Held::Kind::Unsigned:
      return a.unsigned_ == b.unsigned_;
    case Held::Kind::Signed:
      return a.signed_ == b.signed_;
    // Plain double comparison: -0.0 equals 0.0, and a NaN is unequal even to itself.
    case Held::Kind::Float:
      return a.float_ == b.float_;
    case Held::Kind::Text:
      return a.text_ == b.text_;
    case Held::Kind::Sequence:
      return a.elements_ == b.elements_;
    case Held::Kind::Map:
      return a.members_ == b.members_;
  }
  return false;
}

// Peeks at the kind without consuming the value, then reads with the matching call. A failure at
// any depth returns at once and drops the containers built so far. Text after the value is left to
// the caller.
Decoded<Held> hold_value(JsonReader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case JsonKind::Null: {
      // The peek already settled that a null comes next, so this call is there to consume it and
      // only its failure matters.
      auto null = r.read_null_if_present();
      if (!null) return std::unexpected(null.error());
      return Held::unit();
    }
    case JsonKind::Bool: {
      auto b = r.read_bool();
      if (!b) return std::unexpected(b.error());
      return Held::of_bool(*b);
    }
    case JsonKind::Number: {
      auto n = r.read_number();
      if (!n) return std::unexpected(n.error());
      switch (n->kind) {
        case JsonNumber::Kind::Unsigned:
          return Held::of_unsigned(n->u);
        case JsonNumber::Kind::Signed:
          return Held::of_signed(n->i);
        case JsonNumber::Kind::Float:
          // Leaves the inner switch for the float return below. 1e3 arrives here, and so does
          // 18446744073709551616, one more than the unsigned range holds.
          break;
      }
      return Held::of_float(n->f);
    }
    case JsonKind::String: {
      auto s = r.read_string();
      if (!s) return std::unexpected(s.error());
      return Held::of_text(std::move(*s));
    }
    case JsonKind::Array: {
      if (auto st = r.begin_array(); !st) return std::unexpected(st.error());
      std::vector<Held> elements;
      // For [1,2] next_element is asked three times: two elements, then the end. The loop is left
      // only by returning, so control cannot run on into the object case.
      while (true) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return Held::sequence(std::move(elements));
        auto element = hold_value(r);  // depth bounded by the reader's budget
        if (!element) return element;
        elements.push_back(std::move(*element));
      }
    }
    case JsonKind::Object: {
      if (auto st = r.begin_object(); !st) return std::unexpected(st.error());
      std::vector<HeldMember> members;
      while (true) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return Held::map(std::move(members));
        // The member needs a key of its own, copied before the recursive call moves the same
        // reader on through the value and any keys inside it.
        std::string name(**key);
        auto value = hold_value(r);
        if (!value) return value;
        members.push_back({std::move(name), std::move(*value)});
      }
    }
    case JsonKind::End:
      return std::unexpected(r.error_next("EOF while parsing a value"));
    case JsonKind::Invalid:
      break;
  }
  return std::unexpected(r.error_next("expected value"));
}

Decoded<Held> hold_text(std::string_view text) {
  auto r = legacy_reader(text);
  auto held = hold_value(r);
  if (!held) return held;
  // Must follow the read of the value: for "1 2" hold_value succeeds with 1, and this call is what
  // refuses the rest.
  if (auto st = r.finish(); !st) return std::unexpected(st.error());
  return held;
}

Unexpected describe_content(const Held& v) {
  switch (v.kind()) {
    case Held::Kind::Unit:
      return Unexpected::null();
    case Held::Kind::Bool:
      return Unexpected::of_bool(v.boolean());
    case Held::Kind::Unsigned:
      return Unexpected::of_unsigned(v.unsigned_value());
    case Held::Kind::Signed:
      return Unexpected::of_signed(v.signed_value());
    case Held::Kind::Float:
      return Unexpected::of_float(v.float_value());
    case Held::Kind::Text:
      return Unexpected::of_string(v.text());
    case Held::Kind::Sequence:
      return Unexpected::sequence();
    case Held::Kind::Map:
      break;
  }
  return Unexpected::map();
}

namespace {

// Recurses once per nesting level. Trees from hold_value are limited by the reader's budget, but
// trees put together with the factories have no such limit.
contracts::Content to_content(const Held& v) {
  switch (v.kind()) {
    case Held::Kind::Unit:
      return contracts::Content(nullptr);
    case Held::Kind::Bool:
      return contracts::Content(v.boolean());
    case Held::Kind::Unsigned:
      return contracts::Content(v.unsigned_value());
    case Held::Kind::Signed:
      return contracts::Content(v.signed_value());
    case Held::Kind::Float:
      return contracts::Content(v.float_value());
    case Held::Kind::Text:
      return contracts::Content(v.text());
    case Held::Kind::Sequence: {
      // Starting from an explicit array keeps an empty sequence as [] instead of null; object()
      // below does the same for an empty map.
      contracts::Content out = contracts::Content::array();
      for (const auto& e : v.elements()) out.push_back(to_content(e));
      return out;
    }
    case Held::Kind::Map:
      break;
  }
  contracts::Content out = contracts::Content::object();
  for (const auto& m : v.members()) out[m.key] = to_content(m.value);  // a later repeated key wins
  return out;
}

}  // namespace

contracts::JsonValue to_json_value(const Held& v) { return contracts::decode_json_value_content(to_content(v)); }

}  // namespace kavri::legacy
