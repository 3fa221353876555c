/*
 * Holds the latest JSON snapshot of each open browser tab in one map and broadcasts an event for
 * every change to it. An address is normalized before the lock is taken. The lookup or limit
 * checks, the new snapshot, the raised revision and the send then happen under one mutex, so a
 * refused call changes nothing and readers never see a snapshot without its revision. Failures
 * travel as a PreviewError, which the formatting functions turn into a message, JSON details and
 * an RPC error.
 */
#include "kavri/server/preview/preview_store.hpp"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "kavri/core/time/time.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::server::preview {

using support::Json;

namespace {

Json fill_viewport() { return Json{{"_tag", "fill"}}; }

// A stored member, or null when the snapshot lacks it.
Json member_or_null_of(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? Json(nullptr) : *it;
}

Json viewport_of(const Json& snapshot) {
  auto it = snapshot.find("viewport");
  return it == snapshot.end() ? fill_viewport() : *it;
}

// Builds only the members common to all events. The caller adds the snapshot or the failure
// fields, and publish_locked adds the epoch and revision.
Json change_event(std::string_view type, std::string_view thread_id, std::string_view tab_id,
                  const std::string& now) {
  Json event = Json::object();
  event["type"] = type;
  event["threadId"] = thread_id;
  event["tabId"] = tab_id;
  event["createdAt"] = now;
  return event;
}

}  // namespace

// Tries the variant's alternatives in turn; the last is taken with std::get, which throws if a
// fourth alternative is added to PreviewError without a branch here.
std::string format_preview_error(const PreviewError& error) {
  if (const auto* lookup = std::get_if<PreviewSessionLookupError>(&error))
    return "Unknown preview session: thread=" + lookup->thread_id + ", tab=" + lookup->tab_id;
  if (const auto* full = std::get_if<PreviewTabLimitError>(&error)) {
    using Scope = PreviewTabLimitError::Scope;
    if (full->scope == Scope::paired_clients)
      return "The server's paired clients already have " + std::to_string(full->limit) +
             " browser tabs open, the most they may; close one to open another.";
    return (full->scope == Scope::thread ? "This thread already has " : "The server already has ") +
           std::to_string(full->limit) + " browser tabs open, the most it allows; close one to open another.";
  }
  const auto& invalid = std::get<PreviewInvalidUrlError>(error);
  std::string text = "Invalid preview URL (";
  text += preview_url_reason_text(invalid.reason);
  // The protocol is printed only when one was found, as in "(unsupported-protocol: ftp:; input
  // length 16)" against "(empty; input length 3)".
  if (invalid.protocol) text += ": " + *invalid.protocol;
  text += "; input length " + std::to_string(invalid.input_length) + ").";
  return text;
}

// The _tag member tells a client which alternative it got, and so which other members to expect.
// The branches must cover PreviewError just as format_preview_error does.
Json preview_error_details(const PreviewError& error) {
  Json details = Json::object();
  if (const auto* lookup = std::get_if<PreviewSessionLookupError>(&error)) {
    details["_tag"] = "PreviewSessionLookupError";
    details["threadId"] = lookup->thread_id;
    details["tabId"] = lookup->tab_id;
    return details;
  }
  if (const auto* full = std::get_if<PreviewTabLimitError>(&error)) {
    details["_tag"] = "PreviewTabLimitError";
    details["threadId"] = full->thread_id;
    details["limit"] = full->limit;
    using Scope = PreviewTabLimitError::Scope;
    details["scope"] = full->scope == Scope::thread ? "thread" : full->scope == Scope::server ? "server" : "pairedClients";
    return details;
  }
  const auto& invalid = std::get<PreviewInvalidUrlError>(error);
  details["_tag"] = "PreviewInvalidUrlError";
  details["inputLength"] = invalid.input_length;
  details["reason"] = preview_url_reason_text(invalid.reason);
  // Left out, not set to null, when the address had no protocol to report.
  if (invalid.protocol) details["protocol"] = *invalid.protocol;
  return details;
}

RpcError preview_error_to_rpc_error(const PreviewError& error) {
  return RpcError{RpcErrorCode::invalid_params, format_preview_error(error), preview_error_details(error)};
}

