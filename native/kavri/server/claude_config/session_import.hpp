// Turning a Claude Code conversation stored on this machine into a thread: `providerSessions.importStored`
// reads the transcript Claude Code keeps under its projects folder, creates the thread with its user and
// assistant text through `thread.history.import`, and binds the thread to the Claude session so that the
// thread's next turn resumes that session.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavri/contracts/commands/records.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/claude_config/transcript_files.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::claude_config {

// What one import may bring in: later messages are not taken.
inline constexpr std::size_t kImportMessageLimit = 2000;
inline constexpr std::size_t kImportTextBytesLimit = 16 * 1024 * 1024;
// A derived title longer than this many characters is cut to kImportTitleKeep and "…".
inline constexpr std::size_t kImportTitleChars = 96;
inline constexpr std::size_t kImportTitleKeep = 93;

struct SessionImportRequest {
  std::string provider_instance_id;
  std::string provider_session_id;
  std::string project_id;
  std::string model;
  std::optional<std::string> title;
  bool operator==(const SessionImportRequest&) const = default;
};

struct TranscriptMessage {
  contracts::OrchestrationMessageRole role = contracts::OrchestrationMessageRole::User;
  std::string text;                      // trimmed, never empty
  std::optional<std::string> timestamp;  // its own line's, trimmed
  bool operator==(const TranscriptMessage&) const = default;
};

struct ImportedTranscript {
  std::vector<TranscriptMessage> messages;
  std::optional<std::string> custom_title;
  std::optional<std::string> first_timestamp;
  std::optional<std::string> last_timestamp;
  bool operator==(const ImportedTranscript&) const = default;
};

// The request, key by key; the first missing, non-string or blank required key is `invalid_params`
// "missing <key>".
std::expected<SessionImportRequest, RpcError> parse_session_import_params(const support::Json& params);

// "<dir>/<any folder>/<session id>.jsonl", the first regular file found, opened (transcript_files.hpp: no
// folder or file that is a link); none for an id holding "/", "\" or ":" (it names a file, never a path).
struct OpenedTranscript {
  std::filesystem::path path;
  support::Fd fd;
};
std::optional<OpenedTranscript> open_session_transcript(const std::filesystem::path& projects_dir,
                                                        std::string_view session_id);
std::optional<std::filesystem::path> find_session_transcript(const std::filesystem::path& projects_dir,
                                                             std::string_view session_id);

// The user and assistant text of a JSON Lines transcript, fed one line at a time; lines that are not objects,
// sidechains, meta lines and lines without text pass by. It takes no more once the message that would pass
// either limit came.
class TranscriptParser {
 public:
  // Whether later lines are still wanted.
  bool add_line(std::string_view line);
  ImportedTranscript take() && { return std::move(transcript_); }

 private:
  ImportedTranscript transcript_;
  std::size_t text_bytes_ = 0;
  bool full_ = false;
};

// A whole transcript's text through a TranscriptParser.
ImportedTranscript parse_session_transcript(std::string_view text);

// The transcript streamed from `fd` (read_transcript_lines, at most one line held at a time): the parser's
// result, or "stream did not contain valid UTF-8" for a line that is not, or the read's error text.
std::expected<ImportedTranscript, std::string> read_session_transcript(int fd, const TranscriptReadLimits& limits = {});

// The trimmed, non-blank texts of the text blocks ("text", "input_text", "output_text") among `items`.
std::vector<std::string> collect_text_blocks(const support::Json& items);

// The first user message with its white-space runs made single blanks, cut to 93 characters and "…" past 96;
// "Imported provider session" without a user message.
std::string derive_imported_session_title(const std::vector<TranscriptMessage>& messages);

// Ids "imported:<session>:<position>"; a message without a timestamp takes the latest one before it, else
// `created_at`.
std::vector<contracts::ThreadHistoryImportMessage> build_history_import_messages(
    const std::vector<TranscriptMessage>& messages, std::string_view session_id, std::string_view created_at);

// `rejected` "Could not <operation> provider session: <reason>" with details {operation, reason}.
RpcError build_provider_session_error(std::string_view operation, std::string_view reason);

// The import itself (see the file comment). Takes the engine lock only in short moments; the transcript is
// read on the blocking pool.
support::async::Awaitable<methods::MethodResult> import_stored_session(std::shared_ptr<AppState> state,
                                                                      std::filesystem::path projects_dir,
                                                                      SessionImportRequest request);

// Serves providerSessions.importStored (sets `import_stored_session`).
void add_session_import_hook(methods::MethodHooks& hooks);

}  // namespace kavri::server::claude_config
