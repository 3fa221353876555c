// The commit-message writer: the user's settings for it (which Claude model writes, in which style), the
// prompt for the staged changes, and the rules that turn the model's `subject` and `body` into the message.
// The commit action runs the prompt through the one-shot Claude run with `kCommitSchema`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kavri/contracts/decode/model_selection.hpp"
#include "kavri/contracts/model_selection.hpp"
#include "kavri/support/json.hpp"

namespace kavri::provider {

inline constexpr std::string_view kCommitSchema =
    R"({"type":"object","properties":{"subject":{"type":"string"},"body":{"type":"string"}},"required":["subject","body"]})";
inline constexpr std::size_t kCommitSubjectChars = 72;
inline constexpr std::size_t kCommitDiffChars = 12000;
inline constexpr std::string_view kDefaultWritingStyle = "repo_conventions";

struct CommitWriterSettings {
  std::string writing_style_mode{kDefaultWritingStyle};  // as written in the file
  std::string custom_instructions;                       // as written (the prompt trims it)
  std::optional<std::string> claude_model;               // none: no usable Claude selection
  bool operator==(const CommitWriterSettings&) const = default;
};

// `sourceControlWriterModelSelection` (when it is an object, it decides even if unusable), else
// `textGenerationModelSelection`, else (neither key, or a missing, unreadable or invalid file) the settings'
// default selection; the model only for the instance "claudeAgent", resolved for the CLI.
// `sourceControlWritingStyle` `mode` and `customInstructions` key by key, else their defaults. Nothing is
// logged. Read afresh at every call.
CommitWriterSettings read_text_generation_settings(const std::optional<std::filesystem::path>& settings_path);

// A settings model selection: an object (`instanceId` or the older `provider`, `model`, `options`) or a list
// of the four in that order; the decoding error's text otherwise.
contracts::Decoded<contracts::ModelSelection> decode_settings_model_selection(const support::Json& value);

// A selection's `options`: none for null, the list form, else the object form; else "data did not match any
// variant of untagged enum OptionsWire".
contracts::Decoded<std::optional<contracts::OptionsWire>> read_options_wire(const support::Json& value);

// The prompt for the staged changes in the given style ("custom" with instructions, "conventional_commits",
// else the recent subjects of the repository); the diff is cut to its first 12,000 characters.
std::string build_commit_prompt(std::string_view writing_style_mode, std::string_view custom_instructions,
                                 const std::vector<std::string>& recent_subjects, std::string_view changed_files,
                                 std::string_view staged_diff);

struct CommitMessage {
  std::string subject;
  std::string body;  // may be empty
  bool operator==(const CommitMessage&) const = default;
};

// The subject's first line, unquoted, without trailing full stops, at most 72 characters (71 and "…" when
// longer); the body trimmed, its lines without trailing blanks and joined with line feeds. None when the
// subject is empty.
std::optional<CommitMessage> build_commit_message(std::string_view subject, std::string_view body);

}  // namespace kavri::provider