// Digits come out lowest first and are reversed at the end: 36 gives "0" then "1", so "tab_10".
// The do-while makes zero yield "tab_0" where a plain while would yield no digit.
std::string preview_tab_id(std::uint64_t number) {
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string reversed;
  do {
    reversed += digits[number % 36];
    number /= 36;
  } while (number != 0);
  return "tab_" + std::string(reversed.rbegin(), reversed.rend());
}

// The tab's hash is mixed with shifted copies of the thread's before the xor, so the result
// depends on which string is the thread and which the tab.
std::size_t PreviewSessionStore::KeyHash::operator()(const Key& key) const {
  const std::size_t a = std::hash<std::string>{}(key.thread_id);
  return a ^ (std::hash<std::string>{}(key.tab_id) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

// Revisions start from zero in each store, so they can be compared only between answers and events
// that carry the same epoch.
PreviewSessionStore::PreviewSessionStore() : server_epoch_(support::new_uuid_v4()), events_(kPreviewEventCapacity) {}

std::shared_ptr<PreviewSessionStore> new_preview_session_store() { return std::make_shared<PreviewSessionStore>(); }

// The caller must already hold mutex_ and have raised revision_. The event is frozen behind a
// shared pointer to const, so receivers can share one copy.
void PreviewSessionStore::publish_locked(Json event, std::uint64_t revision) {
  event["serverEpoch"] = server_epoch_;
  event["revision"] = revision;
  events_.send(std::make_shared<const Json>(std::move(event)));
}

namespace {

// Reports the size of the text as received, so three blanks give an input length of 3 even though
// they count as empty.
std::expected<std::string, PreviewError> normalized_or_error(std::string_view url) {
  auto normalized = normalize_preview_url(url);
  if (!normalized)
    return std::unexpected(PreviewInvalidUrlError{normalized.error().reason, normalized.error().protocol, url.size()});
  return std::move(*normalized);
}

}  // namespace

// The address is checked first, then the thread's limit, the server's and the paired clients'. A
// thread with 8 tabs is therefore told about its own limit even when the server is full too.
// Without an address the tab starts as Idle, with one as Loading.
PreviewResult<Json> PreviewSessionStore::open(std::string_view thread_id, std::optional<std::string_view> url,
                                              bool paired_client) {
  Json nav_status = Json{{"_tag", "Idle"}};
  if (url) {
    auto normalized = normalized_or_error(*url);
    if (!normalized) return std::unexpected(std::move(normalized).error());
    nav_status = Json{{"_tag", "Loading"}, {"url", std::move(*normalized)}, {"title", ""}};
  }
  std::lock_guard lock(mutex_);
  const auto in_thread = std::ranges::count_if(sessions_, [&](const auto& entry) { return entry.first.thread_id == thread_id; });
  using Scope = PreviewTabLimitError::Scope;
  if (static_cast<std::size_t>(in_thread) >= kMaxPreviewTabsPerThread)
    return std::unexpected(PreviewTabLimitError{std::string(thread_id), kMaxPreviewTabsPerThread, Scope::thread});
  if (sessions_.size() >= kMaxPreviewTabs)
    return std::unexpected(PreviewTabLimitError{std::string(thread_id), kMaxPreviewTabs, Scope::server});
  // Paired clients share 24 - 8 = 16 tabs. The set holds only their tabs, so the owner's do not
  // use up this allowance.
  if (paired_client && paired_client_tabs_.size() >= kMaxPairedClientPreviewTabs)
    return std::unexpected(PreviewTabLimitError{std::string(thread_id), kMaxPairedClientPreviewTabs, Scope::paired_clients});
  // Numbered only after every refusal has been ruled out, so a refused open spends no number. The
  // counter never goes back, which keeps a closed tab's id from naming a later tab.
  const std::string tab_id = preview_tab_id(++next_tab_number_);
  const std::string now = core::now_iso();
  Json snapshot = Json::object();
  snapshot["threadId"] = thread_id;
  snapshot["tabId"] = tab_id;
  snapshot["navStatus"] = std::move(nav_status);
  snapshot["canGoBack"] = false;
  snapshot["canGoForward"] = false;
  snapshot["viewport"] = fill_viewport();
  snapshot["updatedAt"] = now;
  ++revision_;
  sessions_.insert_or_assign(Key{std::string(thread_id), tab_id}, snapshot);
  if (paired_client) paired_client_tabs_.insert(Key{std::string(thread_id), tab_id});
  Json event = change_event("opened", thread_id, tab_id, now);
  event["snapshot"] = snapshot;
  publish_locked(std::move(event), revision_);
  return snapshot;
}

// Rebuilds the snapshot from the stored one: the history flags and viewport carry over, while the
// address, title and time are replaced. The address is checked before the tab, so a bad address on
// an unknown tab is reported as a bad address.
PreviewResult<Json> PreviewSessionStore::navigate(std::string_view thread_id, std::string_view tab_id,
                                                  std::string_view url, std::optional<std::string_view> resolved_title) {
  auto normalized = normalized_or_error(url);
  if (!normalized) return std::unexpected(std::move(normalized).error());
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(Key{std::string(thread_id), std::string(tab_id)});
  if (it == sessions_.end())
    return std::unexpected(PreviewSessionLookupError{std::string(thread_id), std::string(tab_id)});
  // A reference into the map, so everything needed from the old snapshot must be read before the
  // entry is overwritten below.
  const Json& stored = it->second;
  std::string title;
  // A title from the caller wins, even an empty one. Otherwise the previous status's title stays,
  // and a tab that was Idle has none, which leaves the title empty.
  if (resolved_title) {
    title = *resolved_title;
  } else if (auto status = stored.find("navStatus"); status != stored.end() && status->is_object()) {
    if (auto t = status->find("title"); t != status->end() && t->is_string()) title = t->get<std::string>();
  }
  const std::string now = core::now_iso();
  Json snapshot = Json::object();
  snapshot["threadId"] = thread_id;
  snapshot["tabId"] = tab_id;
  snapshot["navStatus"] = Json{{"_tag", "Success"}, {"url", std::move(*normalized)}, {"title", std::move(title)}};
  snapshot["canGoBack"] = member_or_null_of(stored, "canGoBack");
  snapshot["canGoForward"] = member_or_null_of(stored, "canGoForward");
  snapshot["viewport"] = viewport_of(stored);
  snapshot["updatedAt"] = now;
  ++revision_;
  it->second = snapshot;
  Json event = change_event("navigated", thread_id, tab_id, now);
  event["snapshot"] = snapshot;
  publish_locked(std::move(event), revision_);
  return snapshot;
}

// Replaces the status and history flags with what the caller reports and keeps only the viewport
// from the stored snapshot. A load failure is announced as "failed", any other status as
// "navigated".
PreviewResult<std::monostate> PreviewSessionStore::report_status(std::string_view thread_id, std::string_view tab_id,
                                                                 Json nav_status, bool can_go_back,
                                                                 bool can_go_forward) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(Key{std::string(thread_id), std::string(tab_id)});
  if (it == sessions_.end())
    return std::unexpected(PreviewSessionLookupError{std::string(thread_id), std::string(tab_id)});
  const std::string now = core::now_iso();
  // The contains check comes first because operator[] on a mutable object inserts a null for a
  // missing key, and that stray _tag would then be stored with the status.
  const bool failed = nav_status.is_object() && nav_status.contains("_tag") && nav_status["_tag"] == "LoadFailed";
  Json snapshot = Json::object();
  snapshot["threadId"] = thread_id;
  snapshot["tabId"] = tab_id;
  snapshot["canGoBack"] = can_go_back;
  snapshot["canGoForward"] = can_go_forward;
  snapshot["viewport"] = viewport_of(it->second);
  snapshot["updatedAt"] = now;
  Json event;
  if (failed) {
    event = change_event("failed", thread_id, tab_id, now);
    // Read before nav_status is moved into the snapshot below. A field the report lacks is sent as
    // null, so a "failed" event has all four members.
    for (const char* key : {"url", "title", "code", "description"}) event[key] = member_or_null_of(nav_status, key);
  } else {
    event = change_event("navigated", thread_id, tab_id, now);
  }
  snapshot["navStatus"] = std::move(nav_status);
  // A "failed" event carries no snapshot, but the failed status is still stored and shows up in
  // list.
  if (!failed) event["snapshot"] = snapshot;
  ++revision_;
  it->second = std::move(snapshot);
  publish_locked(std::move(event), revision_);
  return std::monostate{};
}

PreviewResult<Json> PreviewSessionStore::resize(std::string_view thread_id, std::string_view tab_id, Json viewport) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(Key{std::string(thread_id), std::string(tab_id)});
  if (it == sessions_.end())
    return std::unexpected(PreviewSessionLookupError{std::string(thread_id), std::string(tab_id)});
  const std::string now = core::now_iso();
  // Copied whole, so the status and history flags outlive a resize.
  Json snapshot = it->second;
  snapshot["viewport"] = std::move(viewport);
  snapshot["updatedAt"] = now;
  ++revision_;
  it->second = snapshot;
  Json event = change_event("resized", thread_id, tab_id, now);
  event["snapshot"] = snapshot;
  publish_locked(std::move(event), revision_);
  return snapshot;
}

