/*
 * Drives the exposure host through a fake listener, an address list the test can change and a
 * scripted `tailscale` command, and compares the JSON, the settings file and the recorded calls.
 * Settings are often written straight to the file, which reaches states that the switch itself
 * would refuse. The CLI runner is the real one, so its time limit and argument passing are tested
 * as well. The last test runs the real probe against a loopback server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kavri/desktop/exposure/exposure_fixture_test.hpp"
#include "kavri/desktop/exposure/exposure_host.hpp"
#include "kavri/support/testing/loopback_server.hpp"

namespace kavri::desktop::exposure {
namespace {

using support::Json;

// A host over a fake listener: each start hands out the next port; stops and ends are counted.
struct Rig {
  // Declared before `host` because its functions use these members: they exist when the host is
  // built, and they outlive its destructor, which may still count a stop.
  ExposureDir dir;
  std::vector<Ipv4> addresses{{192, 168, 1, 20}};
  // Rises with each successful start, so the port tells which start is running: 50123 is the
  // first, 50124 the second.
  std::uint16_t next_port = 50123;
  bool listener_fails = false;
  int starts = 0;
  int stops = 0;
  // The `on_end` of the latest start; calling it plays a listener that ends by itself.
  std::function<void()> end_listener;
  std::vector<std::string> warnings;
  std::vector<std::string> probed;
  bool probe_answer = true;
  // `tailscale` is left at its default, which finds the scripted command because `dir` puts it
  // first on PATH.
  ExposureHost host{ExposureDeps{
      .state_dir = dir.path,
      .local_port = [] { return std::uint16_t{53123}; },
      .addresses = [this] { return addresses; },
      .start_listener = [this](std::function<void()> on_end) -> support::Result<StartedListener> {
        // Returns before the count, so `starts` holds successful starts only.
        if (listener_fails) return std::unexpected(support::Error("bind: address in use"));
        ++starts;
        end_listener = std::move(on_end);
        return StartedListener{next_port++, [this] { ++stops; }};
      },
      .probe = [this](const std::string& base) {
        probed.push_back(base);
        return probe_answer;
      },
      .warn = [this](std::string_view error) { warnings.emplace_back(error); },
  }};
};

TEST(ExposureState, ReportsTheDefaultsWithoutAFile) {
  Rig rig;
  // Compared as text, so null and false must be written out rather than left away.
  EXPECT_EQ(support::to_json_text(rig.host.build_exposure_state()),
            R"({"advertisedHost":null,"endpointUrl":null,"mode":"local-only","tailscaleServeEnabled":false,"tailscaleServePort":443})");
}

TEST(ExposureState, ShowsTheAddressOnlyWhenNetworkAccessibleAndTheUrlOnlyWithAListener) {
  struct Case {
    const char* mode;
    std::vector<Ipv4> addresses;
    bool listening;
    Json host;
    Json url;
  };
  // In turn: the local address is picked over the Tailscale one; without a listener there is a
  // host but no URL; a Tailscale address alone gives neither, though a listener runs; an unknown
  // mode counts as not network accessible.
  const Case cases[] = {
      {"network-accessible", {{100, 101, 102, 103}, {192, 168, 1, 20}}, true, "192.168.1.20", "http://192.168.1.20:50123"},
      {"network-accessible", {{10, 70, 0, 5}, {172, 20, 0, 3}}, false, "172.20.0.3", nullptr},
      {"network-accessible", {{100, 90, 1, 2}}, true, nullptr, nullptr},
      {"elsewhere", {{192, 168, 1, 20}}, true, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Rig rig;
    // Switched on while the rig still has its usual address. The file and the addresses are
    // replaced afterwards, which gives a running listener under settings that would not have
    // started it.
    if (c.listening) ASSERT_TRUE(rig.host.set_server_exposure_mode("network-accessible"));
    rig.dir.write("desktop-exposure.json",
                  std::string(R"({"mode":")") + c.mode + R"(","tailscaleServeEnabled":true,"tailscaleServePort":8443})");
    rig.addresses = c.addresses;
    const Json state = rig.host.build_exposure_state();
    // The stored mode is reported word for word, also the unknown "elsewhere".
    EXPECT_EQ(state["mode"], c.mode);
    EXPECT_EQ(state["advertisedHost"], c.host) << c.mode;
    EXPECT_EQ(state["endpointUrl"], c.url) << c.mode;
    EXPECT_EQ(state["tailscaleServeEnabled"], true);
    EXPECT_EQ(state["tailscaleServePort"], 8443);
  }
}

TEST(ExposureMode, SwitchingOnStartsOneListenerSavesTheModeAndOffStopsIt) {
  Rig rig;
  auto on = rig.host.set_server_exposure_mode("network-accessible");
  ASSERT_TRUE(on) << on.error().to_string();
  EXPECT_EQ((*on)["endpointUrl"], "http://192.168.1.20:50123");
  // Read back from the file, so this checks what was saved and not only what was returned.
  EXPECT_EQ(load_exposure_settings(rig.dir.path).mode, "network-accessible");
  ASSERT_TRUE(rig.host.set_server_exposure_mode("network-accessible"));  // already running: same port, nothing new
  EXPECT_EQ(rig.starts, 1);
  EXPECT_EQ(rig.host.lan_listener_status(), 50123);

  auto off = rig.host.set_server_exposure_mode("Network-Accessible");  // anything else is local-only
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)["mode"], "local-only");
  EXPECT_EQ(rig.stops, 1);
  EXPECT_EQ(rig.host.lan_listener_status(), std::nullopt);

  auto again = rig.host.set_server_exposure_mode("network-accessible");
  ASSERT_TRUE(again);
  // The new port shows that a second listener was started and the stopped one was not reported
  // again.
  EXPECT_EQ((*again)["endpointUrl"], "http://192.168.1.20:50124");
}

TEST(ExposureMode, RefusesWithoutAnAddressOrAListenerAndSavesNothing) {
  Rig rig;
  // An address of the Tailscale range is not picked as a local network address.
  rig.addresses = {{100, 90, 1, 2}};
  auto refused = rig.host.set_server_exposure_mode("network-accessible");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "No reachable network address is available for desktop network access.");
  // The refusal comes before the listener is asked for.
  EXPECT_EQ(rig.starts, 0);

  rig.addresses = {{192, 168, 1, 20}};
  rig.listener_fails = true;
  auto failed = rig.host.set_server_exposure_mode("network-accessible");
  ASSERT_FALSE(failed);
  // The host's own message, not the "bind: address in use" that the fake gave.
  EXPECT_EQ(failed.error().to_string(), "network listener did not start");
  // The mode is saved after a successful start, so neither failure has created the file.
  EXPECT_FALSE(rig.dir.has("desktop-exposure.json"));

  ASSERT_TRUE(rig.host.set_server_exposure_mode("local-only"));  // no listener: still written
  EXPECT_TRUE(rig.dir.has("desktop-exposure.json"));
}

TEST(ExposureMode, AListenerThatEndedIsForgottenSoTheNextSwitchStartsAnother) {
  Rig rig;
  ASSERT_TRUE(rig.host.set_server_exposure_mode("network-accessible"));
  rig.end_listener();
  EXPECT_EQ(rig.host.lan_listener_status(), std::nullopt);
  // The stored mode is still network-accessible; the URL is gone because the record was erased.
  EXPECT_EQ(rig.host.build_exposure_state()["endpointUrl"], nullptr);
  ASSERT_TRUE(rig.host.set_server_exposure_mode("network-accessible"));
  // Had the record stayed, the switch would have found a port and started nothing.
  EXPECT_EQ(rig.starts, 2);
  EXPECT_EQ(rig.host.lan_listener_status(), 50124);
}

// The first caller starts the listener while the others wait for the switch mutex and then find
// its port. `starts` can be a plain int: it changes only inside the serialised switch and is read
// after the joins.
TEST(ExposureMode, OverlappingSwitchesStartOneListener) {
  Rig rig;
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) callers.emplace_back([&] { (void)rig.host.set_server_exposure_mode("network-accessible"); });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(rig.starts, 1);
}

TEST(ExposureRestore, StartsTheListenerOnlyForTheStoredModeAndWarnsOnFailure) {
  // No settings file, so the mode is the local-only default and nothing is started or warned
  // about.
  Rig plain;
  plain.host.restore_network_exposure();
  EXPECT_EQ(plain.starts, 0);

  Rig stored;
  // The fields are the mode, whether Serve is on, and the Serve port.
  ASSERT_TRUE(save_exposure_settings(stored.dir.path, {"network-accessible", false, 443}));
  stored.host.restore_network_exposure();
  EXPECT_EQ(stored.host.lan_listener_status(), 50123);

  Rig failing;
  ASSERT_TRUE(save_exposure_settings(failing.dir.path, {"network-accessible", false, 443}));
  failing.listener_fails = true;
  failing.host.restore_network_exposure();
  EXPECT_EQ(failing.warnings, std::vector<std::string>{"network listener did not start"});
  // The failed start did not write local-only over the user's choice.
  EXPECT_EQ(load_exposure_settings(failing.dir.path).mode, "network-accessible");
}

TEST(ExposureRestore, OpensNoListenerWithoutANetworkAddressAndKeepsTheMode) {
  // No address, or only one of the private-network range, picks none, as when switching on.
  Rig offline;
  offline.addresses = {};
  ASSERT_TRUE(save_exposure_settings(offline.dir.path, {"network-accessible", false, 443}));
  offline.host.restore_network_exposure();
  offline.addresses = {{100, 90, 1, 2}};
  offline.host.restore_network_exposure();
  EXPECT_EQ(offline.starts, 0);
  EXPECT_EQ(offline.host.lan_listener_status(), std::nullopt);
  // Two restores, one without any address and one with only a Tailscale address, give one warning
  // each.
  EXPECT_EQ(offline.warnings, std::vector<std::string>(2, "No reachable network address is available for desktop network access."));
  EXPECT_EQ(load_exposure_settings(offline.dir.path).mode, "network-accessible");

  // The next start on a network brings it back.
  offline.addresses = {{192, 168, 1, 20}};
  // Uses the mode still in the file; no new switch-on is needed.
  offline.host.restore_network_exposure();
  EXPECT_EQ(offline.host.lan_listener_status(), 50123);
}

TEST(TailscaleServeSwitch, RunsTheCliAndSavesOnlyOnSuccess) {
  Rig rig;
  rig.dir.script_tailscale(0, "");
  auto on = rig.host.set_tailscale_serve_enabled(Json{{"enabled", true}});
  ASSERT_TRUE(on) << on.error().to_string();
  EXPECT_EQ((*on)["tailscaleServeEnabled"], true);
  // The text "yes" is not the boolean true, so this switches Serve off instead of being refused.
  auto off = rig.host.set_tailscale_serve_enabled(Json{{"enabled", "yes"}});
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)["tailscaleServeEnabled"], false);
  // Two runs, each closed by "--". Switching on names the loopback address to forward to,
  // switching off ends in "off", and both name the port.
  EXPECT_EQ(rig.dir.read("argv.log"),
            "serve\n--bg\n--https=443\nhttp://127.0.0.1:53123\n--\nserve\n--https=443\noff\n--\n");

  rig.dir.script_tailscale(1, "access denied\n");
  // Asks for port 8443, so the check of the file below also shows that a refused run does not save
  // its port.
  auto denied = rig.host.set_tailscale_serve_enabled(Json{{"enabled", true}, {"port", 8443}});
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().to_string(), "Tailscale Serve needs operator access for this user. access denied");
  rig.dir.script_tailscale(1, "");
  // With nothing on stderr, the general message is used.
  auto failed = rig.host.set_tailscale_serve_enabled(Json{{"enabled", true}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "tailscale serve failed.");
  EXPECT_EQ(load_exposure_settings(rig.dir.path), (ExposureSettings{"local-only", false, 443}));

  rig.dir.script_tailscale(0, "");
  // Serve stays off, but the port given with it is stored.
  ASSERT_TRUE(rig.host.set_tailscale_serve_enabled(Json{{"enabled", false}, {"port", 8443}}));
  EXPECT_EQ(load_exposure_settings(rig.dir.path), (ExposureSettings{"local-only", false, 8443}));
}

TEST(AdvertisedEndpoints, ListsLoopbackLanAndTailscaleAddresses) {
  Rig rig;
  rig.addresses = {{100, 101, 102, 103}, {192, 168, 1, 20}};
  // In local-only mode the two addresses of the rig add nothing; the loopback record stands alone.
  EXPECT_EQ(support::to_json_text(rig.host.get_advertised_endpoints()),
            R"([{"description":"Loopback endpoint for this desktop app.","httpBaseUrl":"http://127.0.0.1:53123","id":"desktop-loopback:53123","label":"This machine","provider":{"id":"desktop-core","isAddon":false,"kind":"core","label":"KavriCode desktop"},"reachability":"loopback","source":"desktop-core","status":"available","wsBaseUrl":"ws://127.0.0.1:53123"}])");
  ASSERT_TRUE(rig.host.set_server_exposure_mode("network-accessible"));
  const Json list = rig.host.get_advertised_endpoints();
  // Loopback, local network and Tailscale address, in that order.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1]["id"], "desktop-lan:http://192.168.1.20:50123");
  EXPECT_EQ(list[1]["wsBaseUrl"], "ws://192.168.1.20:50123");
  EXPECT_EQ(list[1]["reachability"], "lan");
  EXPECT_EQ(support::to_json_text(list[2]),
            R"({"description":"Reachable from devices on the same Tailnet.","httpBaseUrl":"http://100.101.102.103:50123","id":"tailscale-ip:http://100.101.102.103:50123","label":"Tailscale IP","provider":{"id":"tailscale","isAddon":true,"kind":"private-network","label":"Tailscale"},"reachability":"private-network","source":"desktop-addon","status":"available","wsBaseUrl":"ws://100.101.102.103:50123"})");
  for (const auto& record : list) EXPECT_FALSE(record.contains("isDefault"));

  // The listener and the mode are still on; the missing local address alone removes both records.
  rig.addresses = {{100, 101, 102, 103}};  // nothing picked: neither record
  EXPECT_EQ(rig.host.get_advertised_endpoints().size(), 1u);
}

TEST(AdvertisedEndpoints, AddsTheServeAddressWithTheProbeAnswer) {
  struct Case {
    std::uint16_t port;
    bool answers;
    const char* base;
    const char* status;
  };
  // The default port does not appear in the address, another one does. The second case also shows
  // that a failed probe keeps the record and only changes its status.
  const Case cases[] = {
      {443, true, "https://box.tail1.ts.net/", "available"},
      {8443, false, "https://box.tail1.ts.net:8443/", "unavailable"},
  };
  for (const auto& c : cases) {
    Rig rig;
    // The DNS name ends in a dot, which must not show up in the address.
    rig.dir.script_tailscale(0, "", R"({"Self":{"DNSName":"box.tail1.ts.net."}})");
    // Mode local-only with Serve on: the Serve record does not depend on the network listener, so
    // the list has two entries.
    ASSERT_TRUE(save_exposure_settings(rig.dir.path, {"local-only", true, c.port}));
    rig.probe_answer = c.answers;
    const Json list = rig.host.get_advertised_endpoints();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["id"], std::string("tailscale-https:") + c.base);
    EXPECT_EQ(list[1]["httpBaseUrl"], c.base);
    // Skips the five letters of "https" and puts "wss" in front of the remaining "://...".
    EXPECT_EQ(list[1]["wsBaseUrl"], std::string("wss") + (c.base + 5));
    EXPECT_EQ(list[1]["status"], c.status);
    EXPECT_EQ(list[1]["label"], "Tailscale (HTTPS)");
    // Probed exactly once, with the same base that is listed.
    EXPECT_EQ(rig.probed, std::vector<std::string>{c.base});
  }
}

TEST(AdvertisedEndpoints, LeavesOutTheServeAddressWithoutADnsName) {
  // A name of a lone dot, and output that is not JSON. The command succeeds in both cases, so only
  // reading the name can leave the record out.
  for (const char* status : {R"({"Self":{"DNSName":"."}})", "garbage"}) {
    Rig rig;
    rig.dir.script_tailscale(0, "", status);
    ASSERT_TRUE(save_exposure_settings(rig.dir.path, {"local-only", true, 443}));
    EXPECT_EQ(rig.host.get_advertised_endpoints().size(), 1u) << status;
    // Without a name there is no address to probe.
    EXPECT_TRUE(rig.probed.empty());
  }
}

TEST(AdvertisedEndpoints, AHungTailscaleDelaysTheListingByItsLimitOnly) {
  Rig rig;
  // The script replaces its shell with the sleep, so the process that was started is the one that
  // hangs.
  rig.dir.script_tailscale(0, "", "{}", /*hang=*/true);
  ASSERT_TRUE(save_exposure_settings(rig.dir.path, {"local-only", true, 443}));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(rig.host.get_advertised_endpoints().size(), 1u);
  const auto took = std::chrono::steady_clock::now() - started;
  // The lower bound shows that the run was ended by its time limit and did not simply fail early;
  // the upper one allows 3 s on top.
  EXPECT_GE(took, std::chrono::seconds(10));
  EXPECT_LT(took, std::chrono::seconds(13));
}

