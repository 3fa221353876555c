/*
 * Drives the server exposure commands by name through a CommandTable, with a fake port in place of
 * the server, and checks the first state, a refused mode, a valid mode and the endpoint list. The
 * calls share one DesktopCommands, so their order matters: each runs on what the earlier ones left
 * behind.
 */
#include <gtest/gtest.h>

#include "kavri/desktop/commands/desktop_commands.hpp"
#include "kavri/desktop/commands/desktop_fakes_test.hpp"

namespace kavri::desktop {
namespace {

using namespace testing;
using support::Json;

// An embedded server on 53123 whose network listeners take the ports from 50123 on.
struct FakeExposure final : ExposurePort {
  std::uint16_t next = 50123;
  int stops = 0;
  std::uint16_t local_port() override { return 53123; }
  support::Result<exposure::StartedListener> start_network_listener(std::function<void()>) override {
    return exposure::StartedListener{next++, [this] { ++stops; }};
  }
};

TEST(ExposureCommands, ReachTheHostThroughTheCommandTable) {
  TempDir dir;
  // Declared before `commands`, which is given its address, so it is destroyed later.
  FakeExposure port;
  DesktopCommands commands(DesktopFacilities{.store_dir = dir.path.string(), .exposure = &port});
  CommandTable table;
  commands.register_in(table);
  // Expects the answer before invoke_handler returns; if none has come, the optional is empty and
  // the ASSERT after the call fails.
  const auto call = [&](std::string name, Json args) {
    std::optional<CommandResult> answer;
    Invocation inv{.command = std::move(name), .args = std::move(args), .window_label = "main", .webview_label = "main"};
    EXPECT_TRUE(table.invoke_handler(std::move(inv), [&answer](CommandResult r) { answer = std::move(r); }));
    return answer;
  };

  auto state = call("get_server_exposure_state", Json::object());
  ASSERT_TRUE(state && state->has_value());
  EXPECT_EQ(support::to_json_text(**state),
            R"({"advertisedHost":null,"endpointUrl":null,"mode":"local-only","tailscaleServeEnabled":false,"tailscaleServePort":443})");

  auto refused = call("set_server_exposure_mode", {{"mode", 7}});
  ASSERT_TRUE(refused && !refused->has_value());
  // `next` grows with each listener started, so its first value shows that the refused call opened
  // none.
  EXPECT_EQ(port.next, 50123);

  auto off = call("set_server_exposure_mode", {{"mode", "local-only"}});
  ASSERT_TRUE(off && off->has_value()) << (off ? off->error().dump() : "no answer");
  EXPECT_EQ((**off)["mode"], "local-only");

  auto endpoints = call("get_advertised_endpoints", Json::object());
  ASSERT_TRUE(endpoints && endpoints->has_value());
  ASSERT_EQ((**endpoints).size(), 1u);
  EXPECT_EQ((**endpoints)[0]["id"], "desktop-loopback:53123");
}

}  // namespace
}  // namespace kavri::desktop
