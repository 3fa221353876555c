// One page invocation from start to answer: the command authority first, then the platform commands for
// "plugin:" names or the application's command table for the others; a name nobody handles answers
// "Command <name> not found".
//
// How the shell calls it, from its script-message handler (main thread):
//
//   desktop::Invocation inv{.command = cmd, .args = args, .window_label = "main",
//                           .webview_label = "main", .page_url = uri, .from_window = true};
//   desktop::route_invocation(context.authority, platform, table, std::move(inv),
//                             [reply](desktop::CommandResult r) { reply_to_page(std::move(r)); });
#pragma once

#include "kavri/desktop/commands/command_table.hpp"
#include "kavri/desktop/commands/platform_commands.hpp"
#include "kavri/desktop/context/application_context.hpp"

namespace kavri::desktop {

void route_invocation(const AuthorityState& authority, PlatformCommands& platform, const CommandTable& table,
                      Invocation invocation, Responder respond);

// The page's reply message for a result: {"ok":true,"value":…} or {"ok":false,"error":…}, compact text.
std::string reply_text(const CommandResult& result);

}  // namespace kavri::desktop
