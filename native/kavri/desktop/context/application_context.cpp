/*
 * Assembles the ApplicationContext from the built-in texts, or from replacements given in
 * ContextSources. build_application_context does the work and returns the first error;
 * run_context_builder runs it on a thread with a larger stack and turns an error into the end of
 * the process. The two share a BuilderJob, which the starting thread may read only after the join.
 */
#include "kavri/desktop/context/application_context.hpp"

#include <pthread.h>
#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <source_location>

#include "kavri/desktop/context/embedded_data.hpp"

namespace kavri::desktop {

namespace {

// getrandom may return fewer bytes than asked for, so the loop continues from where it stopped. If
// it fails, the bytes not yet filled stay zero.
SeededHash random_seed() {
  std::uint64_t words[2] = {0, 0};
  std::size_t got = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(words);
  while (got < sizeof words) {
    ssize_t n = ::getrandom(bytes + got, sizeof words - got, 0);
    if (n <= 0) break;  // only the map order depends on it
    got += static_cast<std::size_t>(n);
  }
  return {words[0], words[1]};
}

// Lives on the stack of run_context_builder, which waits for the thread, so the sources pointer
// stays valid throughout the build.
struct BuilderJob {
  UiAssetTable assets;
  const ContextSources* sources = nullptr;
  std::optional<support::Result<ApplicationContext>> result;
};

void* run_builder(void* arg) {
  auto* job = static_cast<BuilderJob*>(arg);
  job->result.emplace(build_application_context(job->assets, *job->sources));
  return nullptr;
}

}  // namespace

std::string_view core_page_script() { return embedded::core_script(); }
std::string_view dialog_page_script() { return embedded::dialog_script(); }
std::string_view opener_page_script() { return embedded::opener_script(); }
std::string_view updater_page_script() { return embedded::updater_script(); }

// Parses identity, catalogue and grants in that order, so with several bad texts the first of
// these is the one reported. The partly filled context is dropped on error.
support::Result<ApplicationContext> build_application_context(UiAssetTable assets, const ContextSources& sources) {
  ApplicationContext context;
  context.config = build_application_config(sources.identity, random_seed());
  context.assets = std::make_unique<UiAssets>(assets);
  auto package = build_package_identity(sources.identity);
  if (!package) return std::unexpected(package.error());
  context.package = std::move(*package);

  auto manifests = build_manifest_catalogue(sources.catalogue_json.empty() ? embedded::catalogue_json()
                                                                           : sources.catalogue_json);
  if (!manifests) return std::unexpected(manifests.error());
  auto tables = build_command_authority(sources.grants_json.empty() ? embedded::grants_json() : sources.grants_json);
  if (!tables) return std::unexpected(tables.error());
  context.authority.manifests = std::move(*manifests);
  context.authority.tables = std::move(*tables);
  // One mutex for each scope id, created up front so that every id in the tables has its entry.
  for (const auto& [id, entries] : context.authority.tables.scopes_by_id)
    context.authority.scope_state_by_id.emplace(id, std::make_shared<std::mutex>());

  context.default_window_icon = default_window_icon();
  // Order matters: the core script has to run before the scripts that build on it.
  context.page_api_scripts = std::vector<std::string_view>{core_page_script(), dialog_page_script(),
                                                            opener_page_script(), updater_page_script()};
  return context;
}

ApplicationContext run_context_builder(UiAssetTable assets, const ContextSources& sources) {
  BuilderJob job{assets, &sources, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 8u << 20 is 8388608 bytes. The size must be set before pthread_create, which reads it from the
  // attributes.
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, run_builder, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::abort();
  }
  pthread_setname_np(thread, "kavri-context");
  pthread_join(thread, nullptr);
  // Covers both a build that returned an error and a job whose result was never set.
  if (!job.result || !*job.result) {
    std::string error = job.result ? job.result->error().to_string() : "no result";
    std::string_view where = std::source_location::current().file_name();
    // Cuts the build machine's path prefix, so the message starts at "kavri/desktop/" wherever the
    // source was compiled.
    if (auto at = where.rfind("kavri/desktop/"); at != std::string_view::npos) where = where.substr(at);
    std::fprintf(stderr, "generated context panicked during creation: %s (%.*s)\n", error.c_str(),
                 static_cast<int>(where.size()), where.data());
    std::fflush(stderr);
    // Ends the process without running destructors or exit handlers, which is why stderr is
    // flushed first.
    std::_Exit(101);
  }
  // Moved out because the context holds a unique_ptr and can't be copied.
  return std::move(**job.result);
}

}  // namespace kavri::desktop
