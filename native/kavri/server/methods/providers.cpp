/*
 * Lists the sessions recorded in the agent's transcript files as JSON, most recently changed
 * first. `list_stored_provider_sessions` walks the folders of the projects directory and gives
 * each entry to `list_transcript`, which opens it, reads its leading lines and builds the session
 * from what `read_transcript` finds there. An entry that cannot be read, or has no user text in
 * those lines, is left out without an error. This is blocking file work, so the hook runs it as a
 * blocking job.
 */
#include "kavri/server/methods/providers.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kavri/core/time/time.hpp"
#include "kavri/server/claude_config/transcript_files.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::methods {

namespace fs = std::filesystem;
using support::Json;

namespace {

constexpr std::size_t kTitleChars = 80;
constexpr std::size_t kPreviewChars = 240;

// The first `count` code points of valid UTF-8 text.
std::string_view leading_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a code point and are not counted. The limit is tested at
    // the next leading byte, so a character is never split: for "éa" and a count of 1, the loop
    // stops at index 2 and both bytes of "é" stay.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) break;
    ++seen;
  }
  return text.substr(0, i);
}

// The first `limit` lines of an open transcript, read only as far as they reach (and never past
// kStoredSessionReadLimits); nothing when it cannot be read.
std::optional<std::string> read_first_lines(int fd, std::size_t limit) {
  std::string text;
  std::size_t lines = 0;
  auto read = claude_config::read_transcript_lines(fd, kStoredSessionReadLimits, [&](std::string_view line) {
    text.append(line);
    // The line break is put back because `read_transcript` splits the text on it.
    text.push_back('\n');
    // The line just added is counted first, so a limit of 3 stops after the third line.
    return ++lines < limit;
  });
  if (!read) return std::nullopt;
  return text;
}

// The optional members keep the first usable value found. The count covers only the lines that
// were read, so it can be lower than that of the whole file.
struct Transcript {
  std::optional<std::string> preview;
  std::optional<std::string> model;
  std::optional<std::string> cwd;
  std::uint64_t message_count = 0;
};

// The pointer leads into `object` and is valid only as long as that value lives unchanged.
const Json* provider_member(const Json& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// The content is either a string or a list of parts; in a list the first part with a string `text`
// wins. [{"type":"image"},{"text":"hi"}] gives "hi", and a list without such a part gives nothing.
std::optional<std::string> user_text(const Json& line) {
  const Json* message = provider_member(line, "message");
  if (!message || !message->is_object()) return std::nullopt;
  const Json* content = provider_member(*message, "content");
  if (!content) return std::nullopt;
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return std::nullopt;
  for (const Json& part : *content) {
    if (!part.is_object()) continue;
    if (const Json* text = provider_member(part, "text"); text && text->is_string()) return text->get<std::string>();
  }
  return std::nullopt;
}

Transcript read_transcript(std::string_view text) {
  Transcript out;
  std::size_t lines = 0;
  // Blank and skipped lines count towards the limit as well.
  while (!text.empty() && lines < kStoredSessionLineLimit) {
    ++lines;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line break takes the rest of the text, and the empty view then ends
    // the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    // Every line of a transcript is an object; anything else is skipped without building a tree.
    const std::string_view start = support::trim_unicode_white_space(line);
    if (start.empty() || start.front() != '{') continue;
    // With `false` a malformed line gives a discarded value instead of an exception, so a line
    // that is only half written is skipped.
    Json value = Json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object()) continue;
    // The working directory the CLI recorded is exact; the folder name loses every "-" of the path.
    if (!out.cwd)
      if (const Json* cwd = provider_member(value, "cwd"); cwd && cwd->is_string()) out.cwd = cwd->get<std::string>();
    const Json* type = provider_member(value, "type");
    // Comes after the directory is read, so a line without a type can still supply it.
    if (!type || !type->is_string()) continue;
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "user") {
      ++out.message_count;
      // A user line without text leaves the preview empty, and the next user line is tried; both
      // are counted as messages.
      if (!out.preview) out.preview = user_text(value);
    } else if (kind == "assistant") {
      ++out.message_count;
      if (!out.model) {
        const Json* message = provider_member(value, "message");
        const Json* model = message && message->is_object() ? provider_member(*message, "model") : nullptr;
        if (model && model->is_string()) out.model = model->get<std::string>();
      }
    }
  }
  return out;
}

// The key is the time of the last change in milliseconds, or 0 when it is unknown, which sorts the
// session last.
struct Listed {
  std::int64_t sort_key;
  Json session;
};

