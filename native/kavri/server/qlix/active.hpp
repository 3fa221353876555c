// The active account snapshot (qlix.getActive): the Claude account the pool serves now, the proxy status,
// donation, today's time, live sessions and machines, and a summary of the Codex side. It also hands the
// Claude settings version the pool reports to the settings sync.
#pragma once

#include <optional>

#include "kavri/server/qlix/context.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::qlix {

// QlixActiveSnapshot: unavailable "state-missing" without a link; else ready from GET /accounts/active and
// GET /accounts (a failed request only leaves its part empty).
support::Json qlix_active_snapshot(const QlixContext& context);

// QlixActiveReadySnapshot of the link and the two answers as the request layer gave them.
support::Json build_active_snapshot(const QlixConfig& link, const support::Json* active_answer,
                                    const support::Json* accounts_answer, const QlixContext& context);

// QlixCodexActive of the active answer's "codex"."active" object.
support::Json map_codex_active(const support::Json& record);

}  // namespace kavri::server::qlix
