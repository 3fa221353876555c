// Linked into every native test program: before any test runs, each outside service's address that the
// environment does not already name points at a closed loopback port, so that a test never reaches the network
// however it is started (CTest, scripts/test, or the program run by hand). A test that needs a service starts a
// stand-in and names its address itself. The same list as scripts/offline-addresses.sh and the end-to-end
// harness's offlineRegistries.
#include <cstdlib>
#include <initializer_list>

namespace {

const bool offline_addresses_set = [] {
  constexpr const char* kOffline = "http://127.0.0.1:9";
  for (const char* name : {"KAVRICODE_NPM_REGISTRY_URL", "KAVRICODE_CLAUDE_CATALOG_URL", "KAVRICODE_QLIX_SERVER_URL",
                           "KAVRICODE_VORN_SIGN_IN_URL", "KAVRICODE_CLAUDE_SIGN_IN_URL", "KAVRICODE_CLAUDE_CONSOLE_URL",
                           "KAVRICODE_RELEASE_FEED_URL"})
    ::setenv(name, kOffline, 0);
  ::setenv("KAVRICODE_CLAUDE_SETTINGS_SCHEMA_URL", "http://127.0.0.1:9/claude-code-settings.json", 0);
  ::setenv("KAVRI_DESKTOP_UPDATE_FEED", "http://127.0.0.1:9/{{target}}/{{arch}}/latest.json", 0);
  return true;
}();

}  // namespace
