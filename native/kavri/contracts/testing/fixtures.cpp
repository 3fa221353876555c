/*
 * Finds the fixtures folder and turns one JSON fixture file into a WireFixture, case by case. A
 * file that cannot be opened or parsed, lacks a case list or holds a case without input fails the
 * whole load with an error naming the path. Expectations for the buffered path are derived from
 * the server's when a case gives none, with the position cut from the error.
 */
#include "kavri/contracts/testing/fixtures.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kavri::contracts::testing {

// An environment variable that is set but empty counts as unset.
std::string fixtures_dir() {
  if (const char* env = std::getenv("KAVRI_FIXTURES_DIR"); env && *env) return env;
  // the checkout's fixtures folder, found from this file's place in native/kavri/contracts/testing
  std::string here = __FILE__;
  // The first step drops the file name and the other four drop testing, contracts, kavri and
  // native: /r/native/kavri/contracts/testing/fixtures.cpp becomes /r. The count must change if
  // this file moves to another depth.
  for (int up = 0; up < 5; ++up) here = here.substr(0, here.find_last_of('/'));
  return here + "/fixtures";
}

std::string strip_position(std::string_view message) {
  const auto at = message.rfind(" at line ");
  if (at == std::string_view::npos) return std::string(message);
  const auto column = message.find(" column ", at);
  if (column == std::string_view::npos) return std::string(message);
  return std::string(message.substr(0, at));
}

namespace {

// A member that is absent stays unset, which differs from a "decoded" given as null. An "error"
// that is not a string is ignored.
WireExpectation expectation_of(const support::Json& side) {
  WireExpectation out;
  if (auto it = side.find("decoded"); it != side.end()) out.decoded = *it;
  if (auto it = side.find("error"); it != side.end() && it->is_string()) out.error = it->get<std::string>();
  return out;
}

}  // namespace

support::Result<WireFixture> load_wire_fixture(std::string_view relative_path) {
  const std::string path = fixtures_dir() + "/" + std::string(relative_path);
  // Binary mode keeps line endings as they are in the file on every platform.
  std::ifstream in(path, std::ios::binary);
  if (!in) return support::fail("cannot open " + path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto doc = support::parse_json(buffer.str());
  if (!doc) return std::unexpected(std::move(doc).error().context("reading " + path));
  WireFixture out;
  if (auto it = doc->find("record"); it != doc->end() && it->is_string()) out.record = it->get<std::string>();
  auto cases = doc->find("cases");
  // An empty list is accepted and gives a fixture without cases.
  if (cases == doc->end() || !cases->is_array()) return support::fail(path + ": no cases");
  for (const auto& c : *cases) {
    WireCase wc;
    // Read before the input so that the error below can name the case.
    if (auto it = c.find("name"); it != c.end() && it->is_string()) wc.name = it->get<std::string>();
    if (auto it = c.find("text"); it != c.end() && it->is_string()) {
      wc.input = it->get<std::string>();
    } else if (auto json = c.find("json"); json != c.end()) {
      wc.json = *json;
      wc.input = support::to_json_text(*json);
    } else {
      return support::fail(path + ": case \"" + wc.name + "\" has neither text nor json");
    }
    // Without a server object the case still loads, with its expectations unset and
    // buffered_applies left true.
    if (auto server = c.find("server"); server != c.end() && server->is_object()) {
      wc.server = expectation_of(*server);
      if (auto it = server->find("encoded"); it != server->end() && it->is_string())
        wc.server_encoded = it->get<std::string>();
      auto buffered = server->find("buffered");
      if (buffered != server->end() && buffered->is_boolean() && !buffered->get<bool>()) {
        wc.buffered_applies = false;
      } else if (buffered != server->end() && buffered->is_object()) {
        // Stands on its own: nothing is filled in from the server side, so an object with only an
        // "error" leaves "decoded" unset.
        wc.buffered = expectation_of(*buffered);
      } else {
        // Reached when "buffered" is absent, and also when it is true or of another type.
        wc.buffered.decoded = wc.server.decoded;
        if (wc.server.error) wc.buffered.error = strip_position(*wc.server.error);
      }
    }
    out.cases.push_back(std::move(wc));
  }
  return out;
}

}  // namespace kavri::contracts::testing
