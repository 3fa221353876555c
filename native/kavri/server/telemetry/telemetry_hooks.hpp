// Serves the four telemetry methods of the method table: server.retryResourceTelemetry,
// server.getResourceTelemetryHistory, server.getProcessResourceHistory and server.getProcessDiagnostics.
#pragma once

#include "kavri/server/methods/method_hooks.hpp"

namespace kavri::server::telemetry {

void add_telemetry_hooks(methods::MethodHooks& hooks);

}  // namespace kavri::server::telemetry
