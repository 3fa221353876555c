/*
 * Checks an invocation against the authority, then hands it to the platform commands or the
 * application's table by its name prefix. Whichever accepts it takes over answering; the router
 * itself answers only refusals and names that nobody handled.
 */
#include "kavri/desktop/commands/router.hpp"

namespace kavri::desktop {

void route_invocation(const AuthorityState& authority, PlatformCommands& platform, const CommandTable& table,
                      Invocation invocation, Responder respond) {
  Caller caller{invocation.window_label, invocation.webview_label, invocation.page_url};
  auto admission = authority.admit(caller, invocation.command);
  if (!admission) return respond(reject(std::move(admission.error())));
  // Copied because the table branch moves the invocation away, while the fallback answer still
  // needs the name.
  const std::string name = invocation.command;
  if (name.starts_with("plugin:")) {
    if (platform.invoke(invocation, *admission, respond)) return;
  } else if (table.invoke_handler(std::move(invocation), respond)) {
    return;
  }
  respond(reject(not_found_text(name)));
}

std::string reply_text(const CommandResult& result) {
  support::Json reply = support::Json::object();
  reply["ok"] = result.has_value();
  if (result) reply["value"] = *result;
  else reply["error"] = result.error();
  return support::to_json_text(reply);
}

}  // namespace kavri::desktop
