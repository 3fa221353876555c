/*
 * Turns the JSON of one tool call into a short English phrase, in the present tense while the tool
 * runs and as a summary with kind, path and counts once it has finished. `describe_running_tool`
 * and `summarize_completed_item` are the entry points for a whole payload: a string `toolName`
 * selects the tables keyed by tool name, otherwise a string `itemType` selects the codex ones.
 * Fields are read through `json_member` and `json_str_field`, which turn anything missing or of
 * the wrong type into null or nothing, so malformed input ends in a generic phrase and not in an
 * exception. Free text is clipped before it enters a phrase, while paths go in whole.
 */
#include "kavri/server/integration/summary.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "kavri/support/unicode.hpp"

namespace kavri::server::integration {
namespace {
namespace summary_detail {

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Only `value` is clipped. The words around it, such as a closing quote, are added afterwards and
// survive however long the value is.
std::string with_clipped(std::string_view before, std::string_view value, std::string_view after = {}) {
  std::string out(before);
  out += clip_summary_text(value);
  out += after;
  return out;
}

// For values that must stay whole, such as paths, or that were clipped earlier, such as
// recipients.
std::string with_verbatim(std::string_view before, std::string value) {
  std::string out(before);
  out += value;
  return out;
}

// Calls `build` only when there is a value, so the formatters need no empty case. This overload
// serves views into the JSON; the next one moves an owned string, such as a relativized path, into
// the formatter.
template <class Build>
std::optional<std::string> map_phrase(std::optional<std::string_view> value, Build build) {
  if (!value) return std::nullopt;
  return build(*value);
}
template <class Build>
std::optional<std::string> map_phrase(std::optional<std::string> value, Build build) {
  if (!value) return std::nullopt;
  return build(std::move(*value));
}

// The server and tool of an "mcp__server__tool" name, when both are present.
std::optional<std::pair<std::string_view, std::string_view>> mcp_parts(std::string_view name) {
  // "mcp__files__read__all" gives "files" and "read__all": only the first separator after the
  // prefix splits, so a tool name may contain more of them. With "mcp____read" the server part is
  // empty and nothing is returned.
  if (!name.starts_with("mcp__")) return std::nullopt;
  const std::string_view rest = name.substr(5);
  const std::size_t sep = rest.find("__");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view server = rest.substr(0, sep);
  const std::string_view tool = rest.substr(sep + 2);
  if (server.empty() || tool.empty()) return std::nullopt;
  return std::pair{server, tool};
}

// "mcp__files__read" with the verb "Using" becomes "Using files read". A name that does not split
// is shown as it stands.
std::string mcp_phrase(std::string_view verb, std::string_view name) {
  if (const auto parts = mcp_parts(name))
    return std::string(verb) + " " + std::string(parts->first) + " " + std::string(parts->second);
  return std::string(verb) + " " + std::string(name);
}

// An empty `finished` marks tools whose summary `summarize_tool_call` builds from their input in a
// branch ahead of the table lookup. If such a branch is removed, the table needs words here, or
// the summary text comes out empty.
struct FixedPhrase {
  std::string_view tool;
  std::string_view running;
  std::string_view finished;
  std::string_view kind;
};

// Tools described by fixed words only.
constexpr std::array kFixedPhrases{
    FixedPhrase{"TodoWrite", "Updating the todo list", {}, "todo"},
    FixedPhrase{"TaskCreate", "Updating the todo list", {}, "todo"},
    FixedPhrase{"TaskUpdate", "Updating the todo list", {}, "todo"},
    FixedPhrase{"TaskGet", "Updating the todo list", "Checked the task list", "todo"},
    FixedPhrase{"TaskList", "Updating the todo list", "Checked the task list", "todo"},
    FixedPhrase{"KillBash", "Stopping a background task", "Stopped a background task", "other"},
    FixedPhrase{"KillShell", "Stopping a background task", "Stopped a background task", "other"},
    FixedPhrase{"TaskStop", "Stopping a background task", "Stopped a background task", "other"},
    FixedPhrase{"BashOutput", "Checking a background task", "Checked a background task", "other"},
    FixedPhrase{"TaskOutput", "Checking a background task", "Checked a background task", "other"},
    FixedPhrase{"ToolSearch", "Looking up tools", "Looked up tools", "other"},
    FixedPhrase{"EnterPlanMode", "Planning", "Started planning", "other"},
    FixedPhrase{"ExitPlanMode", "Proposing a plan", "Proposed a plan", "other"},
    FixedPhrase{"AskUserQuestion", "Asking a question", "Asked a question", "other"},
    FixedPhrase{"ListMcpResourcesTool", "Reading MCP resources", "Listed MCP resources", "mcp"},
    FixedPhrase{"ReadMcpResourceTool", "Reading MCP resources", {}, "mcp"},
};

// The match is exact and case-sensitive. The pointer refers to the constant table, so it stays
// valid for the whole run; null means that the tool has no fixed words.
const FixedPhrase* fixed_phrase(std::string_view tool) {
  const auto it = std::ranges::find(kFixedPhrases, tool, &FixedPhrase::tool);
  return it == kFixedPhrases.end() ? nullptr : &*it;
}

// The description wins over the agent type, so an agent started with both is named by what it was
// asked to do.
std::optional<std::string_view> agent_label(const Json& input) {
  return get_subagent_type(json_str_field(input, "description"), input);
}

std::optional<std::string_view> monitor_label(const Json& input) {
  return get_command_field(json_str_field(input, "description"), input);
}

// Picks the first branch whose name matches. Where the argument it needs is missing, blank or not
// a string, `map_phrase` passes the gap on and `take_or_copy_text` puts in the fixed words: Bash
// with the command "ls" gives "Running ls", without one "Running a command".
std::string describe_claude_tool(std::string_view name, const Json& input, Roots roots, const AgentNameLookup& agents) {
  if (name == "Bash")
    return take_or_copy_text(map_phrase(json_str_field(input, "command"), format_running_phrase), "Running a command");
  if (name == "Read")
    return take_or_copy_text(map_phrase(relative_path_arg(input, "file_path", roots), format_reading_phrase), "Reading a file");
  if (name == "Write")
    return take_or_copy_text(map_phrase(relative_path_arg(input, "file_path", roots), format_writing_phrase), "Writing a file");
  if (name == "Edit" || name == "MultiEdit")
    return take_or_copy_text(map_phrase(relative_path_arg(input, "file_path", roots), format_editing_phrase), "Editing a file");
  if (name == "NotebookEdit")
    return take_or_copy_text(map_phrase(relative_path_arg(input, "notebook_path", roots), format_editing_phrase),
                             "Editing a notebook");
  if (name == "LS")
    return take_or_copy_text(map_phrase(relative_path_arg(input, "path", roots), format_listing_phrase), "Listing a folder");
  if (name == "Grep")
    return take_or_copy_text(map_phrase(json_str_field(input, "pattern"), format_searching_phrase), "Searching");
  if (name == "Glob")
    return take_or_copy_text(map_phrase(json_str_field(input, "pattern"), format_file_search_phrase), "Searching for files");
  if (name == "WebFetch")
    return take_or_copy_text(map_phrase(json_str_field(input, "url"), format_fetching_phrase), "Fetching a web page");
  if (name == "WebSearch")
    return take_or_copy_text(map_phrase(json_str_field(input, "query"), format_web_search_phrase), "Searching the web");
  if (name == "Task" || name == "Agent")
    return take_or_copy_text(map_phrase(agent_label(input), format_running_agent_phrase), "Running an agent");
  if (name == "Skill") return take_or_copy_text(map_phrase(json_str_field(input, "skill"), format_skill_phrase), "Using a skill");
  if (name == "Monitor") return take_or_copy_text(map_phrase(monitor_label(input), format_watching_phrase), "Starting a monitor");
  if (name == "SendMessage")
    return take_or_copy_text(map_phrase(describe_recipient(input, agents), format_messaging_phrase), "Messaging an agent");
  // Reached only by names without a branch above. The fixed words come first, then the mcp prefix,
  // and last any other name, clipped because nothing limits its length.
  if (const FixedPhrase* fixed = fixed_phrase(name)) return std::string(fixed->running);
  if (name.starts_with("mcp__")) return mcp_phrase("Using", name);
  return with_clipped("Using ", name);
}

std::optional<std::string> codex_command(const Json& item) {
  const auto command = json_str_field(item, "command");
  if (!command) return std::nullopt;
  // The wrapper is removed before the blank test because a command can be a shell call with
  // nothing inside. Such a command counts as absent and gets the generic phrase.
  std::string inner = strip_shell_wrapper(*command);
  if (support::is_blank(inner)) return std::nullopt;
  return inner;
}

// Both parts must be present; with only one of them the callers fall back to "an MCP tool" and do
// not show half a name.
std::optional<std::string> codex_mcp_tool(const Json& item) {
  const auto server = json_str_field(item, "server");
  const auto tool = json_str_field(item, "tool");
  if (!server || !tool) return std::nullopt;
  return std::string(*server) + " " + std::string(*tool);
}

// Shorter than the finished form on purpose of the phrase: file changes and web searches are named
// without their paths or query, which only `summarize_codex_item` reads.
std::string describe_codex_item(std::string_view type, const Json& item) {
  if (type == "command_execution")
    return take_or_copy_text(map_phrase(codex_command(item), [](std::string c) { return format_running_phrase(c); }),
                             "Running a command");
  if (type == "file_change") return "Editing files";
  if (type == "mcp_tool_call") {
    if (auto tool = codex_mcp_tool(item)) return "Using " + *tool;
    return "Using an MCP tool";
  }
  if (type == "web_search") return "Searching the web";
  if (type == "image_view") return "Viewing an image";
  if (type == "collab_agent_tool_call") return "Coordinating agents";
  return "Using a tool";
}

// Takes the text and kind first because each summary has them, and puts them into the order in
// which `ToolSummary` declares its members. Keep the two in step when that struct changes.
ToolSummary summary_of(std::string text, std::string_view kind, std::optional<std::string> path = std::nullopt,
                       std::optional<ToolCounts> counts = std::nullopt) {
  return ToolSummary{std::move(counts), std::move(text), std::move(path), std::string(kind)};
}

ToolSummary summarize_codex_item(std::string_view type, const Json& item, Roots roots) {
  if (type == "command_execution") {
    if (auto command = codex_command(item)) return summary_of(with_clipped("Ran a command: ", *command), "command");
    return summary_of("Ran a command", "command");
  }
  if (type == "file_change") {
    // Only changes with a usable path are collected, and the count in the text is the count of
    // those: three changes of which one lacks a path give "Edited 2 files".
    std::vector<std::string> paths;
    const Json& changes = json_member(item, "changes");
    if (changes.is_array())
      for (const Json& change : changes)
        if (const auto path = json_str_field(change, "path")) paths.push_back(relativize_path(*path, roots));
    if (paths.empty()) return summary_of("Edited files", "edit");
    // A single file is named and also returned as the path. With several, the path stays empty
    // because no one file stands for the edit.
    if (paths.size() == 1) return summary_of("Edited " + paths.front(), "edit", paths.front());
    return summary_of("Edited " + std::to_string(paths.size()) + " files", "edit");
  }
  if (type == "mcp_tool_call") {
    if (auto tool = codex_mcp_tool(item)) return summary_of("Used " + *tool, "mcp");
    return summary_of("Used an MCP tool", "mcp");
  }
  if (type == "web_search") {
    if (const auto query = json_str_field(item, "query"))
      return summary_of(with_clipped("Searched the web for \"", *query, "\""), "web");
    return summary_of("Searched the web", "web");
  }
  if (type == "image_view") {
    auto path = relative_path_arg(item, "path", roots);
    // The path is copied into the result and not moved, since the text is built from it in the
    // same call and the order in which arguments are evaluated is not fixed.
    return summary_of("Viewed " + (path ? *path : make_image_noun()), "read", path);
  }
  if (type == "collab_agent_tool_call") return summary_of("Coordinated agents", "agent");
  return summary_of("Used a tool", "other");
}

// Recognizes a line number at the start of a line: optional white space, ASCII digits, then a tab
// or a right arrow. A line "  12", tab, "int x;" counts; "12: int x;" and a line without digits do
// not.
bool starts_numbered_line(std::string_view line) {
  std::string_view rest = line;
  while (!rest.empty()) {
    // White space can take several bytes in UTF-8, so the helper's length is removed and not a
    // single byte. A length of 0 means that the text proper begins here.
    const std::size_t len = support::unicode_white_space_at(rest, 0);
    if (len == 0) break;
    rest.remove_prefix(len);
  }
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return false;
  rest.remove_prefix(digits);
  return rest.starts_with('\t') || rest.starts_with("\u2192");
}

// Answers how many lines a read returned, or nothing when that can't be told, in which case the
// summary leaves the count out.
std::optional<std::uint64_t> read_line_count(std::string_view output, const Json& input) {
  if (support::is_blank(output)) return std::nullopt;
  // A short output is counted by its numbered lines, so notes without a number do not add to the
  // result, and an output with no numbered line gives no count. From 4000 characters on, the
  // `limit` the call asked for is used: a long output with a limit of 200 reports 200, and without
  // a valid limit there is no count.
  if (count_scalar_values(output) < 4000) {
    const auto lines = split_text_lines(output);
    const auto numbered = static_cast<std::uint64_t>(std::ranges::count_if(lines, starts_numbered_line));
    if (numbered == 0) return std::nullopt;
    return numbered;
  }
  return json_non_negative_integer(json_member(input, "limit"));
}

// Only 1 takes the singular: "Read 1 line of a.txt", but "Wrote 0 lines to a.txt".
std::string lines_phrase(std::string_view verb, std::uint64_t n, std::string_view preposition, std::string_view target) {
  return std::string(verb) + " " + std::to_string(n) + (n == 1 ? " line " : " lines ") + std::string(preposition) + " " +
         std::string(target);
}

// A missing or non-string side counts as empty text. Each conditional yields a temporary string
// that lives until the call has returned, so nothing that refers to these arguments may be kept.
LineChanges edit_line_changes(const Json& edit) {
  const Json& old_text = json_member(edit, "old_string");
  const Json& new_text = json_member(edit, "new_string");
  return count_line_changes(old_text.is_string() ? old_text.get_ref<const std::string&>() : "",
                            new_text.is_string() ? new_text.get_ref<const std::string&>() : "");
}

// With the task id 3 and the status "in_progress" the text is "Marked task #3 in progress".
// Without a status it is "Updated task #3", and without an id the status is not mentioned either.
ToolSummary summarize_task_update(const Json& input) {
  const Json& id_value = json_member(input, "taskId");
  // The id may be a number or a string, hence the general conversion. Null is caught first so that
  // a missing id becomes empty and not the text of a JSON null.
  const std::string id = id_value.is_null() ? std::string() : stringify_json_value(id_value);
  if (id.empty()) return summary_of("Updated a task", "todo");
  if (const auto status = json_str_field(input, "status")) {
    std::string words(*status);
    std::ranges::replace(words, '_', ' ');
    return summary_of("Marked task #" + id + " " + words, "todo");
  }
  return summary_of("Updated task #" + id, "todo");
}

}  // namespace summary_detail
}  // namespace

using namespace summary_detail;

// Returns a reference into `object`, or to one shared null when the key is missing or `object` is
// not an object. This lets lookups be chained without checks, but the result must not outlive
// `object`, so don't pass a temporary and keep the reference.
const Json& json_member(const Json& object, std::string_view key) {
  static const Json null_value;
  if (!object.is_object()) return null_value;
  const auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

// The unsigned test comes first so that values above the signed 64-bit range are read whole.
// Negative numbers, fractions such as 1.5, strings and null all give nothing.
std::optional<std::uint64_t> json_non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

// `path` and `counts` are written even when absent, as null, so the object has the same four keys
// for each summary. Inside `counts` a key appears only when its value is set: a write has just
// `lines`, an edit `added` and `removed`. A set zero is still written.
Json tool_summary_json(const ToolSummary& summary) {
  Json out = Json::object();
  out["kind"] = summary.kind;
  out["text"] = summary.text;
  out["path"] = summary.path ? Json(*summary.path) : Json(nullptr);
  if (summary.counts) {
    Json counts = Json::object();
    if (summary.counts->lines) counts["lines"] = *summary.counts->lines;
    if (summary.counts->added) counts["added"] = *summary.counts->added;
    if (summary.counts->removed) counts["removed"] = *summary.counts->removed;
    out["counts"] = std::move(counts);
  } else {
    out["counts"] = nullptr;
  }
  return out;
}

std::string describe_running_tool(const Json& payload, Roots roots, const AgentNameLookup& agents) {
  const Json& data = json_member(payload, "data");
  // The tool name is tried first, so a payload with both a tool name and an item type is treated
  // as a named tool. The name sits inside `data`, the item type on the payload itself.
  if (const Json& name = json_member(data, "toolName"); name.is_string())
    return describe_claude_tool(name.get_ref<const std::string&>(), json_member(data, "input"), roots, agents);
  if (const Json& type = json_member(payload, "itemType"); type.is_string())
    return describe_codex_item(type.get_ref<const std::string&>(), json_member(data, "item"));
  return "Using a tool";
}

ToolSummary summarize_completed_item(const Json& payload, Roots roots, const AgentNameLookup& agents) {
  const Json& output = json_member(payload, "output");
  // The view points into the payload and copies nothing. Output that is missing or not a string
  // becomes empty, which makes a read report no line count.
  const std::string_view text = output.is_string() ? std::string_view(output.get_ref<const std::string&>()) : std::string_view();
  const Json& data = json_member(payload, "data");
  if (const Json& name = json_member(data, "toolName"); name.is_string())
    return summarize_tool_call(name.get_ref<const std::string&>(), json_member(data, "input"), text, roots, agents);
  if (const Json& type = json_member(payload, "itemType"); type.is_string())
    return summarize_codex_item(type.get_ref<const std::string&>(), json_member(data, "item"), roots);
  return summary_of("Used a tool", "other");
}

// Each named tool has its own branch, then come the fixed words, the mcp names and a general
// phrase. Of the branches, only Read looks at `output`; the others rely on the input alone, so
// they say what was asked for and not whether it succeeded.
ToolSummary summarize_tool_call(std::string_view name, const Json& input, std::string_view output, Roots roots,
                                const AgentNameLookup& agents) {
  if (name == "Bash") {
    if (const auto command = json_str_field(input, "command"))
      return summary_of(with_clipped("Ran a command: ", *command), "command");
    return summary_of("Ran a command", "command");
  }
  if (name == "Monitor") {
    if (const auto label = monitor_label(input)) return summary_of(with_clipped("Started a monitor: ", *label), "command");
    return summary_of("Started a monitor", "command");
  }
  if (name == "Read") {
    auto path = relative_path_arg(input, "file_path", roots);
    // The target is a copy of its own, because the path is moved into the result in the same call
    // that formats the text.
    const std::string target = path ? *path : make_file_noun();
    if (const auto n = read_line_count(output, input))
      return summary_of(lines_phrase("Read", *n, "of", target), "read", std::move(path), ToolCounts{*n, {}, {}});
    return summary_of("Read " + target, "read", std::move(path));
  }
  if (name == "Write") {
    auto path = relative_path_arg(input, "file_path", roots);
    const Json& content = json_member(input, "content");
    // The count comes from the content that was handed in. Content that is missing or not a string
    // gives 0, and the summary then still says "Wrote 0 lines".
    const std::uint64_t n = content.is_string() ? split_text_lines(content.get_ref<const std::string&>()).size() : 0;
    // The text is finished in its own statement before the path is moved. In one call the move
    // could be evaluated first and leave an empty name.
    std::string text = lines_phrase("Wrote", n, "to", path ? *path : make_file_noun());
    return summary_of(std::move(text), "write", std::move(path), ToolCounts{n, {}, {}});
  }
  if (name == "Edit") {
    const LineChanges changes = edit_line_changes(input);
    return summarize_edit(relative_path_arg(input, "file_path", roots), changes.added, changes.removed);
  }
  if (name == "MultiEdit") {
    // The counts of all edits are added up, so two edits of +2 -1 and +3 -0 show as one "(+5 -1)".
    const LineChanges changes = sum_edit_line_changes(json_member(input, "edits"));
    return summarize_edit(relative_path_arg(input, "file_path", roots), changes.added, changes.removed);
  }
  if (name == "NotebookEdit") {
    auto path = relative_path_arg(input, "notebook_path", roots);
    return summary_of(path ? "Edited " + *path : "Edited a notebook", "edit", path);
  }
  if (name == "LS") {
    auto path = relative_path_arg(input, "path", roots);
    return summary_of(path ? "Listed " + *path : "Listed a folder", "read", path);
  }
  if (name == "Grep" || name == "Glob") {
    // A missing pattern is shown as a pair of empty quotes. The clipped pattern goes inside the
    // quotes, so clipping can't cut the closing one.
    const std::string pattern = clip_summary_text(json_str_field(input, "pattern").value_or(""));
    auto path = relative_path_arg(input, "path", roots);
    std::string text = name == "Grep" ? "Searched for " + in_quotes(pattern) : "Searched for files matching " + in_quotes(pattern);
    // Only Grep names the folder in its text; Glob still returns it in the path field. The text
    // must be complete before the path is moved below.
    if (name == "Grep" && path) text += " in " + *path;
    return summary_of(std::move(text), "search", std::move(path));
  }
  if (name == "WebFetch") {
    if (const auto url = json_str_field(input, "url")) return summary_of(with_clipped("Fetched ", *url), "web");
    return summary_of("Fetched a web page", "web");
  }
  if (name == "WebSearch") {
    if (const auto query = json_str_field(input, "query"))
      return summary_of(with_clipped("Searched the web for \"", *query, "\""), "web");
    return summary_of("Searched the web", "web");
  }
  if (name == "Task" || name == "Agent") {
    // Only the boolean true counts as background. A missing flag, the string "true" or the number
    // 1 gives "Ran an agent".
    const std::string base = json_member(input, "run_in_background") == Json(true) ? "Started a background agent" : "Ran an agent";
    if (const auto label = agent_label(input)) return summary_of(with_clipped(base + ": ", *label), "agent");
    return summary_of(base, "agent");
  }
  if (name == "SendMessage") {
    if (auto recipient = describe_recipient(input, agents)) return summary_of("Sent a message to " + *recipient, "agent");
    return summary_of("Sent a message to an agent", "agent");
  }
  if (name == "Skill") {
    if (const auto skill = json_str_field(input, "skill")) return summary_of(with_clipped("Used the ", *skill, " skill"), "other");
    return summary_of("Used a skill", "other");
  }
  if (name == "TodoWrite") {
    const Json& todos = json_member(input, "todos");
    std::size_t total = 0;
    std::size_t done = 0;
    if (todos.is_array()) {
      total = todos.size();
      done = static_cast<std::size_t>(std::ranges::count_if(
          todos, [](const Json& todo) { return json_member(todo, "status") == Json("completed"); }));
    }
    return summary_of("Updated the todo list (" + std::to_string(done) + "/" + std::to_string(total) + " done)", "todo");
  }
  if (name == "TaskCreate") {
    if (const auto subject = json_str_field(input, "subject")) return summary_of(with_clipped("Added a task: ", *subject), "todo");
    return summary_of("Added a task", "todo");
  }
  if (name == "TaskUpdate") return summarize_task_update(input);
  if (name == "ReadMcpResourceTool") {
    if (const auto uri = json_str_field(input, "uri")) return summary_of(with_clipped("Read the MCP resource ", *uri), "mcp");
    return summary_of("Read an MCP resource", "mcp");
  }
  if (const FixedPhrase* fixed = fixed_phrase(name)) return make_simple_summary(fixed->kind, fixed->finished);
  if (name.starts_with("mcp__")) return summary_of(mcp_phrase("Used", name), "mcp");
  return summary_of(with_clipped("Used ", name), "other");
}

// Tries the keys in this order and settles on the first that holds a non-blank string; later keys
// are not looked at, even when the lookup does not know that id.
std::optional<std::string> describe_recipient(const Json& input, const AgentNameLookup& agents) {
  static constexpr std::array<std::string_view, 6> kKeys{"to", "recipient", "agent_id", "agentId", "target", "name"};
  for (std::string_view key : kKeys) {
    const auto id = json_str_field(input, key);
    if (!id) continue;
    // The lookup may be unset, so it is tested before the call. It is asked before the special
    // word "main", so a name it returns for that id takes precedence. An id it does not know is
    // shown itself, clipped.
    if (agents)
      if (auto name = agents(*id)) return "the \"" + clip_summary_text(*name) + "\" agent";
    if (*id == "main") return "the main thread";
    return clip_summary_text(*id);
  }
  return std::nullopt;
}

// Shared by the single and the multiple edit. The text reads like "Edited a.txt (+3 -1)", and the
// same numbers go into the counts, with the line total left unset.
ToolSummary summarize_edit(std::optional<std::string> path, std::uint64_t added, std::uint64_t removed) {
  std::string text = "Edited " + (path ? *path : make_file_noun()) + " (+" + std::to_string(added) + " -" +
                     std::to_string(removed) + ")";
  return summary_of(std::move(text), "edit", std::move(path), ToolCounts{{}, added, removed});
}

// Blank text is treated like a missing field, so callers need only one test. The view points into
// the string held by `object` and is valid only while that is alive and unchanged.
std::optional<std::string_view> json_str_field(const Json& object, std::string_view key) {
  const Json& value = json_member(object, key);
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = support::trim_unicode_white_space(value.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> relative_path_arg(const Json& input, std::string_view key, Roots roots) {
  const auto text = json_str_field(input, key);
  if (!text) return std::nullopt;
  return relativize_path(*text, roots);
}

// `found` is the preferred label and the input is searched only when it is absent.
// `get_subagent_type` works the same way with another key.
std::optional<std::string_view> get_command_field(std::optional<std::string_view> found, const Json& input) {
  return found ? found : json_str_field(input, "command");
}

std::optional<std::string_view> get_subagent_type(std::optional<std::string_view> found, const Json& input) {
  return found ? found : json_str_field(input, "subagent_type");
}

// Text that was already found is returned unchanged, even if it is empty. Otherwise the first
// non-blank field wins, in the order listed here.
std::optional<std::string> pick_summary_text(std::optional<std::string> found, const Json& payload) {
  if (found) return found;
  for (std::string_view key : {"summary", "detail", "title"})
    if (const auto text = json_str_field(payload, key)) return std::string(*text);
  return std::nullopt;
}

// A string is returned trimmed and without JSON quotes, so the id "7" and the number 7 read the
// same in a phrase. A blank string becomes empty, which `summarize_task_update` takes as no id.
std::string stringify_json_value(const Json& value) {
  if (value.is_string()) return std::string(support::trim_unicode_white_space(value.get_ref<const std::string&>()));
  return support::to_json_text(value);
}

// In this group, formatters that take a view clip their value, and those that take a string insert
// it whole. A new one for free text belongs to the first sort.
std::string format_running_phrase(std::string_view command) { return with_clipped("Running ", command); }
std::string format_watching_phrase(std::string_view label) { return with_clipped("Watching ", label); }
std::string format_reading_phrase(std::string path) { return with_verbatim("Reading ", std::move(path)); }
std::string format_listing_phrase(std::string path) { return with_verbatim("Listing ", std::move(path)); }
std::string format_editing_phrase(std::string path) { return with_verbatim("Editing ", std::move(path)); }
std::string format_writing_phrase(std::string path) { return with_verbatim("Writing ", std::move(path)); }
std::string format_searching_phrase(std::string_view pattern) { return with_clipped("Searching for \"", pattern, "\""); }
std::string format_file_search_phrase(std::string_view pattern) {
  return with_clipped("Searching for files matching \"", pattern, "\"");
}
std::string format_fetching_phrase(std::string_view url) { return with_clipped("Fetching ", url); }
std::string format_web_search_phrase(std::string_view query) { return with_clipped("Searching the web for \"", query, "\""); }
std::string format_running_agent_phrase(std::string_view label) { return with_clipped("Running agent: ", label); }
// The recipient comes from `describe_recipient`, which has clipped it; clipping the whole phrase
// again could cut the words it put around a name.
std::string format_messaging_phrase(std::string recipient) { return with_verbatim("Messaging ", std::move(recipient)); }
std::string format_skill_phrase(std::string_view skill) { return with_clipped("Using the ", skill, " skill"); }

// Moves out of its own by-value parameter, so a caller that passes a temporary pays for no copy.
// The fallback is copied only when there is no phrase.
std::string take_or_copy_text(std::optional<std::string> phrase, std::string_view fallback) {
  return phrase ? std::move(*phrase) : std::string(fallback);
}

std::string make_image_noun() { return "an image"; }
std::string make_file_noun() { return "a file"; }

// Anything but an array adds nothing. An entry that is not an object counts as an edit from empty
// to empty text, because `json_member` answers null for both of its sides.
LineChanges sum_edit_line_changes(const Json& edits) {
  LineChanges total;
  if (!edits.is_array()) return total;
  for (const Json& edit : edits) {
    const LineChanges c = edit_line_changes(edit);
    total.added += c.added;
    total.removed += c.removed;
  }
  return total;
}

// For tools with fixed words: there is no path and there are no counts, and both views are copied
// so that the summary owns its text.
ToolSummary make_simple_summary(std::string_view kind, std::string_view label) {
  return ToolSummary{std::nullopt, std::string(label), std::nullopt, std::string(kind)};
}

}  // namespace kavri::server::integration
