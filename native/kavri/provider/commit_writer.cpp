/*
 * Reads the writer's settings, builds the prompt from the staged changes, and turns the model's
 * subject and body into the final message. These are independent functions with no shared state:
 * the style mode and instructions that the first returns have the form the prompt builder takes.
 * Reading settings reports no errors; bad input ends in defaults or in an empty model. Selections
 * are decoded by field position, so the field table and the switch that fills the wire record must
 * change together.
 */
#include "kavri/provider/commit_writer.hpp"

#include <utility>

#include "kavri/contracts/decode/values.hpp"
#include "kavri/contracts/json/content.hpp"
#include "kavri/contracts/json/record.hpp"
#include "kavri/contracts/settings/records.hpp"
#include "kavri/provider/mapping/text.hpp"
#include "kavri/provider/model_facts.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::provider {

using contracts::Decoded;
using support::Json;

namespace {

// Compared exactly, without trimming: " claudeAgent" is another instance.
constexpr std::string_view kClaudeInstance = "claudeAgent";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// The settings file's own field order, the list form included.
constexpr contracts::FieldSpec kSelectionFields[] = {
    {"instanceId", contracts::Presence::Defaulted},
    {"provider", contracts::Presence::Defaulted},
    {"model"},
    {"options", contracts::Presence::Defaulted},
};
// Only `model` is required here. That one of `instanceId` and `provider` must be given cannot be
// said in the table, so it is checked after decoding.
constexpr contracts::RecordSpec kSelection{"struct ModelSelectionWire", kSelectionFields};

// Finds the end through the trimmed view, which points into `text`: for "  ab " it starts at
// offset 2 with size 2, so the first 4 bytes, "  ab", are kept. Blank text returns early, so no
// offset is taken from an empty view.
std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = support::trim_unicode_white_space(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// Removes every repetition of `c` at the chosen ends; quotes need not be paired.
std::string_view strip_all(std::string_view text, char c, bool front, bool back) {
  while (front && !text.empty() && text.front() == c) text.remove_prefix(1);
  while (back && !text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// A key holding JSON null still gives a pointer; only an absent key gives nullptr. The pointer
// lives no longer than `object`.
const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

Decoded<std::optional<contracts::OptionsWire>> read_options_wire(const Json& value) {
  if (value.is_null()) return std::optional<contracts::OptionsWire>();
  auto wire = contracts::decode_options_wire_content(value);
  if (!wire) return std::unexpected(std::move(wire).error());
  return std::optional<contracts::OptionsWire>(std::move(*wire));
}

Decoded<contracts::ModelSelection> decode_settings_model_selection(const Json& value) {
  contracts::ModelSelectionWire wire;
  auto decoded =
      contracts::decode_record(value, kSelection, [&](std::size_t i, const Json& v) -> contracts::DecodeStatus {
        // `i` is the position in kSelectionFields, so reordering the table without these cases
        // would put values into the wrong fields.
        switch (i) {
          case 0: return contracts::assign(wire.instance_id, contracts::read_optional_text(v));
          case 1: return contracts::assign(wire.provider, contracts::read_optional_text(v));
          case 2: return contracts::assign(wire.model, contracts::read_text(v));
          default: return contracts::assign(wire.options, read_options_wire(v));
        }
      });
  if (!decoded) return std::unexpected(std::move(decoded).error());
  // `instanceId` wins when both are set; a null one counts as absent, so
  // {"instanceId":null,"provider":"claudeAgent"} gives claudeAgent.
  std::string instance;
  if (wire.instance_id)
    instance = std::move(*wire.instance_id);
  else if (wire.provider)
    instance = std::move(*wire.provider);
  else
    return contracts::decode_fail("missing field `instanceId`");
  auto id = contracts::to_identifier<contracts::ProviderInstanceId>(std::move(instance));
  if (!id) return std::unexpected(std::move(id).error());
  // Blankness only rejects; an accepted model is kept untrimmed.
  if (support::is_blank(wire.model)) return contracts::decode_fail("model must be a non-empty string");
  contracts::ModelSelection selection;
  selection.instance_id = std::move(*id);
  selection.model = std::move(wire.model);
  if (wire.options) {
    if (auto* list = std::get_if<std::vector<contracts::ProviderOptionSelection>>(&*wire.options))
      selection.options = std::move(*list);
    else
      selection.options = contracts::options_map_to_selections(std::get<contracts::Content>(*wire.options));
  }
  return selection;
}

CommitWriterSettings read_text_generation_settings(const std::optional<std::filesystem::path>& settings_path) {
  CommitWriterSettings settings;
  // No selection in the file (a fresh install has no file at all): the settings' default selection writes.
  auto use_default = [&settings] {
    // Sets the model alone, leaving the style fields as they are.
    settings.claude_model = resolve_claude_model_id(contracts::settings::default_text_generation_model_selection());
    return settings;
  };
  if (!settings_path) return use_default();
  auto text = support::read_file(*settings_path);
  if (!text || !support::process::is_valid_utf8(*text)) return use_default();
  auto root = contracts::parse_content(*text);
  if (!root || !root->is_object()) return use_default();

  const Json* selection = member(*root, "sourceControlWriterModelSelection");
  // Anything but an object, null and the list form included, hands over to the second key.
  if (!selection || !selection->is_object()) selection = member(*root, "textGenerationModelSelection");
  if (!selection) {
    // The returned copy is dropped on purpose: the style keys below must still be read.
    use_default();
  } else {
    auto decoded = decode_settings_model_selection(*selection);
    if (decoded && decoded->instance_id.str() == kClaudeInstance)
      settings.claude_model = resolve_claude_model_id(*decoded);
  }

  // Each key stands alone, so a `mode` of the wrong type does not discard good instructions.
  // Unknown modes are kept and later treated like the repository's conventions.
  if (const Json* style = member(*root, "sourceControlWritingStyle"); style && style->is_object()) {
    if (const Json* mode = member(*style, "mode"); mode && mode->is_string())
      settings.writing_style_mode = mode->get<std::string>();
    if (const Json* custom = member(*style, "customInstructions"); custom && custom->is_string())
      settings.custom_instructions = custom->get<std::string>();
  }
  return settings;
}

std::string build_commit_prompt(std::string_view writing_style_mode, std::string_view custom_instructions,
                                const std::vector<std::string>& recent_subjects, std::string_view changed_files,
                                std::string_view staged_diff) {
  std::string prompt =
      "Write a git commit message for the staged changes below. Return JSON with a \"subject\" (imperative mood, at "
      "most 72 characters, no trailing period) and a \"body\" (plain prose explaining what changed and why, wrapped "
      "at 72 columns, or an empty string when the subject says everything). Never mention that you are an AI or that "
      "the message was generated.";
  const std::string_view instructions = support::trim_unicode_white_space(custom_instructions);
  // "custom" with blank instructions falls through to the recent subjects.
  if (writing_style_mode == "custom" && !instructions.empty()) {
    prompt += "\n\nFollow these instructions from the repository owner:\n";
    prompt += instructions;
  } else if (writing_style_mode == "conventional_commits") {
    prompt +=
        "\n\nUse the Conventional Commits form: a type such as feat, fix, refactor, docs, test or chore, an optional "
        "scope in parentheses, a colon, then the subject.";
  } else if (!recent_subjects.empty()) {
    prompt += "\n\nMatch the conventions of this repository's recent commit subjects:\n";
    for (const std::string& subject : recent_subjects) {
      prompt += "- ";
      prompt += subject;
      prompt += '\n';
    }
  }
  prompt += "\n\nFiles changed:\n";
  prompt += support::trim_unicode_white_space(changed_files);
  prompt += "\n\nStaged diff:\n";
  prompt += mapping::truncate_chars(staged_diff, kCommitDiffChars);
  // The marker depends on the full length, so a diff of exactly 12,000 characters gets none.
  if (mapping::char_count(staged_diff) > kCommitDiffChars) prompt += "\n[diff truncated]";
  return prompt;
}

std::optional<CommitMessage> build_commit_message(std::string_view subject, std::string_view body) {
  std::string_view line = subject.substr(0, subject.find('\n'));
  if (line.size() < subject.size() && line.ends_with('\r')) line.remove_suffix(1);
  // The order matters: `  "Add search.."  ` loses its outer blanks, then the quotes they hid, then
  // the stops inside the quotes. The last trim removes blanks that this exposed.
  line = support::trim_unicode_white_space(line);
  line = strip_all(line, '"', true, true);
  line = strip_all(line, '.', false, true);
  line = support::trim_unicode_white_space(line);
  if (line.empty()) return std::nullopt;

  CommitMessage message;
  if (mapping::char_count(line) <= kCommitSubjectChars) {
    message.subject = std::string(line);
  } else {
    // Leaves room for the ellipsis, one character but three bytes: 73 characters become 71 plus 1.
    message.subject = std::string(mapping::truncate_chars(line, kCommitSubjectChars - 1));
    message.subject += kEllipsis;
  }

  // Trimming the whole body first removes blank lines at both ends; those between paragraphs
  // survive as empty pieces.
  std::string_view rest = support::trim_unicode_white_space(body);
  bool first = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view piece = rest.substr(0, end);
    // Without the npos check, end + 1 would wrap to 0 and the loop would never finish.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!first) message.body += '\n';
    first = false;
    message.body += trim_end(piece);  // a carriage return before the line feed is white space too
  }
  return message;
}

}  // namespace kavri::provider