std::optional<Listed> list_transcript(const fs::path& projects_dir, const fs::path& folder,
                                     const fs::directory_entry& file, const std::string& folder_cwd) {
  const std::string name = file.path().filename().string();
  // The last dot decides: "a.b.jsonl" gives the id "a.b", while ".jsonl" has no id and is refused.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.compare(dot + 1, std::string::npos, "jsonl") != 0)
    return std::nullopt;
  const std::string session_id = name.substr(0, dot);
  // The id goes into the JSON answer, which can carry only valid UTF-8.
  if (!support::process::is_valid_utf8(session_id)) return std::nullopt;
  // The time and the text are both taken from this one descriptor, so they belong to the same file
  // even if the path is replaced meanwhile.
  auto opened = claude_config::open_transcript(projects_dir, folder.filename().string(), name);
  struct stat st {};
  if (!opened || ::fstat(opened->get(), &st) != 0) return std::nullopt;
  std::optional<std::int64_t> modified;
  // 5 s and 250,000,000 ns give 5250 ms. A time before 1970 is left unknown and shows as null.
  if (st.st_mtim.tv_sec >= 0)
    modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  auto text = read_first_lines(opened->get(), kStoredSessionLineLimit);
  if (!text) return std::nullopt;
  Transcript transcript = read_transcript(*text);
  if (!transcript.preview) return std::nullopt;

  const std::string& preview = *transcript.preview;
  std::string_view first_line = std::string_view(preview).substr(0, preview.find('\n'));
  if (first_line.ends_with('\r')) first_line.remove_suffix(1);
  // The title is a view into the preview, so `transcript.preview` must stay untouched until the
  // session is filled.
  const std::string_view title = leading_chars(first_line, kTitleChars);

  Json session = Json::object();
  session["providerInstanceId"] = "claudeAgent";
  session["provider"] = "claudeAgent";
  session["providerSessionId"] = session_id;
  // A first line of nothing but blanks gives way to the session id; any other title keeps its
  // blanks.
  session["title"] = support::trim_unicode_white_space(title).empty() ? session_id : std::string(title);
  session["preview"] = std::string(leading_chars(preview, kPreviewChars));
  session["cwd"] = transcript.cwd ? std::move(*transcript.cwd) : folder_cwd;
  session["model"] = transcript.model ? Json(std::move(*transcript.model)) : Json(nullptr);
  session["createdAt"] = nullptr;
  session["updatedAt"] = modified ? Json(core::format_ms(*modified)) : Json(nullptr);
  session["messageCount"] = transcript.message_count;
  session["importedThreadId"] = nullptr;
  return Listed{modified.value_or(0), std::move(session)};
}

}  // namespace

// Only builds the path; whether the directory exists shows when it is walked.
std::optional<fs::path> claude_projects_dir(const GetEnv& getenv) {
  auto dir = claude_config::claude_config_dir(getenv);
  if (!dir) return std::nullopt;
  return *dir / "projects";
}

Json list_stored_provider_sessions(const std::optional<fs::path>& projects_dir, std::uint64_t limit) {
  std::vector<Listed> listed;
  std::error_code ec;
  if (projects_dir) {
    // The error code overloads keep a missing or unreadable directory from throwing: the walk ends
    // and what was found so far is kept.
    for (fs::directory_iterator projects(*projects_dir, ec), end; !ec && projects != end; projects.increment(ec)) {
      std::string folder_cwd = support::process::to_valid_utf8(projects->path().filename().string());
      // "-srv-my-app" becomes "/srv/my/app", even if the folder was really "my-app", so this
      // serves only when the transcript names no directory.
      std::replace(folder_cwd.begin(), folder_cwd.end(), '-', '/');
      // A separate error code, so an unreadable folder or a plain file among the folders is passed
      // over without ending the outer walk.
      std::error_code inner;
      for (fs::directory_iterator files(projects->path(), inner), done; !inner && files != done;
           files.increment(inner)) {
        if (auto session = list_transcript(*projects_dir, projects->path(), *files, folder_cwd))
          listed.push_back(std::move(*session));
      }
    }
  }
  // Sorting has to come before the cut, or the limit would keep whatever the walk met first.
  // Sessions with equal times stay in the order of the walk.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Listed& a, const Listed& b) { return a.sort_key > b.sort_key; });
  Json sessions = Json::array();
  for (auto& entry : listed) {
    // A limit of 0 gives an empty list. The limit shortens only the answer, as every transcript
    // has been read by now.
    if (sessions.size() >= limit) break;
    sessions.push_back(std::move(entry.session));
  }
  Json out = Json::object();
  out["sessions"] = std::move(sessions);
  return out;
}

void add_stored_sessions_hook(MethodHooks& hooks) {
  hooks.list_stored_provider_sessions = [](std::shared_ptr<AppState>,
                                           std::uint64_t limit) -> boost::asio::awaitable<MethodResult> {
    // The projects directory is looked up inside the job, so each request finds it anew.
    auto job = [limit] { return list_stored_provider_sessions(claude_projects_dir(), limit); };
    Json listing = co_await support::async::run_blocking(std::move(job));
    co_return listing;
  };
}

}  // namespace kavri::server::methods