// The real probe against a loopback stand-in of the environment descriptor.
TEST(EnvironmentProbe, TrueBelow400FalseOnErrorStatusesAndSilence) {
  struct Case {
    const char* reply;  // empty: never answers
    bool answers;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", true},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    std::string request;
    support::testing::LoopbackServer server([&](int fd) {
      char buffer[2048];
      const auto n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) request.assign(buffer, static_cast<std::size_t>(n));
      if (*c.reply) {
        (void)::write(fd, c.reply, std::strlen(c.reply));
      } else {
        char rest[16];
        // Reads until the client closes the connection, so the silent server holds out until the
        // probe gives up.
        while (::read(fd, rest, sizeof rest) > 0) {
        }
      }
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(probe_environment_descriptor("http://127.0.0.1:" + std::to_string(server.port()) + "/"), c.answers);
    // The probe's limit of 2.5 s plus one second of slack; it matters for the silent case.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3500));
    // The handler fills `request`, so the server is stopped before the text is read.
    server.stop();
    // A search from position 0 that must match there, so this tests the beginning of the request.
    // It also shows a single slash between the base and the path.
    EXPECT_EQ(request.rfind("GET /.well-known/kavricode/environment HTTP/1.1\r\n", 0), 0u) << request;
  }
  // Relies on nothing listening on this port: a refused connection gives false, like an error
  // status.
  EXPECT_FALSE(probe_environment_descriptor("http://127.0.0.1:9/"));
}

}  // namespace
}  // namespace kavri::desktop::exposure
