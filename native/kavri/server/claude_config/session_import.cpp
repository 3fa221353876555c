/*
 * Copies a stored Claude session, a file with one JSON object per line, into a new thread. The
 * hook checks the parameters and finds the projects directory; import_stored_session then either
 * answers with the thread already bound to the session or reads the transcript, dispatches one
 * import command and saves the session id as the thread's cursor. TranscriptParser takes the lines
 * one at a time, from memory or from a file descriptor, and gathers messages, title and
 * timestamps. The dispatch must succeed before the cursor is saved, so a failed import leaves no
 * binding behind.
 */
#include "kavri/server/claude_config/session_import.hpp"

#include <boost/asio/awaitable.hpp>

#include <system_error>
#include <utility>

#include "kavri/core/read_model/read_model.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/config/version_probe.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/server/methods/providers.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/unicode.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::server::claude_config {

namespace fs = std::filesystem;
using contracts::OrchestrationMessageRole;
using support::Json;

namespace {

// Serves as the accepted instance id, as the key for looking up and saving the session binding,
// and as the provider name in the command.
constexpr std::string_view kClaude = "claudeAgent";

std::string import_trimmed(std::string_view text) { return std::string(support::trim_unicode_white_space(text)); }

// The member's trimmed text when it is a string that is not blank.
std::optional<std::string> import_text(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string text = import_trimmed(it->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

// Strict on purpose of type: the string "true" or the number 1 does not count.
bool is_true(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The message text of a user or assistant line's `content`; none for another shape.
std::optional<std::string> content_text(const Json& message) {
  // Text blocks are joined with an empty line between them: "a", a block of another type and "b"
  // give "a\n\nb". The result may be an empty string, which add_line drops.
  auto content = message.find("content");
  if (content == message.end()) return std::nullopt;
  if (content->is_string()) return import_trimmed(content->get_ref<const std::string&>());
  if (!content->is_array()) return std::nullopt;
  std::string joined;
  for (const std::string& block : collect_text_blocks(*content)) {
    if (!joined.empty()) joined += "\n\n";
    joined += block;
  }
  return import_trimmed(joined);
}

// The length in bytes of the UTF-8 sequence a lead byte starts (1 for a stray byte: counted as one character).
std::size_t sequence_length(unsigned char lead) {
  // Lead bytes F0 to F7 start four bytes, E0 to EF three and C0 to DF two. Bytes from F8 up reach
  // the second test and count as one, as do continuation bytes 80 to BF.
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::expected<SessionImportRequest, RpcError> parse_session_import_params(const Json& params) {
  SessionImportRequest request;
  // Needs a name of its own because the reference below may bind to it. Parameters that are no
  // object are read as an empty one and so end in "missing providerInstanceId".
  const Json empty = Json::object();
  const Json& object = params.is_object() ? params : empty;
  // The order decides which member is named when several are missing. A blank string counts as
  // missing, and the stored values are trimmed.
  for (auto [key, slot] : {std::pair{"providerInstanceId", &request.provider_instance_id},
                           std::pair{"providerSessionId", &request.provider_session_id},
                           std::pair{"projectId", &request.project_id}, std::pair{"model", &request.model}}) {
    auto text = import_text(object, key);
    if (!text) return std::unexpected(RpcError{RpcErrorCode::invalid_params, std::string("missing ") + key, std::nullopt});
    *slot = std::move(*text);
  }
  // Optional: a blank title is the same as none, and the import then picks one from the
  // transcript.
  request.title = import_text(object, "title");
  return request;
}

std::optional<OpenedTranscript> open_session_transcript(const fs::path& projects_dir, std::string_view session_id) {
  // The id becomes a file name, so one with a path separator or a colon, which could point outside
  // the folder being searched, finds nothing.
  if (session_id.find_first_of("/\\:") != std::string_view::npos) return std::nullopt;
  const std::string file = std::string(session_id) + ".jsonl";
  std::error_code ec;
  // Errors go to ec instead of being thrown: a missing directory or a failing step ends the loop,
  // and the result is nothing.
  for (fs::directory_iterator entries(projects_dir, ec), end; !ec && entries != end; entries.increment(ec)) {
    const std::string folder = entries->path().filename().string();
    // Opening the file is also the test for its existence, so the caller gets the descriptor
    // together with the path. The first folder where it opens wins, and directory order is
    // unspecified.
    auto opened = open_transcript(projects_dir, folder, file);
    if (opened) return OpenedTranscript{entries->path() / file, std::move(*opened)};
  }
  return std::nullopt;
}

std::optional<fs::path> find_session_transcript(const fs::path& projects_dir, std::string_view session_id) {
  auto opened = open_session_transcript(projects_dir, session_id);
  if (!opened) return std::nullopt;
  return std::move(opened->path);
}

std::vector<std::string> collect_text_blocks(const Json& items) {
  std::vector<std::string> texts;
  if (!items.is_array()) return texts;
  for (const Json& item : items) {
    if (!item.is_object()) continue;
    auto type = item.find("type");
    if (type == item.end() || !type->is_string()) continue;
    const auto& kind = type->get_ref<const std::string&>();
    // Blocks of other types are left out without an error, and so are text blocks that are blank.
    if (kind != "text" && kind != "input_text" && kind != "output_text") continue;
    if (auto text = import_text(item, "text")) texts.push_back(std::move(*text));
  }
  return texts;
}

// True means "go on", also for a line that was skipped; false means the parser is full and the
// reader can stop. Once full, it refuses every later line.
bool TranscriptParser::add_line(std::string_view line) {
  if (full_) return false;
  if (support::is_blank(line)) return true;
  auto parsed = support::parse_json(line);
  // A line that is no JSON object, such as one cut off in the middle, is passed over and does not
  // fail the import.
  if (!parsed || !parsed->is_object()) return true;
  const Json& object = *parsed;
  // Tested before the timestamps are taken, so these lines do not affect the thread's times
  // either.
  if (is_true(object, "isSidechain") || is_true(object, "isMeta")) return true;

  const std::optional<std::string> timestamp = import_text(object, "timestamp");
  // Lines of any type count here, even those without message text, so the first time may be
  // earlier than the first message. First and last follow the order in the file; the times are not
  // compared.
  if (timestamp) {
    if (!transcript_.first_timestamp) transcript_.first_timestamp = timestamp;
    transcript_.last_timestamp = timestamp;
  }
  auto type = object.find("type");
  if (type == object.end() || !type->is_string()) return true;
  const auto& kind = type->get_ref<const std::string&>();
  if (kind == "custom-title") {
    // The last title in the file wins, and a blank one does not erase an earlier one.
    if (auto title = import_text(object, "customTitle")) transcript_.custom_title = std::move(title);
    return true;
  }
  if (kind != "user" && kind != "assistant") return true;
  auto message = object.find("message");
  if (message == object.end() || !message->is_object()) return true;
  auto role = message->find("role");
  // The role inside the message must agree with the line's type, or the line is ignored.
  if (role == message->end() || !role->is_string() || role->get_ref<const std::string&>() != kind) return true;
  auto body = content_text(*message);
  if (!body || body->empty()) return true;

  // A message over the limit is not shortened but left out, and parsing ends there even if a later
  // one would fit. What is kept is therefore an unbroken beginning of the conversation.
  if (transcript_.messages.size() >= kImportMessageLimit || text_bytes_ + body->size() > kImportTextBytesLimit) {
    full_ = true;
    return false;
  }
  text_bytes_ += body->size();
  transcript_.messages.push_back(TranscriptMessage{
      kind == "user" ? OrchestrationMessageRole::User : OrchestrationMessageRole::Assistant, std::move(*body), timestamp});
  return true;
}

ImportedTranscript parse_session_transcript(std::string_view text) {
  TranscriptParser parser;
  std::size_t start = 0;
  // Text that ends with a newline yields no extra empty line. Without a final newline, end becomes
  // the size, start moves one past it and the loop ends after the last line.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!parser.add_line(line)) break;
  }
  return std::move(parser).take();
}

std::expected<ImportedTranscript, std::string> read_session_transcript(int fd, const TranscriptReadLimits& limits) {
  TranscriptParser parser;
  bool valid = true;
  auto read = read_transcript_lines(fd, limits, [&](std::string_view line) {
    // The check comes before the parser sees the line. The callback returns false both for invalid
    // UTF-8 and for a full parser, and the flag tells them apart afterwards: the first is an
    // error, the second a success with what was gathered.
    valid = config::is_valid_utf8(line);
    return valid && parser.add_line(line);
  });
  if (!read) return std::unexpected(std::move(read).error());
  if (!valid) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(parser).take();
}

std::string derive_imported_session_title(const std::vector<TranscriptMessage>& messages) {
  const TranscriptMessage* first = nullptr;
  for (const auto& message : messages) {
    if (message.role == OrchestrationMessageRole::User) {
      first = &message;
      break;
    }
  }
  if (!first) return "Imported provider session";
  // words joined by single blanks, counted in characters
  std::string words;
  std::size_t chars = 0;
  std::size_t keep_bytes = 0;  // the length of the first kImportTitleKeep characters
  bool pending_blank = false;
  const std::string_view text = first->text;
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t blank = support::unicode_white_space_at(text, i)) {
      // A blank is only noted here and written when another character follows, so runs shrink to
      // one and the ends get none: "  fix\n\n the  bug " becomes "fix the bug", 11 characters.
      pending_blank = !words.empty();
      i += blank;
      continue;
    }
    if (pending_blank) {
      words += ' ';
      // Remembers the byte length at the moment the character count is reached, so a later cut
      // cannot split a multi-byte sequence. The joining blank counts as a character too.
      if (++chars == kImportTitleKeep) keep_bytes = words.size();
      pending_blank = false;
    }
    // A sequence cut off at the end of the text is limited to the bytes that are left.
    const std::size_t length = std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    words.append(text.substr(i, length));
    if (++chars == kImportTitleKeep) keep_bytes = words.size();
    i += length;
  }
  if (chars <= kImportTitleChars) return words;
  // keep_bytes has been set by now only if kImportTitleKeep is at most kImportTitleChars + 1. With
  // a larger value a title just over the limit could shrink to the ellipsis alone.
  words.resize(keep_bytes);
  return words + "\u2026";
}

std::vector<contracts::ThreadHistoryImportMessage> build_history_import_messages(
    const std::vector<TranscriptMessage>& messages, std::string_view session_id, std::string_view created_at) {
  std::vector<contracts::ThreadHistoryImportMessage> history;
  history.reserve(messages.size());
  // A message without a time takes that of the one before it, or created_at at the start: none,
  // T1, none become created_at, T1, T1.
  std::string running(created_at);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const TranscriptMessage& message = messages[i];
    if (message.timestamp) running = *message.timestamp;
    contracts::ThreadHistoryImportMessage item;
    // Built from the session and the position, so the same transcript gives the same ids: the
    // second message of session abc is "imported:abc:1".
    item.message_id = contracts::MessageId::trusted("imported:" + std::string(session_id) + ":" + std::to_string(i));
    item.role = message.role;
    item.text = message.text;
    item.created_at = running;
    history.push_back(std::move(item));
  }
  return history;
}

// The operation and reason appear twice, in the sentence for people and as separate members of the
// details for programs.
RpcError build_provider_session_error(std::string_view operation, std::string_view reason) {
  Json details = Json::object();
  details["operation"] = std::string(operation);
  details["reason"] = std::string(reason);
  return RpcError{RpcErrorCode::rejected,
                  "Could not " + std::string(operation) + " provider session: " + std::string(reason),
                  std::move(details)};
}

// The arguments are taken by value so that they live in the coroutine's frame across every
// suspension. The shared pointer also keeps alive the runtime that is used by reference below.
boost::asio::awaitable<methods::MethodResult> import_stored_session(std::shared_ptr<AppState> state,
                                                                   fs::path projects_dir,
                                                                   SessionImportRequest request) {
  if (request.provider_instance_id != kClaude) {
    co_return std::unexpected(build_provider_session_error(
        "import",
        "only Claude Code sessions can be imported; Codex keeps its own history and resumes it when a thread continues"));
  }
  const ServerRuntime& runtime = state->runtime;
  auto looking = async_lookup_provider_session_thread(runtime, std::string(kClaude), request.provider_session_id);
  if (std::optional<std::string> bound = co_await std::move(looking)) {
    // Captures its own copy of the id. A thread that is not in the read model counts as zero
    // messages.
    auto count_messages = [id = *bound](const contracts::OrchestrationReadModel& model) -> std::size_t {
      const auto* thread = core::find_thread(model, id);
      return thread ? thread->messages.size() : 0;
    };
    auto counting = async_run_read_model_query(runtime, count_messages);
    const std::size_t count = co_await std::move(counting);
    Json answer = Json::object();
    answer["alreadyImported"] = true;
    // True without a further check, because the lookup has just found the session's binding.
    answer["continuationAvailable"] = true;
    answer["importedMessageCount"] = count;
    answer["threadId"] = *bound;
    co_return answer;
  }

  // Found, opened and streamed on the blocking pool: a transcript can be hundreds of megabytes.
  auto reading = support::async::run_blocking(
      [projects_dir, id = request.provider_session_id]() -> std::expected<ImportedTranscript, RpcError> {
        // Works only on captured copies and touches no application state, as it runs away from the
        // coroutine. The opened transcript stays in scope until reading is done, since the reader
        // uses its descriptor.
        auto opened = open_session_transcript(projects_dir, id);
        if (!opened) return std::unexpected(build_provider_session_error("read", "no stored Claude session " + id));
        auto read = read_session_transcript(opened->fd.get());
        if (!read) return std::unexpected(build_provider_session_error("read", opened->path.string() + ": " + read.error()));
        return std::move(*read);
      });
  std::expected<ImportedTranscript, RpcError> read = co_await std::move(reading);
  if (!read) co_return std::unexpected(std::move(read).error());
  ImportedTranscript transcript = std::move(*read);
  // A transcript with nothing to import ends here, before any command is built, so no empty thread
  // appears.
  if (transcript.messages.empty())
    co_return std::unexpected(build_provider_session_error("read", "the transcript has no user or assistant text to import"));

  // Read once, so a transcript without timestamps gets the same time for creation and update.
  const std::string now = core::now_iso();
  const std::string created_at = transcript.first_timestamp.value_or(now);
  const std::string updated_at = transcript.last_timestamp.value_or(now);
  // Kept as a separate string because the command is moved away by the dispatch, while the id is
  // still needed for the cursor and the answer.
  const std::string thread_id = support::new_uuid_v4();
  // The requested title comes first, then the one set in the transcript, then one made from the
  // first user message.
  std::string title = request.title                ? *request.title
                      : transcript.custom_title    ? *transcript.custom_title
                                                   : derive_imported_session_title(transcript.messages);

  // Derived from the session: a second import of it meets the first one's receipt.
  auto command_id = methods::new_command_id("import:" + request.provider_session_id);
  if (!command_id) co_return std::unexpected(build_provider_session_error("import", command_id.error()));
  contracts::ThreadHistoryImportCommand command;
  command.command_id = std::move(*command_id);
  command.thread_id = contracts::ThreadId::trusted(thread_id);
  command.project_id = contracts::ProjectId::trusted(request.project_id);
  command.title = std::move(title);
  command.model_selection.instance_id = contracts::ProviderInstanceId::trusted(request.provider_instance_id);
  command.model_selection.model = request.model;
  command.runtime_mode = contracts::RuntimeMode::FullAccess;
  command.interaction_mode = contracts::ProviderInteractionMode::Default;
  command.messages = build_history_import_messages(transcript.messages, request.provider_session_id, created_at);
  command.session.thread_id = command.thread_id;
  // Recorded as stopped because the import only copies history and starts no provider session.
  command.session.status = contracts::OrchestrationSessionStatus::Stopped;
  command.session.provider_name = std::string(kClaude);
  command.session.provider_instance_id = contracts::ProviderInstanceId::trusted(std::string(kClaude));
  command.session.runtime_mode = contracts::RuntimeMode::FullAccess;
  command.session.updated_at = updated_at;
  command.created_at = created_at;
  command.updated_at = updated_at;
  // Counted now, since the command is moved from in the next statement.
  const std::size_t imported = command.messages.size();

  auto dispatching = async_dispatch_internal_via_port(runtime, contracts::InternalCommand(std::move(command)));
  // A returned string is the reason for failure; no value means the command was accepted.
  if (std::optional<std::string> failed = co_await std::move(dispatching))
    co_return std::unexpected(build_provider_session_error("import", *failed));

  auto saving = async_save_provider_cursor(runtime, thread_id, std::string(kClaude), request.provider_session_id,
                                           std::nullopt);
  // Without the binding the next turn would start a fresh Claude session, and a second import would fail on the
  // used command id: the caller must hear that the conversation cannot be continued.
  const bool bound = co_await std::move(saving);
  Json answer = Json::object();
  answer["alreadyImported"] = false;
  answer["continuationAvailable"] = bound;
  answer["importedMessageCount"] = imported;
  answer["threadId"] = thread_id;
  co_return answer;
}

void add_session_import_hook(methods::MethodHooks& hooks) {
  // The lambda captures nothing. Its parameters are kept in the coroutine's frame, whereas
  // captures would stay in the closure object and could be gone after a suspension.
  hooks.import_stored_session = [](std::shared_ptr<AppState> state, std::string,
                                   Json params) -> boost::asio::awaitable<methods::MethodResult> {
    auto request = parse_session_import_params(params);
    if (!request) co_return std::unexpected(std::move(request.error()));
    // Looked up after the parameters are checked, so a malformed request is answered as
    // invalid_params even when the directory cannot be found.
    auto projects = methods::claude_projects_dir();
    if (!projects) {
      co_return std::unexpected(
          RpcError{RpcErrorCode::rejected, "cannot locate the Claude Code projects directory", std::nullopt});
    }
    auto importing = import_stored_session(std::move(state), std::move(*projects), std::move(*request));
    co_return co_await std::move(importing);
  };
}

}  // namespace kavri::server::claude_config
