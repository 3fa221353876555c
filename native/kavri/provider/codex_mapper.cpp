/*
 * Creates and resets the mapper state of a Codex session and forwards each app-server message to
 * the mapping functions.
 */
#include "kavri/provider/codex_mapper.hpp"

#include "kavri/provider/mapping/codex_messages.hpp"

namespace kavri::provider {

// Fields not set here keep their defaults. The app-server thread id is among them, so
// build_codex_session_record gives nothing until that id is filled in.
ProviderMapper new_codex_mapper(contracts::ThreadId thread_id, std::optional<contracts::ProviderInstanceId> instance,
                                contracts::RuntimeMode runtime_mode) {
  ProviderMapper mapper;
  mapper.thread_id = std::move(thread_id);
  mapper.provider_name = mapping::kCodexProviderName;
  mapper.provider_instance_id = std::move(instance);
  mapper.runtime_mode = runtime_mode;
  return mapper;
}

std::optional<server::ProviderCursor> build_codex_session_record(const ProviderMapper& mapper) {
  if (!mapper.codex_thread_id) return std::nullopt;
  return server::ProviderCursor{std::string(mapping::kCodexProviderName), *mapper.codex_thread_id, std::nullopt};
}

// The old turn's ids, error, streamed items and file changes are cleared before open_turn, so they
// cannot be taken for the new turn's. pending_server_requests is left alone on purpose.
std::vector<contracts::InternalCommand> reset_and_open_turn(ProviderMapper& mapper) {
  mapper.codex_turn_id.reset();
  mapper.codex_turn_error.reset();
  mapper.streamed_message_items.clear();
  mapper.codex_file_changes.clear();
  mapper.message_item.reset();
  return mapping::open_turn(mapper).commands;
}

std::vector<contracts::InternalCommand> CodexMessageMapper::map_codex_message(ProviderMapper& mapper,
                                                                              const codex::CodexMessage& message) {
  return mapping::map_codex_message(mapper, message);
}

std::shared_ptr<CodexMessageMapper> default_codex_message_mapper() {
  return std::make_shared<CodexMessageMapper>();
}

}  // namespace kavri::provider
