#include "kavri/server/integration/requests.hpp"

#include <gtest/gtest.h>

#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::server::integration {
namespace {

const std::vector<std::string> kRequestRoots{"/work/app"};

OrchestrationThreadActivity activity(std::string kind, Json payload, std::string summary = {},
                                     std::optional<std::string> turn = std::nullopt) {
  OrchestrationThreadActivity a;
  a.kind = std::move(kind);
  a.summary = std::move(summary);
  a.payload = contracts::make_json_value(std::move(payload));
  if (turn) a.turn_id = contracts::TurnId::trusted(*turn);
  return a;
}

Json approval(Json payload) { return *build_approval_request(activity("approval.requested", std::move(payload)), kRequestRoots); }

TEST(ApprovalRequest, ToolArgumentsBecomeTheDetail) {
  EXPECT_EQ(approval({{"requestId", "r1"}, {"toolName", "Bash"}, {"detail", R"(Bash: {"command":"ls -la","description":"x"})"}}),
            (Json{{"requestId", "r1"}, {"toolName", "Bash"}, {"kind", "tool"}, {"detail", "ls -la"}, {"summary", "Bash: ls -la"}}));
  EXPECT_EQ(approval({{"requestId", "r2"}}),
            (Json{{"requestId", "r2"}, {"toolName", nullptr}, {"kind", "tool"}, {"detail", nullptr}, {"summary", "Approval requested"}}));
  EXPECT_EQ(build_approval_request(activity("approval.requested", {{"requestId", " "}}), kRequestRoots), std::nullopt);
}

TEST(ApprovalRequest, DetailCases) {
  struct Case {
    const char* name;
    Json payload;
    std::string detail;
  };
  const std::vector<Case> cases{
      {"path made relative", {{"toolName", "Edit"}, {"detail", R"(Edit: {"file_path":"/work/app/src/a.ts"})"}}, "src/a.ts"},
      {"path read out of a detail cut short", {{"toolName", "Write"}, {"detail", R"(Write: {"file_path": "/work/app/b.ts", "content": "abc)"}}, "b.ts"},
      {"tool name not followed by a colon", {{"toolName", "Bash"}, {"detail", "Bash run ls"}}, "Bash run ls"},
      {"json that is no object", {{"toolName", "X"}, {"detail", R"(X: ["url"])"}}, R"(["url"])"},
      {"url after the command keys", {{"toolName", "WebFetch"}, {"detail", R"(WebFetch: {"url":"https://a.dev","prompt":"p"})"}}, "https://a.dev"},
      {"secret masked", {{"toolName", "Bash"}, {"detail", R"(Bash: {"command":"export TOKEN=ghp_16C7e42F292c6912E7710c838347Ae178B4a"})"}},
       "export TOKEN=ghp_***"},
  };
  for (const Case& c : cases) {
    Json payload = c.payload;
    payload["requestId"] = "r";
    EXPECT_EQ(approval(payload)["detail"], c.detail) << c.name;
  }
  const Json long_detail = approval({{"requestId", "r"}, {"toolName", "Bash"}, {"detail", std::string(400, 'a') + " b"}});
  EXPECT_EQ(long_detail["detail"], std::string(299, 'a') + "\u2026");
  EXPECT_EQ(count_scalar_values(long_detail["summary"].get<std::string>()), 300u);
}

TEST(ApprovalRequest, Kind) {
  EXPECT_EQ(approval({{"requestId", "r"}, {"requestKind", "file-read"}, {"requestType", "exec_command_approval"}})["kind"], "file-read");
  EXPECT_EQ(approval({{"requestId", "r"}, {"requestKind", "other"}, {"requestType", "exec_command_approval"}})["kind"], "command");
  EXPECT_EQ(approval({{"requestId", "r"}, {"requestType", "apply_patch_approval"}})["kind"], "file-change");
}

TEST(UserInputRequest, QuestionsAndTheirIdsAreMasked) {
  const Json payload{{"requestId", "q1"},
                     {"questions",
                      {{{"id", "sk-proj-abcdefghijklmnop1234"},
                        {"question", "Use key sk-proj-abcdefghijklmnop1234?"},
                        {"options", {{{"label", "Yes"}}}}},
                       {{"question", " Which branch? "}, {"header", " "}, {"multiSelect", "true"}}}}};
  const Json item = *build_user_input_request(activity("user-input.requested", payload, "Questions"));
  EXPECT_EQ(item["questions"][0]["id"], "sk-***");
  EXPECT_EQ(item["questions"][0]["question"], "Use key sk-***?");
  EXPECT_EQ(item["questions"][1], (Json{{"id", "Which branch?"}, {"header", "Question"}, {"question", "Which branch?"},
                                        {"multiSelect", false}, {"options", Json::array()}}));
  EXPECT_EQ(item["summary"], "Use key sk-***? / Which branch?");
  const Json none = *build_user_input_request(activity("user-input.requested", {{"requestId", "q2"}, {"questions", {1, "x"}}}, "Asked"));
  EXPECT_EQ(none["questions"], Json::array());
  EXPECT_EQ(none["summary"], "Asked");
}

// An answer names a question by the id the stream showed; masked, it still finds the question's own id.
TEST(UserInputRequest, AnswersNameQuestionsByTheirShownIds) {
  const std::vector<Json> questions{{{"id", "Keep the password Sup3rSecretPw9?"}, {"question", "Keep the password Sup3rSecretPw9?"}},
                                    {{"id", "color"}, {"question", "Which color?"}}};
  EXPECT_EQ(shown_question_id("Keep the password Sup3rSecretPw9?"), "Keep the password ***?");
  EXPECT_EQ(shown_question_id("color"), "color");
  const Json answers{{"Keep the password ***?", "Yes"}, {"color", "Red"}, {"nope", "x"}};
  EXPECT_EQ(answers_by_question_id(answers, questions),
            (Json{{"Keep the password Sup3rSecretPw9?", "Yes"}, {"color", "Red"}, {"nope", "x"}}));
  // an own id wins over a shown one that happens to read the same
  const std::vector<Json> twins{{{"id", "use sk-proj-abcdefghijklmnop1234"}, {"question", "x"}}, {{"id", "use sk-***"}, {"question", "y"}}};
  EXPECT_EQ(answers_by_question_id(Json{{"use sk-***", "1"}}, twins), (Json{{"use sk-***", "1"}}));
  const Json named = answers_by_question_id(Json{{"Keep the password ***?", "Yes"}, {"color", "Red"}}, questions);
  EXPECT_EQ(*apply_user_input_answers(questions, &named), (Json{{"Keep the password Sup3rSecretPw9?", "Yes"}, {"color", "Red"}}));
}

TEST(ParseQuestion, OptionsKeepOrderAndDefaults) {
  const Json questions{{{"id", 5},
                        {"question", "Pick"},
                        {"options", {{{"label", " A "}, {"description", " first "}}, {{"description", "no label"}}, {{"label", "B"}, {"description", 3}}}}},
                       {{"question", "Pick"}, {"options", "A"}}};
  const auto records = parse_questions(Json{{"questions", questions}});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["id"], "Pick");
  EXPECT_EQ(records[1]["id"], "Pick");
  EXPECT_EQ(records[0]["options"], (Json{{{"label", "A"}, {"description", "first"}}, {{"label", "B"}, {"description", ""}}}));
  EXPECT_EQ(records[1]["options"], Json::array());
}

TEST(UserInputAnswers, Checks) {
  const std::vector<Json> questions{Json{{"id", "db"}, {"multiSelect", false}}, Json{{"id", "envs"}, {"multiSelect", true}}};
  struct Case {
    const char* name;
    std::optional<Json> answers;
    std::string error;  // empty: success
  };
  const std::vector<Case> cases{
      {"unknown name", Json{{"zzz", "x"}, {"db", "pg"}, {"envs", "a"}}, "answers names an unknown question: zzz"},
      {"none given", std::nullopt, "answers is missing the question db"},
      {"empty", Json::object(), "answers is missing the question db"},
      {"blank element", Json{{"db", "pg"}, {"envs", {"a", " "}}}, "the answer to envs must be a string or a list of strings"},
      {"number", Json{{"db", 1}, {"envs", "a"}}, "the answer to db must be a string or a list of strings"},
      {"several for a single answer", Json{{"db", {"pg", "my"}}, {"envs", "a"}}, "db takes a single answer"},
  };
  for (const Case& c : cases) {
    const auto result = apply_user_input_answers(questions, c.answers ? &*c.answers : nullptr);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  const Json good{{"db", {" pg "}}, {"envs", "prod"}};
  EXPECT_EQ(apply_user_input_answers(questions, &good).value(), (Json{{"db", "pg"}, {"envs", {"prod"}}}));
  const Json free{{"b", "x"}, {"a", {"y", "z"}}};
  EXPECT_EQ(apply_user_input_answers({}, &free).value(), (Json{{"a", {"y", "z"}}, {"b", {"x"}}}));
  EXPECT_EQ(apply_user_input_answers({}, nullptr).value(), Json::object());
}

TEST(OpenRequests, EachOpenRequestOnce) {
  const std::vector<OrchestrationThreadActivity> log{
      activity("approval.requested", {{"requestId", "a"}}, {}, "t1"),
      activity("approval.requested", {{"requestId", " a "}}, {}, "t1"),
      activity("user-input.requested", {{"requestId", "a"}}),
      activity("approval.requested", {{"requestId", "done"}}),
      activity("approval.requested", {{"requestId", "old"}}, {}, "t0"),
      activity("tool.completed", {{"requestId", "x"}}),
      activity("approval.requested", Json("r")),
  };
  const std::set<RequestKey> resolved{{RequestFamily::approval, "done"}};
  OpenRequestScan scan(log, resolved, std::string("t1"));
  std::vector<std::pair<const OrchestrationThreadActivity*, RequestFamily>> found;
  while (auto next = scan.next_open_request()) found.emplace_back(next->activity, next->family);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].first, &log[0]);
  EXPECT_EQ(found[1], std::pair(&log[2], RequestFamily::user_input));
}

}  // namespace
}  // namespace kavri::server::integration
