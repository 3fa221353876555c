/*
 * Checks the settings parser, the save and load round trip, the error of a failed save, and the
 * choice of a LAN address. Parsing and picking run from tables of input and expected result,
 * without touching the disk. The file tests work in an ExposureDir, and the last test reads the
 * real interfaces of the machine it runs on.
 */
#include <gtest/gtest.h>

#include "kavri/desktop/exposure/exposure_fixture_test.hpp"
#include "kavri/desktop/exposure/exposure_settings.hpp"

namespace kavri::desktop::exposure {
namespace {

TEST(ExposureSettingsFile, ReadsAllThreeMembersOrFallsBackToTheDefaultsTogether) {
  const ExposureSettings defaults;
  struct Case {
    const char* text;
    ExposureSettings expected;
  };
  // The second row shows what is tolerated: an unknown mode is kept as text, port 0 is in range
  // and an extra member is ignored. The rows expecting defaults mostly carry a valid
  // "network-accessible" mode, so a parser that kept the good members and replaced only the bad
  // one would fail.
  const Case cases[] = {
      {R"({"mode":"network-accessible","tailscaleServeEnabled":true,"tailscaleServePort":8443})",
       {"network-accessible", true, 8443}},
      {R"({"mode":"elsewhere","tailscaleServeEnabled":false,"tailscaleServePort":0,"extra":1})", {"elsewhere", false, 0}},
      {R"({"mode":"network-accessible","tailscaleServeEnabled":true})", defaults},
      {R"({"mode":"network-accessible","tailscaleServeEnabled":true,"tailscaleServePort":70000})", defaults},
      {R"({"mode":"network-accessible","tailscaleServeEnabled":true,"tailscaleServePort":-1})", defaults},
      {R"({"mode":"network-accessible","tailscaleServeEnabled":true,"tailscaleServePort":443.5})", defaults},
      {R"({"mode":"network-accessible","tailscaleServeEnabled":"yes","tailscaleServePort":443})", defaults},
      {R"({"mode":"network-accessible","mode":"local-only","tailscaleServeEnabled":true,"tailscaleServePort":443})",
       defaults},
      {"not json", defaults},
      {"", defaults},
      {"[]", defaults},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_exposure_settings(c.text), c.expected) << c.text;
}

TEST(ExposureSettingsFile, WritesFixedOrderTwoSpaceIndentWithoutFinalNewlineAndReadsItBack) {
  ExposureDir dir;
  // Nothing has been saved yet, so this covers loading without a file.
  EXPECT_EQ(load_exposure_settings(dir.path), ExposureSettings{});
  const ExposureSettings settings{"network-accessible", true, 8443};
  ASSERT_TRUE(save_exposure_settings(dir.path, settings));
  EXPECT_EQ(dir.read("desktop-exposure.json"),
            "{\n  \"mode\": \"network-accessible\",\n  \"tailscaleServeEnabled\": true,\n  \"tailscaleServePort\": 8443\n}");
  EXPECT_EQ(load_exposure_settings(dir.path), settings);
  // The temporary name swaps the extension, so a leftover would be desktop-exposure.tmp beside the
  // target.
  EXPECT_FALSE(dir.has("desktop-exposure.tmp"));
}

TEST(ExposureSettingsFile, AFailedWriteNamesThePathAndKeepsTheOldFile) {
  ExposureDir dir;
  // This directory is not created, so the write has nowhere to put its file.
  const auto missing = dir.path / "gone";
  const auto saved = save_exposure_settings(missing, {});
  ASSERT_FALSE(saved);
  // rfind with position 0 can match only at the start, so this is a prefix test; the system's own
  // message after it is left open.
  EXPECT_EQ(saved.error().to_string().rfind((missing / "desktop-exposure.json").string() + ": ", 0), 0u)
      << saved.error().to_string();
}

TEST(LanAddressPick, PrefersPrivateRangesThenAnythingOutsideTailscale) {
  struct Case {
    std::vector<Ipv4> list;
    std::optional<Ipv4> picked;
  };
  const Case cases[] = {
      {{{10, 70, 0, 5}, {172, 20, 0, 3}}, Ipv4{172, 20, 0, 3}},
      {{{100, 101, 102, 103}, {192, 168, 1, 20}}, Ipv4{192, 168, 1, 20}},
      {{{10, 70, 0, 5}}, Ipv4{10, 70, 0, 5}},
      {{{100, 90, 1, 2}}, std::nullopt},
      {{}, std::nullopt},
      {{{172, 32, 0, 1}, {10, 128, 0, 1}}, Ipv4{10, 128, 0, 1}},
      {{{100, 128, 0, 1}, {10, 63, 255, 255}}, Ipv4{10, 63, 255, 255}},
      {{{100, 63, 0, 1}, {100, 64, 0, 1}}, Ipv4{100, 63, 0, 1}},
  };
  for (const auto& c : cases) {
    const auto picked = pick_lan_address(c.list);
    // front() on an empty list is undefined, so the empty case gets a label of its own.
    EXPECT_EQ(picked, c.picked) << (c.list.empty() ? "empty" : dotted(c.list.front()));
  }
}

TEST(LanAddressPick, TheSystemListHoldsNoLoopbackAddress) {
  // Holds trivially on a machine whose list is empty.
  for (const auto& address : list_ipv4_addresses()) EXPECT_NE(address[0], 127) << dotted(address);
}

}  // namespace
}  // namespace kavri::desktop::exposure
