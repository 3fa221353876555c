// A thread's terminals and browser tabs end with the thread: when its deletion arrives on the event broadcast,
// and at start and after a lag for every thread deleted meanwhile.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <memory>

#include "kavri/support/async/task.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::server::terminal {

// Closes the terminals (close_terminal_sessions) and the browser tabs of deleted threads as their deletions come.
support::async::TaskHandle spawn_deleted_thread_closer(boost::asio::any_io_executor executor,
                                                        std::shared_ptr<AppState> state);

// Closes every terminal of the server, with the processes of their shells' sessions: the server's stop.
void close_all_terminals(const AppState& state);

}  // namespace kavri::server::terminal
