/*
 * Converts commands between their unions and forms. A client or internal command is moved into the
 * union of all commands according to its type; a turn start is copied member by member, with its
 * attachments converted one at a time.
 */
#include "kavri/contracts/commands/commands.hpp"

#include <utility>

namespace kavri::contracts {

OrchestrationCommand to_orchestration_command(ClientCommand command) {
  return std::visit([](auto&& c) { return OrchestrationCommand(std::move(c)); }, std::move(command));
}

OrchestrationCommand to_orchestration_command(InternalCommand command) {
  return std::visit([](auto&& c) { return OrchestrationCommand(std::move(c)); }, std::move(command));
}

ThreadTurnStartCommand to_stored_form(const ClientThreadTurnStartCommand& command) {
  ThreadTurnStartCommand stored{
      .command_id = command.command_id,
      .thread_id = command.thread_id,
      .message = {.message_id = command.message.message_id, .text = command.message.text, .attachments = {}},
      .model_selection = command.model_selection,
      .title_seed = command.title_seed,
      .runtime_mode = command.runtime_mode,
      .interaction_mode = command.interaction_mode,
      .bootstrap = command.bootstrap,
      .source_proposed_plan = command.source_proposed_plan,
      .created_at = command.created_at,
  };
  // Uploads and stored attachments are different types, so the list starts empty and is filled in
  // the order of the uploads. A message without uploads keeps an empty list.
  stored.message.attachments.reserve(command.message.attachments.size());
  for (const auto& upload : command.message.attachments) stored.message.attachments.push_back(stored_attachment(upload));
  return stored;
}

}  // namespace kavri::contracts