// Only confirms that the tab exists. Nothing is stored, so the revision stays the same and no
// event goes out.
PreviewResult<std::monostate> PreviewSessionStore::refresh(std::string_view thread_id, std::string_view tab_id) {
  std::lock_guard lock(mutex_);
  if (!sessions_.contains(Key{std::string(thread_id), std::string(tab_id)}))
    return std::unexpected(PreviewSessionLookupError{std::string(thread_id), std::string(tab_id)});
  return std::monostate{};
}

// Without a tab id it closes all the thread's tabs. Closing what is not there is no error and
// publishes nothing. The time is read once, so tabs closed together share one createdAt.
void PreviewSessionStore::close(std::string_view thread_id, std::optional<std::string_view> tab_id) {
  const std::string now = core::now_iso();
  std::lock_guard lock(mutex_);
  // Keys are copied out first because erasing inside the range loop would invalidate its iterator,
  // and the event still needs the key's text after the entry is gone.
  std::vector<Key> keys;
  for (const auto& [key, snapshot] : sessions_)
    if (key.thread_id == thread_id && (!tab_id || key.tab_id == *tab_id)) keys.push_back(key);
  for (const Key& key : keys) {
    sessions_.erase(key);
    // Does nothing for a tab the owner opened. For a paired client's tab it gives the place back;
    // the set must stay a subset of sessions_ or that limit would count closed tabs.
    paired_client_tabs_.erase(key);
    ++revision_;
    publish_locked(change_event("closed", key.thread_id, key.tab_id, now), revision_);
  }
}

