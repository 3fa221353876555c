// Seeing, making and removing this environment's link to the pool (qlix.getLink, qlix.link, qlix.unlink): with
// a pasted master token (registering this machine), by importing the account-switching tool's state, or with
// the access token of the Vorn sign-in. Every answer is the QlixLinkStatus, which never carries a token.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "kavri/server/qlix/context.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::qlix {

inline constexpr std::string_view kImportToken = "__import__";

using QlixOutcome = std::expected<support::Json, std::string>;
using QlixLinked = std::expected<QlixConfig, std::string>;

// QlixLinkStatus; loads the link (which may import the tool's state).
support::Json qlix_link_status(const QlixContext& context);

// The body of qlix.link: the OAuth access token wins over `token`; "__import__" imports the tool's state.
// Answers the status afterwards.
QlixOutcome qlix_link_task(const QlixContext& context, std::optional<std::string> oauth_access_token,
                           std::optional<std::string> token, std::optional<std::string> server);
// The body of qlix.unlink: the link removed and the import turned off until the next link.
QlixOutcome qlix_unlink_task(const QlixContext& context);

QlixLinked link_with_master_token(const QlixContext& context, const std::optional<std::string>& server,
                                  const std::string& token);
QlixLinked link_with_vorn_oauth(const QlixContext& context, const std::optional<std::string>& server,
                                const std::string& access_token);

// The base address of a new link: `server` trimmed when not blank, else the default; no trailing "/".
std::string chosen_qlix_server(const QlixContext& context, const std::optional<std::string>& server);

// {"hostname", "os"} sent when this machine is registered.
support::Json machine_description(const QlixContext& context);
// /etc/hostname trimmed, else HOSTNAME, else COMPUTERNAME (each as set, even empty), else "kavricode".
std::string machine_host_name(const QlixContext& context);
// "linux {VERSION_ID of os-release} ({kernel release})", trimmed.
std::string machine_os_description(const QlixContext& context);

}  // namespace kavri::server::qlix
