// Test helper: loads the shared wire fixtures (fixtures/wire/<family>/<record>.json) that the C++ and
// TypeScript tests both read. Free of gtest so that any component's tests can link it.
//
// A case's input is its "text" when given (raw text, where positions, repeated keys or number forms
// matter), else its "json" value written compactly. Of the "server" side, "decoded" is the server's own
// encoding of the decoded record, "error" the exact message (on the JSON-text path, with its position),
// "encoded" the exact compact text the server writes. "buffered" may hold what the buffered-value path
// gives instead ({"decoded": …} or {"error": …}), or false where that path does not apply; without it
// the buffered path must agree with the text path, the error without its position.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::contracts::testing {

struct WireExpectation {
  std::optional<support::Json> decoded;
  std::optional<std::string> error;
};

struct WireCase {
  std::string name;
  std::string input;  // the text to decode
  std::optional<support::Json> json;
  WireExpectation server;
  std::optional<std::string> server_encoded;
  bool buffered_applies = true;
  WireExpectation buffered;  // the buffered path's result (derived from `server` unless given)
};

struct WireFixture {
  std::string record;
  std::vector<WireCase> cases;
};

// The fixtures folder: $KAVRI_FIXTURES_DIR, else the path compiled into the test binary.
std::string fixtures_dir();

// Loads fixtures/<relative_path>, e.g. "wire/stored/Session.json".
support::Result<WireFixture> load_wire_fixture(std::string_view relative_path);

// "message at line L column C" without its position suffix.
std::string strip_position(std::string_view message);

}  // namespace kavri::contracts::testing
