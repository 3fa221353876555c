#include "kavri/server/terminal/terminal_error.hpp"

#include <utility>

#include "kavri/support/json.hpp"

namespace kavri::server::terminal {

namespace {
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
}  // namespace

std::string terminal_error_text(const TerminalError& error) {
  return std::visit(Overloaded{
                        [](const TerminalCwdNotFound& e) { return "Terminal cwd does not exist: " + e.cwd; },
                        [](const TerminalCwdNotDirectory& e) { return "Terminal cwd is not a directory: " + e.cwd; },
                        [](const TerminalSessionLookup& e) {
                          return "terminal " + e.terminal_id + " on thread " + e.thread_id + " not found";
                        },
                        [](const TerminalManagerFailure& e) { return "pty: " + e.message; },
                    },
                    error);
}

TerminalError to_terminal_manager_error(std::string message) { return TerminalManagerFailure{std::move(message)}; }

RpcError terminal_error_to_rpc_error(const TerminalError& error) {
  std::string text = terminal_error_text(error);
  support::Json details = support::Json::object();
  std::visit(Overloaded{
                 [&](const TerminalCwdNotFound& e) {
                   details["_tag"] = "TerminalCwdNotFoundError";
                   details["cwd"] = e.cwd;
                 },
                 [&](const TerminalCwdNotDirectory& e) {
                   details["_tag"] = "TerminalCwdNotDirectoryError";
                   details["cwd"] = e.cwd;
                 },
                 [&](const TerminalSessionLookup& e) {
                   details["_tag"] = "TerminalSessionLookupError";
                   details["threadId"] = e.thread_id;
                   details["terminalId"] = e.terminal_id;
                 },
                 [&](const TerminalManagerFailure&) {
                   details["_tag"] = "TerminalManagerError";
                   details["message"] = text;
                 },
             },
             error);
  return RpcError{RpcErrorCode::rejected, std::move(text), std::move(details)};
}

}  // namespace kavri::server::terminal
