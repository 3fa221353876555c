/*
 * Lays out compact JSON with indentation, builds small JSON result values, decodes two kinds of
 * parameter and orders threads and processes. The layout works on text alone: a value in memory is
 * first turned into compact text and then goes through the same pass, so both routes share one
 * format. The decoders return an error instead of a partial result, and the orderings end in a
 * tie-break on the id so that equal keys still sort predictably.
 */
#include "kavri/contracts/decode/state_files.hpp"

#include <algorithm>

#include "kavri/contracts/decode/values.hpp"
#include "kavri/support/json.hpp"
#include "kavri/contracts/json/record.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::contracts {
namespace {

void indent(std::string& out, std::size_t level) {
  out += '\n';
  out.append(level * 2, ' ');
}

}  // namespace

void append_pretty_json_text(std::string& out, std::string_view compact) {
  // A quarter more is an estimate for line breaks and indentation; deeper nesting just makes the
  // string grow again.
  out.reserve(out.size() + compact.size() + compact.size() / 4);
  std::size_t level = 0;
  std::size_t i = 0;
  while (i < compact.size()) {
    const char c = compact[i];
    if (c == '"') {
      // A string as written, its escapes included.
      std::size_t end = i + 1;
      while (end < compact.size() && compact[end] != '"') end += compact[end] == '\\' ? 2 : 1;
      // The scan steps over two characters at a backslash, so in `"a\"b"` the middle quote does
      // not end the string. Copying it whole also keeps braces, commas and spaces inside it from
      // being laid out.
      out.append(compact.substr(i, end + 1 - i));
      i = end + 1;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      // The closer is looked for before anything is written, since an empty pair has to stay on
      // one line.
      std::size_t next = i + 1;
      while (next < compact.size() && (compact[next] == ' ' || compact[next] == '\n')) ++next;
      if (next < compact.size() && compact[next] == close) {
        out += c;
        out += close;
        i = next + 1;
        continue;
      }
      out += c;
      // Raised before the break so the contents sit one step deeper; the closer lowers it before
      // its own break. In `{"a":[1]}` the 1 gets four spaces, `]` two and `}` none.
      indent(out, ++level);
    } else if (c == '}' || c == ']') {
      indent(out, --level);
      out += c;
    } else if (c == ',') {
      out += ',';
      indent(out, level);
    } else if (c == ':') {
      out += ": ";
    } else {
      out += c;
    }
    ++i;
  }
}

std::string pretty_json_text(std::string_view compact) {
  std::string out;
  append_pretty_json_text(out, compact);
  return out;
}

void append_pretty_json(std::string& out, const Content& value) { append_pretty_json_text(out, support::to_json_text(value)); }

std::string to_pretty_json(const Content& value) {
  std::string out;
  append_pretty_json(out, value);
  return out;
}

namespace {

constexpr FieldSpec kSearchFields[] = {{"query"}, {"limit", Presence::Defaulted}};
constexpr RecordSpec kSearch{"struct SearchInput", kSearchFields};

// Newest first; a parsed time before an unparsed one; two unparsed are equal.
std::weak_ordering newest_first(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
  // The operands are swapped to put the later time first: with a at 2000 and b at 1000, 1000 <=>
  // 2000 is less, so a comes before b.
  if (a && b) return *b <=> *a;
  if (a) return std::weak_ordering::less;
  if (b) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

}  // namespace

Content encode_dispatch_result_value(std::uint64_t sequence) {
  Content out = Content::object();
  out["sequence"] = sequence;
  return out;
}

Content encode_agent_transcript_entry_value(const AgentTranscriptEntry& entry) {
  Content out = Content::object();
  out["role"] = entry.role;
  out["text"] = entry.text;
  if (entry.kind) out["kind"] = *entry.kind;
  return out;
}

Content encode_agent_transcript_entries_value(const std::vector<AgentTranscriptEntry>& entries) {
  Content out = Content::array();
  for (const auto& e : entries) out.push_back(encode_agent_transcript_entry_value(e));
  return out;
}

Content encode_operation_failure_value(const OperationFailure& failure) {
  Content out = Content::object();
  out["operation"] = failure.operation;
  out["command"] = failure.command;
  out["cwd"] = failure.cwd;
  out["detail"] = failure.detail;
  return out;
}

Content encode_runtime_mode_value(RuntimeMode mode) { return Content(std::string(to_string(mode))); }

Decoded<SearchInput> decode_search_input_content(const Content& params) {
  SearchInput out;
  auto st = decode_record(params, kSearch, [&](std::size_t i, const Content& v) -> DecodeStatus {
    if (i == 0) return assign(out.query, read_text(v));
    return assign(out.limit, read_optional_u64(v));
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

Decoded<std::optional<JsonObjectMap>> decode_optional_object_content(const Content& value) {
  // Tested before the object check, which null would fail. The result is a success holding no map,
  // distinct from an error.
  if (value.is_null()) return std::optional<JsonObjectMap>();
  if (!value.is_object()) return decode_fail(invalid_type(describe_content(value), "a map"));
  return std::optional<JsonObjectMap>(make_json_object_map(value));
}

std::weak_ordering integration_thread_order(const IntegrationThreadKey& a, const IntegrationThreadKey& b) {
  // A later key is consulted only when the earlier one ties, so two threads without a parsed
  // updatedAt are decided by createdAt.
  if (auto c = newest_first(a.updated_at_ms, b.updated_at_ms); c != 0) return c;
  if (auto c = newest_first(a.created_at_ms, b.created_at_ms); c != 0) return c;
  return a.id.compare(b.id) <=> 0;
}

void sort_processes_by_walk(std::vector<std::uint32_t>& pids,
                            const std::unordered_map<std::uint32_t, std::uint64_t>& ordinals) {
  // Without ordinals every process would count as 0, and the order would be by id anyway; this
  // path skips the lookups.
  if (ordinals.empty()) {
    std::sort(pids.begin(), pids.end());
    return;
  }
  auto ordinal = [&](std::uint32_t pid) {
    auto it = ordinals.find(pid);
    // An unrecorded process counts as 0, so with ordinals 10:3 and 20:1 the ids 10, 20, 30 come
    // out as 30, 20, 10.
    return it == ordinals.end() ? std::uint64_t{0} : it->second;
  };
  std::sort(pids.begin(), pids.end(), [&](std::uint32_t a, std::uint32_t b) {
    const auto oa = ordinal(a), ob = ordinal(b);
    return oa != ob ? oa < ob : a < b;
  });
}

}  // namespace kavri::contracts
