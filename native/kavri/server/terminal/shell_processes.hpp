// The processes a terminal's shell started, as the system lists them: the shell leads a session of its own
// on its terminal, and every job it runs (background ones too, in process groups of their own under job
// control) stays in that session unless it leaves it deliberately.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kavri::server::terminal {

// SIGKILL to every process group of the session `session_id` (a shell's pid), a few rounds until no
// process of it runs; zombies are left to their parents. The caller makes sure the id is still its
// shell's (the shell not reaped yet).
void end_process_session(int session_id, const std::filesystem::path& proc_root = "/proc");

// SIGKILL to every process below `pid` (children, theirs, and so on), a few rounds until none runs. A shell
// is the subreaper of what it starts (spawn_shell_on_pty): a program that left the shell's session (setsid,
// a daemon's double fork) is handed to the shell when its parent ends, never to the system, so it stays
// below the shell for as long as the shell runs. The caller keeps `pid` from starting more meanwhile (it is
// stopped) and from being reaped.
void end_process_descendants(int pid, const std::filesystem::path& proc_root = "/proc");

// Whether a program the shell started runs in the terminal's foreground: an interactive shell gives the
// terminal to each job it runs in the foreground (a process group of the job's own) and takes it back when
// the job ends, so any foreground group but the shell's own is such a program. False without one.
bool shell_has_foreground_child(int shell_pid, std::optional<int> foreground_group);

}  // namespace kavri::server::terminal
