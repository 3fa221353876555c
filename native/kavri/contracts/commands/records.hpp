// Records that only commands carry: the user message of a turn start with its attachments, the work a
// turn start asks for before the turn (thread creation, worktree preparation), the messages of an imported
// thread, and the small vocabularies of commands.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/identifiers.hpp"
#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"

namespace kavri::contracts {

// The only reason a client gives for unsettling or unsnoozing ("activity" is the server's own).
enum class UserReason { User };
inline constexpr std::array<std::string_view, 1> kUserReasonNames = {"user"};
constexpr const auto& enum_names(UserReason) { return kUserReasonNames; }

// The stored attachment that an upload becomes: its own id when the upload carries one, else its name.
// The image data stays behind.
inline ChatAttachment stored_attachment(const UploadChatAttachment& upload) {
  return ChatAttachment{
      .id = upload.id ? *upload.id : upload.name,
      .name = upload.name,
      .mime_type = upload.mime_type,
      .size_bytes = upload.size_bytes,
  };
}

// The user message of a turn start (its role is always "user"). `Attachment` is the upload form, whose
// images carry their data, or the stored form, which names the stored file.
template <class Attachment>
struct BasicTurnStartMessage {
  MessageId message_id{};
  std::string text{};  // any text, the empty one included
  std::vector<Attachment> attachments{};
  bool operator==(const BasicTurnStartMessage&) const = default;
};
using TurnStartMessage = BasicTurnStartMessage<UploadChatAttachment>;
using StoredTurnStartMessage = BasicTurnStartMessage<ChatAttachment>;

// Create the thread before the turn (the turn start's thread id names it).
struct BootstrapCreateThread {
  ProjectId project_id{};
  std::string title{};
  ModelSelection model_selection{};
  RuntimeMode runtime_mode = kDefaultRuntimeMode;
  ProviderInteractionMode interaction_mode = kDefaultProviderInteractionMode;
  std::optional<std::string> branch{};         // written as null when empty
  std::optional<std::string> worktree_path{};  // written as null when empty
  IsoDateTime created_at{};
  std::optional<ThreadOrigin> origin{};  // left out when empty
  bool operator==(const BootstrapCreateThread&) const = default;
};

// Make a new git worktree for the thread before the turn.
struct BootstrapPrepareWorktree {
  std::string project_cwd{};
  std::string base_branch{};
  std::optional<std::string> branch{};    // left out when empty
  std::optional<bool> start_from_origin{};  // left out when empty
  bool operator==(const BootstrapPrepareWorktree&) const = default;
};

// Every member is left out when empty; a bootstrap without any is written as {}.
struct TurnStartBootstrap {
  std::optional<BootstrapCreateThread> create_thread{};
  std::optional<BootstrapPrepareWorktree> prepare_worktree{};
  std::optional<bool> run_setup_script{};
  bool operator==(const TurnStartBootstrap&) const = default;
};

// One message of an imported thread; its role is user or assistant.
struct ThreadHistoryImportMessage {
  MessageId message_id{};
  OrchestrationMessageRole role = OrchestrationMessageRole::User;
  std::string text{};
  IsoDateTime created_at{};
  bool operator==(const ThreadHistoryImportMessage&) const = default;
};

}  // namespace kavri::contracts
