// Plugs the terminal methods and streams into the method and stream tables.
#pragma once

#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/methods/streams/stream_hooks.hpp"

namespace kavri::server::terminal {

// terminal.open, terminal.write, terminal.resize, terminal.clear, terminal.restart, terminal.close.
void add_terminal_hooks(methods::MethodHooks& hooks);

// terminal.attach, subscribeTerminalEvents, subscribeTerminalMetadata.
void add_terminal_stream_hook(streams::StreamHooks& hooks);

}  // namespace kavri::server::terminal
