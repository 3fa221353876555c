#include "kavri/provider/codex_mapper.hpp"

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::provider {
using contracts::OrchestrationSessionStatus;

CodexMapper new_codex_mapper(contracts::ThreadId thread_id, std::optional<contracts::ProviderInstanceId> instance,
                             contracts::RuntimeMode runtime_mode) {
  CodexMapper mapper;
  mapper.thread_id = std::move(thread_id);
  mapper.provider_instance_id = std::move(instance);
  mapper.runtime_mode = runtime_mode;
  return mapper;
}

std::optional<server::ProviderCursor> build_codex_session_record(const CodexMapper& mapper) {
  if (!mapper.codex_thread_id) return std::nullopt;
  return server::ProviderCursor{"codex", *mapper.codex_thread_id, std::nullopt};
}

contracts::CommandId new_provider_command_id(CodexMapper& mapper, std::string_view purpose) {
  ++mapper.command_counter;
  return contracts::CommandId::trusted("provider:" + mapper.thread_id.str() + ":" + std::string(purpose) + ":" +
                                       support::new_uuid_v4());
}

contracts::InternalCommand build_session_set_command(CodexMapper& mapper, OrchestrationSessionStatus status,
                                                     std::optional<std::string> last_error) {
  const std::string now = core::now_iso();
  contracts::OrchestrationSession session;
  session.thread_id = mapper.thread_id;
  session.status = status;
  session.provider_name = mapper.provider_name;
  session.provider_instance_id = mapper.provider_instance_id;
  session.runtime_mode = mapper.runtime_mode;
  if (mapper.open_turn &&
      (status == OrchestrationSessionStatus::Starting || status == OrchestrationSessionStatus::Running))
    session.active_turn_id = mapper.open_turn->turn_id;
  session.last_error = std::move(last_error);
  session.updated_at = now;
  contracts::ThreadSessionSetCommand command;
  command.command_id = new_provider_command_id(mapper, "thread-session-set");
  command.thread_id = mapper.thread_id;
  command.session = std::move(session);
  command.created_at = now;
  return command;
}

std::vector<contracts::InternalCommand> reset_and_open_turn(CodexMapper& mapper) {
  mapper.codex_turn_id.reset();
  mapper.streamed_message_items.clear();
  const std::string turn = support::new_uuid_v4();
  mapper.open_turn = CodexOpenTurn{contracts::TurnId::trusted(turn), contracts::MessageId::trusted("assistant:" + turn),
                                   core::now_iso()};
  std::vector<contracts::InternalCommand> commands;
  commands.push_back(build_session_set_command(mapper, OrchestrationSessionStatus::Running, std::nullopt));
  return commands;
}

std::string codex_exit_text(std::optional<std::int32_t> code) {
  return "codex app-server exited with code " + (code ? std::to_string(*code) : std::string("unknown"));
}

std::vector<contracts::InternalCommand> CodexMessageMapper::map_codex_message(CodexMapper& mapper,
                                                                              const codex::CodexMessage& message) {
  std::vector<contracts::InternalCommand> commands;
  const auto* exited = std::get_if<codex::Exited>(&message);
  if (!exited) return commands;
  const std::string text = codex_exit_text(exited->code);
  const std::string now = core::now_iso();
  contracts::ThreadActivityAppendCommand append;
  append.command_id = new_provider_command_id(mapper, "thread-activity-append");
  append.thread_id = mapper.thread_id;
  append.activity.id = contracts::EventId::trusted(support::new_uuid_v4());
  append.activity.tone = contracts::OrchestrationThreadActivityTone::Error;
  append.activity.kind = "runtime.error";
  append.activity.summary = "Runtime error";
  support::Json payload = support::Json::object();
  payload["message"] = text;
  append.activity.payload = contracts::make_json_value(std::move(payload));
  if (mapper.open_turn) append.activity.turn_id = mapper.open_turn->turn_id;
  append.activity.created_at = now;
  append.created_at = now;
  commands.push_back(std::move(append));
  mapper.open_turn.reset();
  mapper.codex_turn_id.reset();
  commands.push_back(build_session_set_command(mapper, OrchestrationSessionStatus::Error, text));
  return commands;
}

std::shared_ptr<CodexMessageMapper> default_codex_message_mapper() {
  return std::make_shared<CodexMessageMapper>();
}

}  // namespace kavri::provider
