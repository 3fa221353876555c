// The output reader of one terminal, on a thread of its own: it moves the shell's output into the session's
// history and onto the events channel, writes the terminal's queued input as the shell takes it, follows
// whether a program the shell started runs in the foreground, and reports the shell's exit once the output
// ends. It acts only on the session it was started for (its key and generation), and ends as soon as that
// session is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kavri/server/terminal/pty.hpp"
#include "kavri/server/terminal/registry.hpp"

namespace kavri::server::terminal {

// Starts the reader of the registered session (`key`, `generation`) on a detached thread; the system's text
// when it refused the thread.
std::optional<std::string> start_terminal_pump(const TerminalManager& manager, const TerminalKey& key,
                                               std::uint64_t generation, std::shared_ptr<PtyMaster> reader);

// The reader thread's body. Per chunk of up to 8192 bytes: under "terminals", append it to the history and
// publish {"type":"output","data": the chunk as UTF-8, each chunk decoded on its own}. When a look of the
// foreground (terminal/subprocess_watch.hpp) changes the session's `has_running_subprocess`, a metadata
// upsert is published. At the end of the
// output: the shell's exit is waited for outside "terminals" (a shell that closed its output may run on),
// then the session is marked exited, its input dropped, and {"type":"exited","exitCode","exitSignal":null}
// and a metadata upsert published.
void pump_terminal_output(TerminalManager manager, TerminalKey key, std::uint64_t generation,
                          std::shared_ptr<PtyMaster> reader);

}  // namespace kavri::server::terminal
