#include "kavri/server/integration/requests.hpp"

#include <algorithm>
#include <array>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/server/integration/redact.hpp"
#include "kavri/server/integration/text.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::integration {
namespace {
namespace request_detail {

constexpr std::size_t kRequestTextLimit = 300;

std::string request_line(std::string_view text) { return clip_text(redact_secrets(text), kRequestTextLimit); }

std::string_view trimmed_string(const Json& value) {
  return support::trim_unicode_white_space(value.get_ref<const std::string&>());
}

std::string approval_kind(const Json& payload) {
  const auto declared = json_str_field(payload, "requestKind");
  if (declared && (*declared == "command" || *declared == "file-read" || *declared == "file-change"))
    return std::string(*declared);
  const std::string_view type = json_str_field(payload, "requestType").value_or("");
  if (type == "file_read_approval") return "file-read";
  if (type == "file_change_approval" || type == "apply_patch_approval") return "file-change";
  if (type == "exec_command_approval" || type == "command_execution_approval") return "command";
  return "tool";
}

// The most telling argument of an approval detail: a command or a path first, then a url, pattern, query,
// description or skill; the argument text itself when none is there.
std::string approval_argument(std::string_view detail, std::optional<std::string_view> tool, Roots roots) {
  std::string_view args_text = detail;
  if (tool && detail.size() > tool->size() && detail.starts_with(*tool) && detail[tool->size()] == ':') {
    const std::string_view rest = support::trim_unicode_white_space(detail.substr(tool->size() + 1));
    if (!rest.empty()) args_text = rest;
  }
  std::optional<Json> args;
  if (args_text.starts_with('{'))
    if (auto parsed = support::parse_json(args_text); parsed && parsed->is_object()) args = std::move(*parsed);
  const Json* object = args ? &*args : nullptr;
  for (std::string_view key : {"command", "cmd", "file_path", "notebook_path", "path"})
    if (auto value = extract_request_arg(object, args_text, key))
      return key.ends_with("path") ? relativize_path(*value, roots) : std::move(*value);
  for (std::string_view key : {"url", "pattern", "query", "description", "skill"})
    if (auto value = extract_request_arg(object, args_text, key)) return std::move(*value);
  return std::string(args_text);
}

// The JSON string literal that starts at `at`, decoded; nothing when there is none or it is cut off.
std::optional<std::string> read_json_string(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      auto parsed = support::parse_json(text.substr(at, i + 1 - at));
      if (!parsed || !parsed->is_string()) return std::nullopt;
      return parsed->get<std::string>();
    }
  }
  return std::nullopt;
}

constexpr std::string_view kBadAnswer = "the answer to {} must be a string or a list of strings";

std::string with_id(std::string_view pattern, std::string_view id) {
  std::string out(pattern);
  out.replace(out.find("{}"), 2, id);
  return out;
}

}  // namespace request_detail
}  // namespace

std::optional<Json> build_approval_request(const OrchestrationThreadActivity& activity, Roots roots) {
  using namespace request_detail;
  const Json& payload = contracts::json_of(activity.payload);
  const auto request_id = json_str_field(payload, "requestId");
  if (!request_id) return std::nullopt;
  const auto tool = json_str_field(payload, "toolName");
  const auto detail = json_str_field(payload, "detail");

  Json item = Json::object();
  item["requestId"] = std::string(*request_id);
  item["toolName"] = tool ? Json(std::string(*tool)) : Json(nullptr);
  item["kind"] = approval_kind(payload);
  std::string summary_source;
  if (detail) {
    std::string shown = request_line(approval_argument(*detail, tool, roots));
    summary_source = tool ? std::string(*tool) + ": " + shown : shown;
    item["detail"] = std::move(shown);
  } else {
    item["detail"] = nullptr;
    summary_source = tool ? std::string(*tool) : "Approval requested";
  }
  item["summary"] = request_line(summary_source);
  return item;
}

std::optional<Json> build_user_input_request(const OrchestrationThreadActivity& activity) {
  using namespace request_detail;
  const Json& payload = contracts::json_of(activity.payload);
  const auto request_id = json_str_field(payload, "requestId");
  if (!request_id) return std::nullopt;
  Json questions = Json::array();
  for (Json& question : parse_questions(payload)) questions.push_back(std::move(question));
  // Masked member by member, the id apart: it is shown masked only when it holds a secret, and an answer that
  // names it so finds its question again (answers_by_question_id).
  redact_json_strings(questions);
  for (Json& question : questions) {
    auto id = question.find("id");
    if (id != question.end() && id->is_string()) *id = shown_question_id(id->get_ref<const std::string&>());
  }
  std::string summary_source;
  for (const Json& question : questions) {
    const Json& text = json_member(question, "question");
    if (!text.is_string()) continue;
    if (!summary_source.empty()) summary_source += " / ";
    summary_source += text.get_ref<const std::string&>();
  }
  if (summary_source.empty()) summary_source = activity.summary;
  Json item = Json::object();
  item["requestId"] = std::string(*request_id);
  item["summary"] = request_line(summary_source);
  item["questions"] = std::move(questions);
  return item;
}

std::string shown_question_id(std::string_view id) { return redact_secrets(id); }

Json answers_by_question_id(const Json& answers, std::span<const Json> questions) {
  if (!answers.is_object()) return answers;
  auto own_id = [&](const std::string& name) -> const std::string* {
    const std::string* shown_match = nullptr;
    for (const Json& question : questions) {
      const Json& id = json_member(question, "id");
      if (!id.is_string()) continue;
      const std::string& text = id.get_ref<const std::string&>();
      if (text == name) return &text;
      if (shown_match == nullptr && shown_question_id(text) == name) shown_match = &text;
    }
    return shown_match;
  };
  Json renamed = Json::object();
  for (const auto& [name, value] : answers.items()) {
    const std::string* id = own_id(name);
    renamed[id != nullptr ? *id : name] = value;
  }
  return renamed;
}

