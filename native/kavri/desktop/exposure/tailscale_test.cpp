/*
 * Checks the serve arguments, the lenient request reading, the failure wording, the DNS name
 * extraction and real child runs. The first four are table or value checks on pure functions. The
 * run tests put a scripted tailscale in an ExposureDir, so what is exercised is the spawning,
 * capturing and time limit of run_tailscale, with the script's answers fixed by the test.
 */
#include <gtest/gtest.h>

#include "kavri/desktop/exposure/exposure_fixture_test.hpp"
#include "kavri/desktop/exposure/tailscale.hpp"

namespace kavri::desktop::exposure {
namespace {

using support::Json;

TEST(TailscaleServeCommand, BuildsTheSwitchOnAndOffLines) {
  EXPECT_EQ(tailscale_serve_args(true, 443, 53123),
            (std::vector<std::string>{"serve", "--bg", "--https=443", "http://127.0.0.1:53123"}));
  // The local port 53123 is passed but must not show up in the off line.
  EXPECT_EQ(tailscale_serve_args(false, 8443, 53123), (std::vector<std::string>{"serve", "--https=8443", "off"}));
}

TEST(TailscaleServeCommand, ReadsItsInputLeniently) {
  struct Case {
    const char* json;
    bool enabled;
    std::optional<std::uint16_t> port;
  };
  // Each member is judged alone: port 70000 is dropped while enabled stays true, and port 0 is
  // kept although enabled was the number 1, which is not a boolean. A bare string instead of an
  // object gives the defaults.
  const Case cases[] = {
      {R"({"enabled":true})", true, std::nullopt},      {R"({"enabled":true,"port":8443})", true, 8443},
      {R"({"enabled":"yes"})", false, std::nullopt},    {R"({"enabled":1,"port":0})", false, 0},
      {R"({"enabled":true,"port":70000})", true, std::nullopt}, {R"({"port":-1})", false, std::nullopt},
      {R"({"port":443.5})", false, std::nullopt},       {R"("on")", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = read_tailscale_serve_input(Json::parse(c.json));
    EXPECT_EQ(read.enabled, c.enabled) << c.json;
    EXPECT_EQ(read.port, c.port) << c.json;
  }
}

TEST(TailscaleServeCommand, ClassifiesFailuresByTheirStandardError) {
  struct Case {
    const char* err;
    const char* message;
  };
  const Case cases[] = {
      {"  access denied\n", "Tailscale Serve needs operator access for this user. access denied"},
      {"", "tailscale serve failed."},
      {"\n\t", "tailscale serve failed."},
      {"Logged out; Permission needed", "Tailscale is not logged in. Logged out; Permission needed"},
      {"NOT LOGGED IN", "Tailscale is not logged in. NOT LOGGED IN"},
      {"serving https://box is not enabled", "HTTPS certificates are not enabled for this tailnet. serving https://box is not enabled"},
      {"HTTPS disabled", "HTTPS certificates are not enabled for this tailnet. HTTPS disabled"},
      {"feature disabled", "tailscale serve failed. feature disabled"},
      {"bad\xff byte", "tailscale serve failed. bad\xef\xbf\xbd byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(tailscale_failure_message(c.err), c.message) << c.err;
}

TEST(TailscaleStatus, ReadsTheDnsNameWithoutItsFinalDots) {
  struct Case {
    const char* json;
    std::optional<std::string> name;
  };
  // Blanks around the name hide the final dots until they are trimmed, which the second row
  // covers. A name of only dots counts as absent, as does a number or a Self that is not an
  // object.
  const Case cases[] = {
      {R"({"Self":{"DNSName":"box.tail1.ts.net."}})", "box.tail1.ts.net"},
      {R"({"Self":{"DNSName":" box.tail1.ts.net.. "}})", "box.tail1.ts.net"},
      {R"({"Self":{"DNSName":""}})", std::nullopt},
      {R"({"Self":{"DNSName":"..."}})", std::nullopt},
      {R"({"Self":{"DNSName":7}})", std::nullopt},
      {R"({"Self":"box"})", std::nullopt},
      {R"({"Peer":{}})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dns_name_from_status(c.json), c.name) << c.json;
}

TEST(TailscaleRun, PassesTheArgumentsAndCapturesBothOutputs) {
  ExposureDir dir;
  // The exit code 3 and the error text answer the serve run; the status run exits with 0 and
  // prints the JSON.
  dir.script_tailscale(3, "access denied", R"({"Self":{"DNSName":"box.tail1.ts.net."}})");
  const auto serve = run_tailscale({"serve", "--https=443", "off"});
  ASSERT_TRUE(serve) << serve.error().to_string();
  // A non-zero exit still arrives as a value, so callers have to look at exit_code themselves.
  EXPECT_EQ(serve->exit_code, 3);
  EXPECT_EQ(serve->err, "access denied");
  const auto status = run_tailscale({"status", "--json"});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->exit_code, 0);
  EXPECT_EQ(dns_name_from_status(status->out), "box.tail1.ts.net");
  // The log has one argument per line and "--" after each run, so this proves both the exact
  // arguments and their order over the two runs.
  EXPECT_EQ(dir.read("argv.log"), "serve\n--https=443\noff\n--\nstatus\n--json\n--\n");
}

TEST(TailscaleRun, EndsAHungProgramAtTheLimitAndReportsAMissingOne) {
  ExposureDir dir;
  dir.script_tailscale(0, "", "{}", /*hang=*/true);
  const auto started = std::chrono::steady_clock::now();
  // The short limit replaces the ten-second default; the five-second bound below would fail if the
  // default were applied instead.
  const auto hung = run_tailscale({"status", "--json"}, std::chrono::milliseconds(300));
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().to_string(), "tailscale did not answer within 10 s");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  // With the script gone and PATH then cut down to this one directory, a tailscale installed on
  // the machine cannot be found in its place.
  std::filesystem::remove(dir.path / "bin" / "tailscale");
  ::setenv("PATH", (dir.path / "bin").c_str(), 1);
  const auto missing = run_tailscale({"status", "--json"});
  ASSERT_FALSE(missing);
  // Only the prefix is compared, because the rest is the system's own message.
  EXPECT_EQ(missing.error().to_string().rfind("could not run tailscale: ", 0), 0u) << missing.error().to_string();
}

}  // namespace
}  // namespace kavri::desktop::exposure
