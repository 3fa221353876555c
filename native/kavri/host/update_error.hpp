// The one failure type of the self-update; its text form is what a client sees.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace kavri::host {

struct HttpFailure {
  std::string url;
  std::string detail;
};
struct ManifestInvalid {
  std::string detail;
};
struct SignatureCheckFailed {};
struct DigestMismatch {
  std::string expected;
  std::string actual;
};
struct MissingBinary {};
struct IoFailure {
  std::filesystem::path path;
  std::string error;
};

using HostUpdateError =
    std::variant<HttpFailure, ManifestInvalid, SignatureCheckFailed, DigestMismatch, MissingBinary, IoFailure>;

std::string to_text(const HostUpdateError& error);

}  // namespace kavri::host
