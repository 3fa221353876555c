/*
 * Finds and reads the transcript of one subagent. read_agent_transcript gathers the working
 * folder, the session id and the tool call id, from the live session where it has them and from
 * stored state otherwise, then hands them to find_agent_transcript on the blocking pool. That one
 * builds the folder path, looks through the meta files for the tool call and passes the matching
 * transcript to parse_subagent_transcript, which turns it into entries line by line. The file
 * functions keep no state between calls.
 */
#include "kavri/provider/agent_transcripts.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "kavri/provider/live_session.hpp"
#include "kavri/server/claude_config/config_dir.hpp"
#include "kavri/provider/mapping/text.hpp"
#include "kavri/provider/mapping/tool_classify.hpp"
#include "kavri/provider/session_queries.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::provider {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using support::Json;

namespace {

constexpr std::string_view kMetaSuffix = ".meta.json";

// None means the file could not be opened or read; an empty file gives an empty string. Binary
// mode leaves line ends as they are, so the line splitting below deals with '\r' itself.
std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Lets callers look into JSON of any shape: a value that is not an object simply has no members.
// The pointer refers into `object` and is valid only as long as that is.
const Json* transcript_member(const Json& object, std::string_view key) {
  return object.is_object() ? support::find_member(object, key) : nullptr;
}

// The words of a message's content: a text as it is, or the texts of its text blocks joined by a blank line.
std::string content_words(const Json* content) {
  if (!content) return {};
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return {};
  std::string joined;
  bool first = true;
  for (const Json& block : *content) {
    const Json* type = transcript_member(block, "type");
    const Json* text = transcript_member(block, "text");
    if (!type || !type->is_string() || type->get<std::string>() != "text" || !text || !text->is_string()) continue;
    // A flag rather than a test for empty `joined`, so that an empty first text block still gets
    // its separator.
    if (!first) joined += "\n\n";
    joined += text->get<std::string>();
    first = false;
  }
  return joined;
}

// Collects the entries of one transcript line.
void add_line_entries(std::string_view line, std::vector<AgentTranscriptEntry>& entries) {
  // A line that is not a JSON object, or has another type than user or assistant, adds nothing and
  // does not stop the lines after it.
  auto parsed = support::parse_json(line);
  if (!parsed || !parsed->is_object()) return;
  const Json* type = transcript_member(*parsed, "type");
  if (!type || !type->is_string()) return;
  const std::string role = type->get<std::string>();
  if (role != "user" && role != "assistant") return;
  const Json* message = transcript_member(*parsed, "message");
  const Json* content = message ? transcript_member(*message, "content") : nullptr;
  const std::string words = content_words(content);
  const std::string_view trimmed = support::trim_unicode_white_space(words);
  // Words come before the tool calls of the same line, whatever the order of the blocks. A message
  // without text blocks, such as a user line with only tool results, adds no entry here.
  if (!trimmed.empty()) entries.push_back(AgentTranscriptEntry{role, std::string(trimmed), "text"});
  if (role != "assistant" || !content || !content->is_array()) return;
  for (const Json& block : *content) {
    const Json* block_type = transcript_member(block, "type");
    if (!block_type || !block_type->is_string() || block_type->get<std::string>() != "tool_use") continue;
    // The caller checks the limit only between lines, and one line can hold many calls. With 499
    // entries, a line with words and three calls adds its words and stops at 500.
    if (entries.size() >= kTranscriptEntryLimit) return;
    const Json* name = transcript_member(block, "name");
    const Json* input = transcript_member(block, "input");
    // A call without a usable name is summarized as "Tool", one without input as if its input were
    // null.
    const std::string summary = mapping::summarize_tool_input(
        name && name->is_string() ? name->get<std::string>() : std::string("Tool"), input ? *input : Json(nullptr));
    entries.push_back(
        AgentTranscriptEntry{"assistant", std::string(mapping::truncate_chars(summary, kTranscriptToolChars)), "tool"});
  }
}

}  // namespace

std::string sanitize_project_dir_name(const fs::path& cwd) {
  // Must come first: the loop below steps by lead byte and relies on whole, valid characters.
  const std::string text = support::process::to_valid_utf8(cwd.string());
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(is_ascii_alnum(c) ? static_cast<char>(c) : '-');
      ++i;
      continue;
    }
    // One hyphen for the whole character: the text is valid UTF-8, so the lead byte gives its length.
    out.push_back('-');
    // Lead bytes from 0xF0 start four bytes, from 0xE0 three, the rest two. "/home/é" becomes
    // "-home--": one hyphen for each slash and one for the two bytes of é.
    i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  }
  return out;
}

