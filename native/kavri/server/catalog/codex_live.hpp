// Asking the installed Codex program which models it offers: a short-lived app-server child pages through
// `model/list` (the lister, which lives beside the Codex driver and is installed at start), and a successful
// listing replaces the Codex catalog and rewrites its cache file; a failure leaves the catalog as it was and,
// while it has never been filled, loads it from disk.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kavri/server/catalog/codex_catalog.hpp"
#include "kavri/support/async/notifier.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::catalog {

struct CatalogServices;

struct CodexListingRequest {
  std::filesystem::path program;  // the `codex` found on the search path
  std::filesystem::path cwd;      // the state directory
  std::string client_version;     // the application's version, for the handshake
};

// One listing: the `data` elements of every page in answer order, or the display text of what failed.
using CodexListing = std::expected<std::vector<support::Json>, std::string>;
using CodexModelLister = std::function<boost::asio::awaitable<CodexListing>(CodexListingRequest)>;

// Where the lister is installed; read by every listing.
class CodexListerSlot {
 public:
  void set(CodexModelLister lister);
  std::shared_ptr<const CodexModelLister> get() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const CodexModelLister> lister_;
};

// Whether the Codex model list has been asked for. A live listing starts an app-server child, so the refresh
// task lists only once a client has asked for the providers' models (or a Codex session has started), not at
// every server start; until then the list is the one on disk, as at start-up.
class CodexListingDemand {
 public:
  // Any thread; the first ask wakes the refresh task.
  void ask();
  bool asked() const { return asked_.load(); }
  const support::async::AsyncNotifier& changed() const { return changed_; }

 private:
  std::atomic<bool> asked_{false};
  support::async::AsyncNotifier changed_;
};

// One reasoning effort of a `supportedReasoningEfforts` array: the next element's text `reasoningEffort`
// from `index` on; elements without one are passed over.
std::optional<std::string> next_reasoning_effort_option(const support::Json& options, std::size_t& index);

// A `model/list` element as a catalog model; none without a text slug (`id`, else `model`).
std::optional<CodexModel> parse_live_codex_model(const support::Json& element);

// Runs one listing to its end (see the header comment); logs its failures at DEBUG.
boost::asio::awaitable<void> refresh_codex_catalog_live(CatalogServices& services, std::filesystem::path state_dir);

}  // namespace kavri::server::catalog
