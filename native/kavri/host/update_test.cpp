#include "kavri/host/update.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "kavri/host/install.hpp"
#include "kavri/host/testing/release_kit.hpp"
#include "kavri/server/catalog/testing/http_stand_in.hpp"

namespace kavri::host {
namespace {

namespace fs = std::filesystem;
using server::catalog::testing::HttpStandIn;
using testing::ArchiveEntry;
using testing::make_archive;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class UpdateFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kavri-host-update-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The directory name joins process id and test name, so tests running side by side do not
    // share one. What an earlier run left under the same name has to go, or folder() would list
    // it.
    fs::remove_all(dir);
    fs::create_directories(dir);
    program = dir / "kavri";
    // The unnamed stream is closed at the end of this statement, so the content is on file before
    // anything reads it.
    std::ofstream(program) << "old program";
    fs::permissions(program, static_cast<fs::perms>(0755));
  }
  void TearDown() override { fs::remove_all(dir); }

  HostUpdateRequest request(std::string current = "1.4.0") const {
    // This base URL ends in a slash and the one in release_feed(), which the manifest is made for,
    // does not; an install that succeeds shows that both spellings are accepted as the same feed.
    // program_names is left out and takes its default.
    return {ReleaseFeed{feed.base_url() + "/apps/kavricode/"}, signer.trust(), std::move(current), program, {}};
  }
  ReleaseFeed release_feed() const { return ReleaseFeed{feed.base_url() + "/apps/kavricode"}; }
  // Publishes `archive` as `version` with a right manifest (or `manifest` as given).
  void publish(const std::string& version, const std::string& archive) {
    const ReleaseManifest m = signer.manifest(release_feed(), version, sha256_hex(archive));
    publish_manifest(testing::manifest_json(m));
    feed.set("/apps/kavricode/kavri/linux/x64/" + m.artifact, {.body = archive});
  }
  void publish_manifest(std::string body) {
    feed.set("/apps/kavricode/kavri/linux/x64/latest.json", {.body = std::move(body)});
  }
  std::size_t archive_requests() const {
    std::size_t n = 0;
    // The bool adds 1 for an archive request and 0 for latest.json.
    for (const auto& r : feed.requests()) n += r.target.ends_with(".tar.gz");
    return n;
  }
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string outcome_text(const std::expected<HostUpdateOutcome, HostUpdateError>& outcome) const {
    if (!outcome) return to_text(outcome.error());
    if (const auto* up = std::get_if<UpToDate>(&*outcome)) return "up to date " + up->current_version;
    // std::get cannot throw here: the error and UpToDate have returned above, which leaves
    // Updated.
    const auto& done = std::get<Updated>(*outcome);
    return "updated " + done.from_version + " -> " + done.to_version;
  }

  HttpStandIn feed;
  testing::ReleaseSigner signer;
  fs::path dir;
  fs::path program;
};

TEST_F(UpdateFlow, InstallsANewerReleaseAsAnExecutableInOneRename) {
  const std::string archive = make_archive({{"README", "docs"}, {"bin/kavri", "#!/bin/sh\necho new\n"}});
  publish("1.5.0", archive);
  auto outcome = apply_host_update(request());
  EXPECT_EQ(outcome_text(outcome), "updated 1.4.0 -> 1.5.0");
  EXPECT_EQ(read_file(program), "#!/bin/sh\necho new\n");
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  // The mask drops the file type bits but keeps the set-id and sticky bits, so the mode has to be
  // exactly 0755.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(folder(), std::vector<std::string>{"kavri"});  // no temporary file left
  const auto requests = feed.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/apps/kavricode/kavri/linux/x64/latest.json");
  EXPECT_EQ(requests[1].target, "/apps/kavricode/kavri/linux/x64/kavri-1.5.0-linux-x64.tar.gz");
}

// Against a running 1.4.0, "1.3.9" loses at its second number (3 < 4), "1.4" is only the start of
// 1, 4, 0, and "1.4.5-rc1" reads as 1, 4, 0 and is therefore equal.
TEST_F(UpdateFlow, ReleasesNotNewerAreLeftAloneWithoutFetchingTheArchive) {
  for (const char* version : {"1.4.0", "v1.4.0", "1.3.9", "1.4", "1.4.5-rc1"}) {
    publish(version, make_archive({{"kavri", "new"}}));
    EXPECT_EQ(outcome_text(apply_host_update(request())), "up to date 1.4.0") << version;
  }
  // Has to be checked before the last update of this test, which does fetch an archive.
  EXPECT_EQ(archive_requests(), 0u);
  EXPECT_EQ(read_file(program), "old program");
  // 1.4.0 is newer than a running 1.4.
  publish("1.4.0", make_archive({{"kavri", "new"}}));
  EXPECT_EQ(outcome_text(apply_host_update(request("1.4"))), "updated 1.4 -> 1.4.0");
}

