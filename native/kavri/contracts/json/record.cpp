// The record walkers of record.hpp, compiled once for every record type.
#include "kavri/contracts/json/record.hpp"

namespace kavri::contracts {

// Peeking picks the form without consuming anything, so begin_object, begin_array or the error
// still sees the whole value. On success, `field` must have consumed exactly one value from `r`,
// or the next key or element is read from the wrong place.
DecodeStatus decode_record_with(JsonReader& r, const RecordSpec& spec, FieldCallback<JsonReader> field) {
  const std::size_t n = spec.fields.size();
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == JsonKind::Object) {
    if (auto st = r.begin_object(); !st) return st;
    // Bit i stands for spec.fields[i], so a table can hold at most 64 fields. With threadId and
    // planId both required, reading only planId leaves 0b10, and threadId is reported missing.
    std::uint64_t seen = 0;
    while (true) {
      auto key = r.next_key();
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      const std::size_t i = match_record_field(spec, **key);
      if (i == n) {
        if (auto st = r.skip_value(); !st) return st;
        continue;
      }
      if (seen & (std::uint64_t{1} << i))
        return std::unexpected(r.locate_after(DecodeError(duplicate_field(spec.fields[i].key)), '}'));
      seen |= std::uint64_t{1} << i;
      if (auto st = field(i, r); !st) return std::unexpected(r.locate_after(std::move(st).error(), '}'));
    }
    bool any = false;
    auto missing = record_detail::missing_after_object(spec, seen, any);
    if (any) return std::unexpected(r.locate(std::move(missing)));
    return {};
  }
  if (*kind == JsonKind::Array) {
    if (auto st = r.begin_array(); !st) return st;
    for (std::size_t i = 0; i < n; ++i) {
      auto more = r.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        // If field 1 is defaulted and field 2 is not, a one-element array stops at i = 1 and
        // reports length 2.
        const std::size_t j = record_detail::first_needed(spec, i);
        if (j == n) return {};
        return std::unexpected(r.locate(DecodeError(invalid_length(j, struct_with_elements(spec.expecting, n)))));
      }
      if (auto st = field(i, r); !st) return std::unexpected(r.locate_after(std::move(st).error(), ']'));
    }
    // Reached only after n elements were read; a shorter array has already returned above.
    return r.end_array_exact();
  }
  if (*kind == JsonKind::End) return std::unexpected(r.error_next("EOF while parsing a value"));
  return std::unexpected(r.invalid_type_here(spec.expecting));
}

// Errors from this path carry no reader position.
DecodeStatus decode_record_with(const Content& v, const RecordSpec& spec, FieldCallback<const Content> field) {
  return decode_held_record(v, spec, field);
}

}  // namespace kavri::contracts
