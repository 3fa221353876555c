// Starts the loopback stand-in of the Messages API (messages_api_standin.mjs, run by node from the search
// path) for tests that run the real claude CLI offline, and tells where it listens.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <string>

#include <boost/asio/this_coro.hpp>
#include <stdexcept>

#include "kavri/support/process/child.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::claude::testing {

struct MessagesApiStandIn {
  support::process::Child child;  // ends with the last handle
  std::string base_url;            // http://127.0.0.1:<port>
  std::filesystem::path record;    // one JSON line per request received
};

// The repository root, from the fixtures folder the test build names; node_modules/.bin/claude of it
// (installed by npm ci). Starting the stand-in: node with the script, waiting for its port; `record` receives
// the requests. Header-only: it is compiled into test binaries, which know the fixtures folder.
inline std::filesystem::path repo_root() {
#ifdef KAVRI_FIXTURES_DIR
  return std::filesystem::path(KAVRI_FIXTURES_DIR).parent_path();
#else
  return std::filesystem::current_path();
#endif
}

inline std::filesystem::path real_claude_program() { return repo_root() / "node_modules" / ".bin" / "claude"; }

inline boost::asio::awaitable<MessagesApiStandIn> start_messages_api_standin(std::filesystem::path record) {
  auto executor = co_await boost::asio::this_coro::executor;
  support::process::Command command;
  command.program = "node";
  command.args = {(repo_root() / "native" / "kavri" / "claude" / "testing" / "messages_api_standin.mjs").string(),
                  record.string()};
  command.stderr_mode = support::process::Stdio::inherit;
  auto child = support::process::spawn(executor, command);
  if (!child) throw std::runtime_error(child.error().message());
  support::process::LineReader lines(*child->take_stdout());
  auto reading = lines.next();
  auto first = co_await std::move(reading);
  const std::string text(first.text);
  if (first.kind != support::process::LineReader::Kind::line || !text.starts_with("PORT "))
    throw std::runtime_error("the Messages API stand-in did not start");
  MessagesApiStandIn standin;
  standin.child = std::move(*child);
  standin.base_url = "http://127.0.0.1:" + text.substr(5);
  standin.record = std::move(record);
  co_return standin;
}


}  // namespace kavri::claude::testing