TEST_F(UpdateFlow, RefusalsLeaveTheProgramFileUntouched) {
  const std::string archive = make_archive({{"kavri", "new"}});
  const std::string digest = sha256_hex(archive);
  const std::string tampered = make_archive({{"kavri", "evil"}});
  // The manifest carries the digest in upper case while the expected message holds it as
  // sha256_hex wrote it, so the flow must report that spelling and not the manifest's.
  const std::string upper = [&] {
    std::string up = digest;
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return up;
  }();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    // Compared as a prefix, because some cases end in a detail that is not fixed here.
    std::string text;
  };
  const std::string folder_url = feed.base_url() + "/apps/kavricode/kavri/linux/x64/";
  // Each arrange runs inside the loop and replaces latest.json, so a case does not see the
  // manifest of the one before. The archive without a program holds near misses: another letter
  // case, a directory with the right name, and a longer name. The damaged gzip is published with
  // its own matching digest, so it passes the digest check and fails only when unpacked.
  const Case cases[] = {
      {"tampered archive, manifest digest in upper case",
       [&] {
         const ReleaseManifest m = signer.manifest(release_feed(), "1.5.0", upper);
         publish_manifest(testing::manifest_json(m));
         feed.set("/apps/kavricode/kavri/linux/x64/" + m.artifact, {.body = tampered});
       },
       "artifact digest mismatch: expected " + digest + ", got " + sha256_hex(tampered)},
      {"no program in the archive",
       [&] { publish("1.5.0", make_archive({{"Kavri.exe", "x"}, {"kavri", "", AE_IFDIR, 0755}, {"bin/kavri2", "y"}})); },
       "archive does not contain a `kavri` binary"},
      {"a link named kavri", [&] { publish("1.5.0", make_archive({{"kavri", "", AE_IFLNK}})); },
       "archive does not contain a `kavri` binary"},
      {"damaged gzip", [&] { publish("1.5.0", "\x1f\x8b garbage"); }, "io " + program.string() + ": "},
      {"archive missing",
       [&] {
         publish("1.5.0", archive);
         // Must follow publish, which has just served the archive at this path; the manifest stays
         // good, so the flow gets as far as the archive request.
         feed.set("/apps/kavricode/kavri/linux/x64/kavri-1.5.0-linux-x64.tar.gz", {.status = 404});
       },
       "http " + folder_url + "kavri-1.5.0-linux-x64.tar.gz: "},
  };
  for (const auto& c : cases) {
    c.arrange();
    const std::string text = outcome_text(apply_host_update(request()));
    EXPECT_TRUE(text.starts_with(c.text)) << c.what << ": " << text;
    EXPECT_EQ(read_file(program), "old program") << c.what;
    EXPECT_EQ(folder(), std::vector<std::string>{"kavri"}) << c.what;
  }
  // A feed that serves nothing fails at the manifest already, and here the whole message is
  // compared.
  HttpStandIn empty;
  HostUpdateRequest nowhere = request();
  nowhere.feed.base_url = empty.base_url();
  EXPECT_EQ(outcome_text(apply_host_update(nowhere)),
            "http " + empty.base_url() + "/kavri/linux/x64/latest.json: The requested URL returned error: 404");
}

// Only the last part of an entry's path is matched against the program names, and the content goes
// to the given program path, so "../escape/kavri.exe" supplies "first" and creates no folder
// outside.
TEST_F(UpdateFlow, TheFirstProgramEntryWinsAndEntryPathsDecideNothing) {
  const std::string archive =
      make_archive({{"../escape/kavri.exe", "first"}, {"kavri", "second"}, {"/abs/kavri", "third"}});
  ASSERT_TRUE(extract_host_binary(archive, program));
  EXPECT_EQ(read_file(program), "first");
  EXPECT_FALSE(fs::exists(dir.parent_path() / "escape"));
  EXPECT_EQ(folder(), std::vector<std::string>{"kavri"});
}

// Only the last extension is replaced: "kavri.1.2" loses ".2" and keeps ".1". A name whose only
// dot is the leading one has no extension, so ".kavri" gets the suffix appended, and the dot in
// the folder "k.d" plays no part.
TEST(UpdateTemporaryFile, IsTheProgramsNameWithItsExtensionReplaced) {
  EXPECT_EQ(update_temporary_path("/opt/k/kavri.exe"), fs::path("/opt/k/kavri.update-tmp"));
  EXPECT_EQ(update_temporary_path("/opt/k/kavri"), fs::path("/opt/k/kavri.update-tmp"));
  EXPECT_EQ(update_temporary_path("/opt/k/kavri-desktop"), fs::path("/opt/k/kavri-desktop.update-tmp"));
  EXPECT_EQ(update_temporary_path("/opt/k/.kavri"), fs::path("/opt/k/.kavri.update-tmp"));
  EXPECT_EQ(update_temporary_path("/opt/k.d/kavri.1.2"), fs::path("/opt/k.d/kavri.1.update-tmp"));
}

TEST_F(UpdateFlow, ALeftOverTemporaryFileOrALinkInItsPlaceIsReplacedNotFollowed) {
  // Lies beside the test directory, so folder() does not list it and TearDown does not delete it;
  // the test removes it itself. Writing through the link would change its text.
  const fs::path aside = dir.parent_path() / (dir.filename().string() + "-aside");
  std::ofstream(aside) << "not to be touched";
  fs::create_symlink(aside, dir / "kavri.update-tmp");
  ASSERT_TRUE(replace_program_file(program, "new program"));
  EXPECT_EQ(read_file(program), "new program");
  EXPECT_EQ(read_file(aside), "not to be touched");
  EXPECT_EQ(folder(), std::vector<std::string>{"kavri"});
  fs::remove(aside);
}

TEST_F(UpdateFlow, AFailedRenameRemovesTheTemporaryFile) {
  // A directory where the program should be: the rename over it fails.
  const fs::path target = dir / "kavri-dir";
  fs::create_directory(target);
  auto done = replace_program_file(target, "content");
  ASSERT_FALSE(done);
  // The error names the target, not the temporary file that was to be renamed.
  EXPECT_TRUE(to_text(done.error()).starts_with("io " + target.string() + ": ")) << to_text(done.error());
  EXPECT_EQ(folder(), (std::vector<std::string>{"kavri", "kavri-dir"}));
}

}  // namespace
}  // namespace kavri::host
