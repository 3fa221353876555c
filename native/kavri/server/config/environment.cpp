/*
 * Builds the descriptor that tells clients which machine this server runs on and which features it
 * offers. The flags start from the stored document, which is parsed anew on each call and then
 * adjusted; the self-update flag is settled last, from the server's identity. The platform comes
 * either from the caller or, in the shorter overload, from uname. Nothing is cached, so each
 * caller gets a JSON value of its own to change.
 */
#include "kavri/server/config/environment.hpp"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>

#include "kavri/server/runtime/identity.hpp"
#include "kavri/support/ascii.hpp"

namespace kavri::server::config {
namespace {

// Stored flags; two of them are overridden below with what this server supports.
constexpr std::string_view kCapabilitiesDocument = R"({
  "repositoryIdentity": true,
  "connectionProbe": true,
  "threadSettlement": true,
  "threadSnooze": true,
  "threadPinning": true,
  "threadPinReorder": true,
  "threadTitleRegeneration": true,
  "threadQlixAccount": true,
  "agentSubthreads": true,
  "serverSelfUpdate": "boot-service",
  "serverSelfUpdateProgress": true
})";

}  // namespace

support::Json parse_embedded_json(std::string_view text) {
  auto parsed = support::parse_json(text);
  if (!parsed) {
    std::fputs("embedded JSON is valid\n", stderr);
    std::abort();
  }
  return std::move(*parsed);
}

// Lowercases both names first, so the comparisons ignore case. The Windows environments are
// matched by prefix because their sysname can carry a suffix: "MINGW64_NT-10.0" gives "windows". A
// name without a mapping passes through in lower case, "FreeBSD" as "freebsd".
MachinePlatform platform_from_uname(std::string_view sysname, std::string_view machine) {
  MachinePlatform p;
  const std::string sys = support::ascii_lower(sysname);
  if (sys == "darwin") p.os = "macos";
  else if (sys.starts_with("mingw") || sys.starts_with("msys") || sys.starts_with("cygwin") || sys == "windows_nt")
    p.os = "windows";
  else p.os = sys;
  const std::string m = support::ascii_lower(machine);
  if (m == "x86_64" || m == "amd64") p.arch = "x64";
  else if (m == "aarch64" || m == "arm64") p.arch = "arm64";
  else if (m == "i386" || m == "i486" || m == "i586" || m == "i686") p.arch = "ia32";
  else p.arch = m;
  return p;
}

MachinePlatform machine_platform() {
  struct utsname u {};
  // If uname fails, the fixed pair linux/x64 stands in, so the descriptor still names a platform.
  if (uname(&u) != 0) return {"linux", "x64"};
  return platform_from_uname(u.sysname, u.machine);
}

support::Json environment_capabilities() {
  support::Json caps = parse_embedded_json(kCapabilitiesDocument);
  caps["serverSelfUpdate"] = "respawn";
  caps["serverSelfUpdateProgress"] = false;
  return caps;
}

support::Json build_environment_descriptor(const ServerIdentity& identity, const MachinePlatform& platform) {
  // The "respawn" value set in environment_capabilities does not survive here: the identity's
  // value replaces it, or the key is erased. serverSelfUpdateProgress stays false in both cases.
  support::Json capabilities = environment_capabilities();
  // A build that cannot update itself (no release key) offers no self-update a client could only see fail.
  if (identity.self_update) capabilities["serverSelfUpdate"] = *identity.self_update;
  else capabilities.erase("serverSelfUpdate");
  return support::Json{{"environmentId", identity.environment_id.str()},
                       {"label", identity.host_name},
                       {"platform", support::Json{{"os", platform.os}, {"arch", platform.arch}}},
                       {"serverVersion", identity.server_version},
                       {"capabilities", std::move(capabilities)}};
}

support::Json build_environment_descriptor(const ServerIdentity& identity) {
  return build_environment_descriptor(identity, machine_platform());
}

}  // namespace kavri::server::config
