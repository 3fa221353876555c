/*
 * Turns a live model listing into the stored catalog. The refresh looks up the program, takes the
 * lister from its slot, awaits the listing and parses its elements; usable models go to the cache
 * file and then into the catalog. Other outcomes fall through to one shared ending, which may load
 * the disk copy. The path search and the file work run through `run_blocking`, so the coroutine
 * awaits them instead of doing them itself.
 */
#include "kavri/server/catalog/codex_live.hpp"

#include <utility>

#include "kavri/core/version.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/catalog/catalog_services.hpp"
#include "kavri/server/runtime/search_path.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::catalog {

namespace fs = std::filesystem;
using support::Json;

namespace {

constexpr std::string_view kCodexLiveTarget = "kavri_server::codex_catalog";

std::optional<std::string> live_text(const Json& element, std::string_view key) {
  const Json* value = support::find_member(element, key);
  return value && value->is_string() ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
}

bool live_flag(const Json& element, std::string_view key) {
  const Json* value = support::find_member(element, key);
  return value && value->is_boolean() && value->get<bool>();
}

// The models of every page, or why there are none.
CodexListing parsed_models(CodexListing listing, std::vector<CodexModel>& models) {
  if (!listing) return listing;
  for (const Json& element : *listing)
    if (auto model = parse_live_codex_model(element)) models.push_back(std::move(*model));
  // An answer whose elements all fail to parse counts as a failure, so an empty list never
  // replaces a filled catalog.
  if (models.empty()) return std::unexpected(std::string("model/list answered with no models"));
  return listing;
}

}  // namespace

void CodexListerSlot::set(CodexModelLister lister) {
  // Built before the lock is taken, so the allocation happens outside it.
  auto installed = std::make_shared<const CodexModelLister>(std::move(lister));
  std::lock_guard lock(mutex_);
  lister_ = std::move(installed);
}

// Null until a lister is set. The returned pointer shares ownership, so a later `set` cannot
// destroy a lister still in use.
std::shared_ptr<const CodexModelLister> CodexListerSlot::get() const {
  std::lock_guard lock(mutex_);
  return lister_;
}

std::optional<std::string> next_reasoning_effort_option(const Json& options, std::size_t& index) {
  if (!options.is_array()) return std::nullopt;
  // `index` moves past each element read, also the one returned, so the next call resumes behind
  // it: for low, a number, "x", high it yields low (index 1), then high (index 4), then none.
  while (index < options.size())
    if (auto effort = live_text(options[index++], "reasoningEffort")) return effort;
  return std::nullopt;
}

std::optional<CodexModel> parse_live_codex_model(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  // A present `id` decides, even when it is not text.
  std::optional<std::string> slug = element.contains("id") ? live_text(element, "id") : live_text(element, "model");
  if (!slug) return std::nullopt;
  CodexModel model;
  model.slug = std::move(*slug);
  // Follows the slug's assignment, since the slug stands in for a missing or non-text name.
  model.name = live_text(element, "displayName").value_or(model.slug);
  model.description = live_text(element, "description").value_or("");
  model.default_effort = live_text(element, "defaultReasoningEffort").value_or("");
  if (auto options = element.find("supportedReasoningEfforts"); options != element.end()) {
    std::size_t index = 0;
    while (auto effort = next_reasoning_effort_option(*options, index)) model.efforts.push_back(std::move(*effort));
  }
  model.hidden = live_flag(element, "hidden");
  model.is_default = live_flag(element, "isDefault");
  // A null member does not count as present, but an empty object does.
  model.deprecated = support::member_state(element, "upgrade") == support::MemberState::present ||
                     support::member_state(element, "upgradeInfo") == support::MemberState::present;
  return model;
}

void CodexListingDemand::ask() {
  // The flag is set before the notification, so a woken task already sees it; `exchange` lets just
  // one of several concurrent callers notify.
  if (!asked_.exchange(true)) changed_.notify();
}

boost::asio::awaitable<void> refresh_codex_catalog_live(CatalogServices& services, fs::path state_dir) {
  auto finding = support::async::run_blocking([] { return find_executable("codex"); });
  const std::optional<fs::path> program = co_await std::move(finding);
  std::optional<std::string> failure;
  if (!program) {
    support::log::debug(kCodexLiveTarget, "codex is not installed; no live model list");
  } else if (const auto lister = services.codex_lister.get(); !lister) {
    failure = "this program cannot list Codex models live";
  } else {
    CodexListingRequest request{*program, state_dir, std::string(core::kVersion)};
    // `lister` stays in scope across the await: a lambda coroutine reads its captures from the
    // function object, which must outlive the suspended call.
    auto listing_call = (*lister)(std::move(request));
    CodexListing listing = co_await std::move(listing_call);
    std::vector<CodexModel> models;
    listing = parsed_models(std::move(listing), models);
    if (listing) {
      auto writing = support::async::run_blocking([&state_dir, &models] { write_codex_catalog_cache(state_dir, models); });
      co_await std::move(writing);
      // Moves the models away, so it must come after the cache write, which reads them by
      // reference.
      services.codex.store(std::move(models));
      co_return;
    }
    failure = std::move(listing.error());
  }
  if (failure) support::log::debug(kCodexLiveTarget, "could not list Codex models live", {{"error", *failure}});
  // A catalog that is already there is never replaced by the disk load.
  if (!services.codex.present()) {
    auto loading = support::async::run_blocking([&services, &state_dir] { load_codex_catalog_from_disk(services.codex, state_dir); });
    co_await std::move(loading);
  }
}

}  // namespace kavri::server::catalog
