/*
 * Takes an update from the feed to the disk: the manifest is fetched and checked, the versions
 * compared, the archive fetched and its digest compared, and only then is the program written.
 * Each failing step returns its error at once, so the installed file is not touched before the
 * last step. The task at the end fills in the program's path and turns errors into text.
 */
#include "kavri/host/update.hpp"

#include <system_error>

#include "kavri/host/install.hpp"
#include "kavri/host/version.hpp"

namespace kavri::host {

std::expected<HostUpdateOutcome, HostUpdateError> apply_host_update(const HostUpdateRequest& request) {
  const std::string manifest_url = release_manifest_url(request.feed);
  auto body = fetch_release_bytes(manifest_url, request.limits);
  if (!body) return std::unexpected(body.error());
  auto manifest = check_release_manifest(*body, request.feed, request.trust);
  if (!manifest) return std::unexpected(manifest.error());
  // An equal or older release ends here, before the archive is downloaded.
  if (!is_newer_version(manifest->version, request.current_version)) return UpToDate{request.current_version};

  auto archive = fetch_release_bytes(release_artifact_url(request.feed, manifest->artifact), request.limits);
  if (!archive) return std::unexpected(archive.error());
  // The digests are compared as text, so a manifest's AB12 is lowered to ab12 first.
  std::string expected = manifest->sha256;
  for (char& c : expected)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  std::string actual = sha256_hex(*archive);
  if (actual != expected) return std::unexpected(DigestMismatch{std::move(expected), std::move(actual)});

  if (auto installed = extract_host_binary(*archive, request.program_path, request.program_names); !installed)
    return std::unexpected(installed.error());
  return Updated{request.current_version, manifest->version, request.program_path};
}

std::expected<HostUpdateOutcome, std::string> server_self_update_task(const SelfUpdateSettings& settings) {
  std::filesystem::path program = settings.program_path;
  if (program.empty()) {
    std::error_code error;
    // On Linux this link names the running program's file.
    program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected(error.message());
  }
  HostUpdateRequest request{settings.feed, settings.trust, settings.current_version, std::move(program),
                            settings.limits, settings.program_names};
  auto outcome = apply_host_update(request);
  if (!outcome) return std::unexpected(to_text(outcome.error()));
  return std::move(*outcome);
}

}  // namespace kavri::host
