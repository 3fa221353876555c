/*
 * Turns the raw questions of either agent into common records. collect_questions walks the array
 * and passes each element to the agent's reader, which returns a record or nothing; the reader
 * gets its options from collect_options, where the Agent value picks the fallback description.
 * Unusable elements are skipped without an error, so a result can be shorter than its input.
 */
#include "kavri/provider/mapping/question_records.hpp"

#include <optional>
#include <string>

#include "kavri/provider/json_fields.hpp"

namespace kavri::provider::mapping {
namespace {

using support::Json;

enum class Agent { codex, claude };

Json collect_options(const Json& options, Agent agent) {
  Json out = Json::array();
  if (!options.is_array()) return out;
  for (const Json& option : options) {
    std::optional<std::string> label = get_trimmed_str(option, "label");
    if (!label) continue;
    std::optional<std::string> description = get_trimmed_str(option, "description");
    Json record = Json::object();
    // Must stay ahead of the next line, which moves the label away: a Claude option without a
    // description copies the label here.
    record["description"] = description ? std::move(*description) : agent == Agent::claude ? *label : std::string();
    record["label"] = std::move(*label);
    out.push_back(std::move(record));
  }
  return out;
}

Json options_of(const Json& question, Agent agent) {
  auto it = question.find("options");
  // A question without options still gets an empty array, so the field is present in each record.
  return it == question.end() ? Json::array() : collect_options(*it, agent);
}

std::optional<Json> codex_question(const Json& element) {
  std::optional<std::string> id = get_trimmed_str(element, "id");
  if (!id) return std::nullopt;
  std::optional<std::string> text = get_trimmed_str(element, "question");
  if (!text) return std::nullopt;
  Json record = Json::object();
  record["header"] = get_trimmed_str(element, "header").value_or("Question");
  record["id"] = std::move(*id);
  // Fixed for Codex, whatever the element itself says.
  record["multiSelect"] = false;
  record["options"] = options_of(element, Agent::codex);
  record["question"] = std::move(*text);
  return record;
}

std::optional<Json> claude_question(const Json& element) {
  std::optional<std::string> text = get_trimmed_str(element, "question");
  if (!text) return std::nullopt;
  auto multi = element.find("multiSelect");
  Json record = Json::object();
  record["header"] = get_trimmed_str(element, "header").value_or("Question");
  // Copied and not moved, because the same text is needed again for the question field.
  record["id"] = *text;
  // The type is checked before get, which throws for a value that is no boolean; the text "true"
  // therefore counts as false.
  record["multiSelect"] = multi != element.end() && multi->is_boolean() && multi->get<bool>();
  record["options"] = options_of(element, Agent::claude);
  record["question"] = std::move(*text);
  return record;
}

template <class Read>
Json collect_questions(const Json& questions, Read read) {
  // Starting from an array makes a list without usable questions come out as [] and not as null.
  Json out = Json::array();
  if (!questions.is_array()) return out;
  for (const Json& element : questions)
    if (std::optional<Json> record = read(element)) out.push_back(std::move(*record));
  return out;
}

}  // namespace

Json map_codex_question(const Json& questions) { return collect_questions(questions, codex_question); }
Json collect_codex_question_options(const Json& options) { return collect_options(options, Agent::codex); }
Json map_claude_question(const Json& questions) { return collect_questions(questions, claude_question); }
Json collect_claude_question_options(const Json& options) { return collect_options(options, Agent::claude); }

}  // namespace kavri::provider::mapping