// Each thread appears once, in the map's unspecified order.
std::vector<std::string> PreviewSessionStore::thread_ids() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> threads;
  for (const auto& [key, snapshot] : sessions_)
    if (std::ranges::find(threads, key.thread_id) == threads.end()) threads.push_back(key.thread_id);
  return threads;
}

// Copies the snapshots and the revision under one lock, so the revision covers exactly the changes
// the list shows. Sorting waits until the lock is released.
Json PreviewSessionStore::list(std::string_view thread_id) {
  std::vector<Json> snapshots;
  std::uint64_t revision = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, snapshot] : sessions_)
      if (key.thread_id == thread_id) snapshots.push_back(snapshot);
    revision = revision_;
  }
  // The times are compared as text, which matches time order for ISO strings of one fixed form. A
  // snapshot without a time sorts first.
  const auto updated = [](const Json& s) {
    auto it = s.find("updatedAt");
    return it != s.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::stable_sort(snapshots.begin(), snapshots.end(),
                   [&](const Json& a, const Json& b) { return updated(a) < updated(b); });
  Json out = Json::object();
  out["sessions"] = Json(std::move(snapshots));
  // Read without the lock, which is fine for a const member set at construction.
  out["serverEpoch"] = server_epoch_;
  out["revision"] = revision;
  return out;
}

}  // namespace kavri::server::preview
