/*
 * Turns loosely typed session output into small, predictable values. A server status entry is
 * rebuilt field by field into a new object, so unknown members drop out, and its tools go through
 * the tool mapper. Text members pass through one trimming helper that treats missing, non-text and
 * blank values alike.
 */
#include "kavri/provider/session_diagnostics.hpp"

#include <array>
#include <string>

#include "kavri/support/unicode.hpp"

namespace kavri::provider {

namespace {

using support::Json;

// The member's text trimmed of Unicode white space, when it is text and not blank.
std::optional<std::string> trimmed_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  // The view points into the Json's own string, so the result is copied out before returning.
  std::string_view trimmed = support::trim_unicode_white_space(it->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

bool looks_like_crash(std::string_view line) {
  std::string lower(line);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::array<std::string_view, 8> kMarks = {"error",         "fatal",     "panic",     "heap",
                                                             "out of memory", "unhandled", "exception", "killed"};
  // Plain substring search, so a path such as "/home/u/heapdump/x" counts through "heap", and
  // "panicked" through "panic".
  for (auto mark : kMarks)
    if (lower.find(mark) != std::string::npos) return true;
  return false;
}

std::vector<Json> map_mcp_tool_entry(const Json& tools) {
  std::vector<Json> out;
  if (!tools.is_array()) return out;
  for (const auto& tool : tools) {
    auto name = trimmed_member(tool, "name");
    if (!name) continue;
    Json entry = Json::object();
    entry["name"] = *name;
    if (auto description = trimmed_member(tool, "description")) entry["description"] = *description;
    // A tool that yielded a name must be an object, so find can be called on it here.
    if (auto annotations = tool.find("annotations"); annotations != tool.end() && annotations->is_object()) {
      if (auto read_only = annotations->find("readOnly"); read_only != annotations->end() && read_only->is_boolean())
        entry["readOnly"] = read_only->get<bool>();
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::optional<Json> normalize_mcp_server_status(const Json& entry) {
  auto name = trimmed_member(entry, "name");
  if (!name) return std::nullopt;
  Json out = Json::object();
  out["name"] = *name;
  // Matching is exact after trimming: " failed " gives "failed", while "Connected" matches nothing
  // and stays "pending".
  std::string status = "pending";
  if (auto given = trimmed_member(entry, "status")) {
    for (std::string_view known : {"connected", "failed", "needs-auth", "pending", "disabled"})
      if (*given == known) status = *given;
  }
  out["status"] = status;
  if (auto error = trimmed_member(entry, "error")) out["error"] = *error;
  if (auto info = entry.find("serverInfo"); info != entry.end() && info->is_object()) {
    if (auto version = trimmed_member(*info, "version")) out["version"] = *version;
  }
  if (auto scope = trimmed_member(entry, "scope")) out["scope"] = *scope;
  if (auto tools = entry.find("tools"); tools != entry.end()) {
    auto mapped = map_mcp_tool_entry(*tools);
    // An empty tool list leaves the member out, so readers must not expect "tools" to be present.
    if (!mapped.empty()) out["tools"] = Json(std::move(mapped));
  }
  return out;
}

}  // namespace kavri::provider