std::optional<Json> parse_question(JsonElementCursor& cursor) {
  for (; cursor.next != cursor.end; ++cursor.next) {
    const Json& element = *cursor.next;
    const auto text = json_str_field(element, "question");
    if (!text) continue;
    Json options = Json::array();
    if (const Json& raw = json_member(element, "options"); raw.is_array()) {
      JsonElementCursor inner{raw.begin(), raw.end()};
      while (auto option = parse_question_option(inner)) options.push_back(std::move(*option));
    }
    const Json& multi = json_member(element, "multiSelect");
    Json record = Json::object();
    record["id"] = std::string(json_str_field(element, "id").value_or(*text));
    record["header"] = std::string(json_str_field(element, "header").value_or("Question"));
    record["question"] = std::string(*text);
    record["multiSelect"] = multi.is_boolean() && multi.get<bool>();
    record["options"] = std::move(options);
    ++cursor.next;
    return record;
  }
  return std::nullopt;
}

std::optional<Json> parse_question_option(JsonElementCursor& cursor) {
  for (; cursor.next != cursor.end; ++cursor.next) {
    const Json& element = *cursor.next;
    const auto label = json_str_field(element, "label");
    if (!label) continue;
    const Json& description = json_member(element, "description");
    Json record = Json::object();
    record["label"] = std::string(*label);
    record["description"] =
        description.is_string() ? std::string(request_detail::trimmed_string(description)) : std::string();
    ++cursor.next;
    return record;
  }
  return std::nullopt;
}

std::vector<Json> parse_questions(const Json& payload) {
  std::vector<Json> out;
  const Json& questions = json_member(payload, "questions");
  if (!questions.is_array()) return out;
  JsonElementCursor cursor{questions.begin(), questions.end()};
  while (auto question = parse_question(cursor)) out.push_back(std::move(*question));
  return out;
}

std::expected<Json, std::string> apply_user_input_answers(std::span<const Json> questions, const Json* answers) {
  using request_detail::with_id;
  Json record = Json::object();
  const bool have_answers = answers != nullptr && answers->is_object();
  if (questions.empty()) {
    if (!have_answers) return record;
    for (const auto& [name, value] : answers->items()) {
      auto normalised = normalize_answer(name, value);
      if (!normalised) return std::unexpected(std::move(normalised.error()));
      record[name] = *normalised;
    }
    return record;
  }
  auto question_id = [](const Json& q) {
    const Json& id = json_member(q, "id");
    return id.is_string() ? id.get<std::string>() : std::string();
  };
  if (have_answers)
    for (const auto& [name, value] : answers->items())
      if (std::ranges::none_of(questions, [&](const Json& q) { return json_member(q, "id") == Json(name); }))
        return std::unexpected("answers names an unknown question: " + name);
  for (const Json& question : questions) {
    const std::string id = question_id(question);
    if (!have_answers || !answers->contains(id)) return std::unexpected("answers is missing the question " + id);
    auto normalised = normalize_answer(id, answers->at(id));
    if (!normalised) return std::unexpected(std::move(normalised.error()));
    if (json_member(question, "multiSelect") == Json(true)) {
      record[id] = *normalised;
    } else if (normalised->size() == 1) {
      record[id] = normalised->front();
    } else {
      return std::unexpected(with_id("{} takes a single answer", id));
    }
  }
  return record;
}

std::expected<std::vector<std::string>, std::string> normalize_answer(std::string_view question_id, const Json& answer) {
  const auto bad = [&] { return std::unexpected(request_detail::with_id(request_detail::kBadAnswer, question_id)); };
  if (answer.is_string()) {
    const std::string_view text = request_detail::trimmed_string(answer);
    if (text.empty()) return bad();
    return std::vector<std::string>{std::string(text)};
  }
  if (!answer.is_array() || answer.empty()) return bad();
  std::vector<std::string> out;
  for (const Json& element : answer) {
    if (!element.is_string()) return bad();
    const std::string_view text = request_detail::trimmed_string(element);
    if (text.empty()) return bad();
    out.emplace_back(text);
  }
  return out;
}

std::optional<std::string> extract_request_arg(const Json* args, std::string_view args_text, std::string_view key) {
  if (args != nullptr) {
    const auto value = json_str_field(*args, key);
    if (!value) return std::nullopt;
    return std::string(*value);
  }
  const std::string needle = "\"" + std::string(key) + "\":";
  const std::size_t at = args_text.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t from = at + needle.size();
  while (from < args_text.size()) {
    const std::size_t len = support::unicode_white_space_at(args_text, from);
    if (len == 0) break;
    from += len;
  }
  auto value = request_detail::read_json_string(args_text, from);
  if (!value) return std::nullopt;
  const std::string_view trimmed = support::trim_unicode_white_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<OpenRequest> OpenRequestScan::next_open_request() {
  while (at_ < activities_.size()) {
    const OrchestrationThreadActivity& activity = activities_[at_++];
    RequestFamily family;
    if (activity.kind == "user-input.requested") family = RequestFamily::user_input;
    else if (activity.kind == "approval.requested") family = RequestFamily::approval;
    else continue;
    const auto request_id = json_str_field(contracts::json_of(activity.payload), "requestId");
    if (!request_id) continue;
    if (turn_id_ && activity.turn_id && activity.turn_id->view() != *turn_id_) continue;
    RequestKey key{family, std::string(*request_id)};
    if (resolved_.contains(key) || !returned_.insert(key).second) continue;
    return OpenRequest{&activity, family};
  }
  return std::nullopt;
}

}  // namespace kavri::server::integration
