#pragma once
// The environment descriptor every client first learns about this server, with its feature flags.

#include <string>

#include "kavri/support/json.hpp"

namespace kavri::server {
struct ServerIdentity;
}

namespace kavri::server::config {

struct MachinePlatform {
  std::string os;    // "linux", "windows", "macos", ...
  std::string arch;  // "x64", "arm64", ...
};

// The platform of the machine this process runs on, from uname(2): clients apply Windows path rules only
// when `os` is "windows".
MachinePlatform machine_platform();

// Maps uname's sysname/machine to the interface's names ("Linux"/"x86_64" -> "linux"/"x64").
MachinePlatform platform_from_uname(std::string_view sysname, std::string_view machine);

// The served feature flags: the built-in capabilities with the self-update path this server really offers.
support::Json environment_capabilities();

// {capabilities, environmentId, label, platform, serverVersion}; texts copied untrimmed. Callers that send
// it on the wire add `protocolVersion` themselves.
support::Json build_environment_descriptor(const ServerIdentity& identity, const MachinePlatform& platform);
support::Json build_environment_descriptor(const ServerIdentity& identity);

// Parses a document compiled into the program; a failure is a build defect and stops the process.
support::Json parse_embedded_json(std::string_view text);

}  // namespace kavri::server::config
