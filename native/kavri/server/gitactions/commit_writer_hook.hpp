// The commit-message writer as the stacked git action sees it: the `write_commit_message` member of
// MethodHooks, filled by the provider side when the server runs a Claude CLI. Its failure texts that the
// action itself tells apart live here.
#pragma once

#include <string_view>

namespace kavri::server::gitactions {

// The action's own text when no writer is plugged in.
inline constexpr std::string_view kNoClaudeCli =
    "no Claude CLI is configured on this machine's server, so nothing can write the message";
// The writer found nothing to describe; the action then finds nothing to commit and says so itself.
inline constexpr std::string_view kNothingStaged = "nothing is staged";

}  // namespace kavri::server::gitactions
