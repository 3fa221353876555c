// Approval and question requests as outside programs see them: compact request items built from a
// thread's "approval.requested" and "user-input.requested" activities, the normalised questions, the check
// of an answer against them, and the scan for the requests of a thread that are still open.
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/server/integration/summary.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::integration {

using contracts::OrchestrationThreadActivity;

// {"detail", "kind", "requestId", "summary", "toolName"}; nothing without a request id.
std::optional<Json> build_approval_request(const OrchestrationThreadActivity& activity, Roots roots);
// {"questions", "requestId", "summary"}, every string of the questions masked; nothing without a request id.
std::optional<Json> build_user_input_request(const OrchestrationThreadActivity& activity);

// A cursor over the elements of a JSON array.
struct JsonElementCursor {
  Json::const_iterator next;
  Json::const_iterator end;
};
// The next question record ({"header", "id", "multiSelect", "options", "question"}), skipping elements
// without a question text; nothing when the array is exhausted.
std::optional<Json> parse_question(JsonElementCursor& cursor);
// The next option record ({"description", "label"}), skipping options without a label.
std::optional<Json> parse_question_option(JsonElementCursor& cursor);
// The question records of a request payload's "questions" array.
std::vector<Json> parse_questions(const Json& payload);

// The id a client sees for a question: its id masked like any text, since an id taken from the question's text
// repeats whatever that text held.
std::string shown_question_id(std::string_view id);
// `answers` with every member that names a question by its shown id renamed to the question's own id; members
// that name an own id, or no question at all, stay as they are.
Json answers_by_question_id(const Json& answers, std::span<const Json> questions);

// The answer record for the questions (member names are question ids), or the message that says what is wrong.
std::expected<Json, std::string> apply_user_input_answers(std::span<const Json> questions, const Json* answers);
std::expected<std::vector<std::string>, std::string> normalize_answer(std::string_view question_id, const Json& answer);

// The trimmed value of `key`: from the argument object when there is one, else read out of the argument text
// (a detail cut short by its producer still names its command).
std::optional<std::string> extract_request_arg(const Json* args, std::string_view args_text, std::string_view key);

enum class RequestFamily { approval, user_input };
using RequestKey = std::pair<RequestFamily, std::string>;

struct OpenRequest {
  const OrchestrationThreadActivity* activity = nullptr;
  RequestFamily family = RequestFamily::approval;
};

// Walks a thread's activities in log order and yields each request that is neither resolved nor already
// yielded and, when a turn is given, belongs to it (an activity without a turn passes).
class OpenRequestScan {
 public:
  OpenRequestScan(std::span<const OrchestrationThreadActivity> activities, const std::set<RequestKey>& resolved,
                  std::optional<std::string> turn_id)
      : activities_(activities), resolved_(resolved), turn_id_(std::move(turn_id)) {}

  std::optional<OpenRequest> next_open_request();

 private:
  std::span<const OrchestrationThreadActivity> activities_;
  std::size_t at_ = 0;
  const std::set<RequestKey>& resolved_;
  std::optional<std::string> turn_id_;
  std::set<RequestKey> returned_;
};

}  // namespace kavri::server::integration
