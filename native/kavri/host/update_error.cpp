/*
 * Writes a failure of the update flow as text: to_text visits the variant with Texts, which has
 * one call operator for each alternative. An alternative added to HostUpdateError without an
 * operator here stops the build at std::visit.
 */
#include "kavri/host/update_error.hpp"

namespace kavri::host {

namespace {

struct Texts {
  std::string operator()(const HttpFailure& e) const { return "http " + e.url + ": " + e.detail; }
  std::string operator()(const ManifestInvalid& e) const { return "manifest invalid: " + e.detail; }
  std::string operator()(const SignatureCheckFailed&) const { return "signature check failed"; }
  std::string operator()(const DigestMismatch& e) const {
    return "artifact digest mismatch: expected " + e.expected + ", got " + e.actual;
  }
  std::string operator()(const MissingBinary&) const { return "archive does not contain a `kavri` binary"; }
  std::string operator()(const IoFailure& e) const { return "io " + e.path.string() + ": " + e.error; }
};

}  // namespace

std::string to_text(const HostUpdateError& error) { return std::visit(Texts{}, error); }

}  // namespace kavri::host