std::optional<fs::path> claude_config_dir_for(const std::map<std::string, std::string>& environment) {
  return server::claude_config::claude_config_dir([&](const char* name) -> std::optional<std::string> {
    // An entry in the map wins even when its value is empty; the process's variable is asked only
    // when the map has no such name.
    if (auto it = environment.find(name); it != environment.end()) return it->second;
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
}

// Leaving out '/' and '.' keeps an id from naming a parent or nested folder. An empty id is
// refused because it would drop out of the path and point at a folder above the session's.
bool is_safe_session_id(std::string_view session_id) {
  return !session_id.empty() && std::all_of(session_id.begin(), session_id.end(), [](char c) {
    return is_ascii_alnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

std::vector<AgentTranscriptEntry> parse_subagent_transcript(const fs::path& path) {
  std::vector<AgentTranscriptEntry> entries;
  const std::optional<std::string> text = read_whole_file(path);
  if (!text) return entries;
  std::string_view rest = *text;
  while (!rest.empty()) {
    if (entries.size() >= kTranscriptEntryLimit) break;
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Only a '\r' that stood before a newline belongs to the line end; on a last line without a
    // newline it stays.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    add_line_entries(line, entries);
  }
  return entries;
}

std::optional<std::vector<AgentTranscriptEntry>> find_agent_transcript(const fs::path& config_dir, const fs::path& cwd,
                                                                        std::string_view session_id,
                                                                        std::string_view tool_use_id) {
  // The id comes from the CLI or from a stored row a client may have written: never a path of its own.
  if (!is_safe_session_id(session_id)) return std::nullopt;
  const fs::path dir = config_dir / "projects" / sanitize_project_dir_name(cwd) / std::string(session_id) / "subagents";
  std::error_code error;
  fs::directory_iterator listing(dir, error);
  if (error) return std::nullopt;
  // Names in order, so that which meta file counts as first does not depend on the file system.
  std::vector<std::string> names;
  // The error_code forms keep the listing from throwing. If it fails midway, the names gathered so
  // far are still searched.
  for (auto it = fs::begin(listing); it != fs::end(listing); it.increment(error)) {
    if (error) break;
    names.push_back(support::process::to_valid_utf8(it->path().filename().string()));
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name.size() < kMetaSuffix.size() || !name.ends_with(kMetaSuffix)) continue;
    const std::optional<std::string> meta_text = read_whole_file(dir / name);
    if (!meta_text) return std::nullopt;
    const auto meta = support::parse_json(*meta_text);
    if (!meta) return std::nullopt;
    const Json* wanted = transcript_member(*meta, "toolUseId");
    // A meta file that is valid JSON but has no such text, or another call's, is passed over; one
    // that cannot be read or parsed ends the search above.
    if (!wanted || !wanted->is_string() || wanted->get<std::string>() != tool_use_id) continue;
    const std::string stem = name.substr(0, name.size() - kMetaSuffix.size());
    // "a.meta.json" leads to "a.jsonl". If that file cannot be read the result is an empty list,
    // not none, since the tool call was found.
    return parse_subagent_transcript(dir / (stem + ".jsonl"));
  }
  return std::nullopt;
}

asio::awaitable<std::optional<std::vector<AgentTranscriptEntry>>> read_agent_transcript(
    std::shared_ptr<ProviderReactor> reactor, std::string thread_id, std::string task_id) {
  // Each value is filled on its own, so a live session that knows only some of them still spares
  // those lookups.
  struct LiveValues {
    std::optional<fs::path> cwd;
    std::optional<std::string> session_id;
    std::optional<std::string> tool_use_id;
  };
  LiveValues live;
  auto finding = find_live_session(reactor->sessions, thread_id);
  std::shared_ptr<LiveProviderSession> entry = co_await std::move(finding);
  // `claude` points into the session that `entry` owns, so `entry` has to stay alive across the
  // awaits in this block. A thread with no live session, or with another provider's, leaves all
  // three values empty.
  if (auto* claude = entry ? std::get_if<ClaudeSession>(&entry->session) : nullptr) {
    live.cwd = claude->cwd;
    // An own reference keeps the mapping alive while the coroutine is suspended, even if the
    // session lets go of its one meanwhile.
    std::shared_ptr<ClaudeSessionMapping> mapper = claude->mapper;
    if (mapper) {
      auto reading = mapper->claude_session_id();
      live.session_id = co_await std::move(reading);
    }
    auto looking = lookup_session_task_tool_use_id(mapper, task_id);
    live.tool_use_id = co_await std::move(looking);
  }

  // The tool call id comes first among the fallbacks: without it no meta file can match, so the
  // other lookups would be wasted.
  if (!live.tool_use_id) {
    auto asking = server::async_run_read_model_query(
        reactor->port, [thread_id, task_id](const contracts::OrchestrationReadModel& model) {
          return server::query_task_tool_use(model, thread_id, task_id);
        });
    live.tool_use_id = co_await std::move(asking);
    if (!live.tool_use_id) co_return std::nullopt;
  }
  if (!live.session_id) {
    auto loading = server::async_read_provider_cursor(reactor->port, thread_id);
    std::optional<server::ProviderCursor> cursor = co_await std::move(loading);
    if (!cursor) co_return std::nullopt;
    live.session_id = std::move(cursor->provider_session_id);
  }
  if (!live.cwd) {
    auto fetching = fetch_turn_context(reactor, thread_id, std::nullopt);
    std::optional<TurnContext> context = co_await std::move(fetching);
    if (!context) co_return std::nullopt;
    live.cwd = std::move(context->cwd);
  }
  std::optional<fs::path> config_dir = claude_config_dir_for(reactor->claude_environment);
  if (!config_dir) co_return std::nullopt;
  // The job owns its values, moved out of `live`, so nothing on the blocking thread refers to this
  // coroutine's frame. Dereferencing them relies on the early returns above.
  auto job = [config = std::move(*config_dir), cwd = std::move(*live.cwd),
              session = std::move(*live.session_id), tool_use = std::move(*live.tool_use_id)] {
    return find_agent_transcript(config, cwd, session, tool_use);
  };
  try {
    auto finding = support::async::run_blocking(std::move(job));
    co_return co_await std::move(finding);
  } catch (const std::exception&) {
    // A standard exception from the file work or from running it becomes "no transcript" instead
    // of reaching the caller; the lookups before the try are not covered.
    co_return std::nullopt;
  }
}

}  // namespace kavri::provider
