/*
 * Ties stored image files to threads by name alone: the thread is whatever stands before the UUID
 * that ends a file's stem. Counting and removing both list the folder, take that part of each name
 * and keep the matching files, so no separate index of files exists. The sweeper is a long-lived
 * coroutine that first removes what deleted threads left behind and then follows the event
 * broadcast. It does its disk work on a blocking pool and goes back to a full sweep when events
 * were missed.
 */
#include "kavri/server/methods/thread_attachments.hpp"

#include <boost/asio/strand.hpp>
#include <set>
#include <system_error>
#include <variant>
#include <utility>
#include <vector>

#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/server/methods/asset_urls.hpp"
#include "kavri/server/runtime/broadcast_async.hpp"
#include "kavri/server/runtime/runtime_async.hpp"

namespace kavri::server::methods {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kUuidLength = 36;

// Accepts the 8-4-4-4-12 form in lower case only: dashes at 8, 13, 18 and 23, hex digits
// elsewhere. Version and variant digits are not looked at.
bool is_uuid(std::string_view text) {
  if (text.size() != kUuidLength) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The stem of a stored file: its name without the last extension.
std::string_view stem_of_name(std::string_view name) {
  // "a.b.png" gives "a.b". A name without a dot, or with its only dot in front, is returned whole.
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// The entries whose thread part satisfies `wanted`.
template <class Wanted>
std::vector<fs::directory_entry> entries_where(const fs::path& dir, Wanted wanted) {
  // An error ends the walk and what was found so far is returned, so a folder that does not exist
  // yet gives an empty list. The list is complete before a caller removes anything, so the folder
  // does not change under the iterator.
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto thread = attachment_thread_part(stem_of_name(name));
    if (thread && wanted(*thread)) entries.push_back(*it);
  }
  return entries;
}

// The bytes of the regular files among `entries`.
std::uint64_t bytes_of(const std::vector<fs::directory_entry>& entries) {
  std::uint64_t bytes = 0;
  for (const fs::directory_entry& entry : entries) {
    std::error_code ec;
    const std::uintmax_t size = entry.is_regular_file(ec) ? entry.file_size(ec) : 0;
    // A failed file_size returns the largest possible value, so the error must be checked before
    // adding. A file that vanished since the listing counts as nothing.
    if (!ec) bytes += size;
  }
  return bytes;
}

// Removes the files whose thread part satisfies `doomed`.
template <class Doomed>
void remove_where(const fs::path& dir, Doomed doomed) {
  // The error is not looked at: one file that cannot be removed does not keep the others.
  std::error_code ec;
  for (const fs::directory_entry& entry : entries_where(dir, doomed)) fs::remove(entry.path(), ec);
}

// Copies only the ids of deleted threads out of the engine and then removes their files on a
// blocking pool. The job owns the folder path and the ids.
asio::awaitable<void> sweep(const std::shared_ptr<AppState>& state) {
  auto copying = state->runtime.engine->co_with([](CommandEngine& engine) {
    std::set<std::string, std::less<>> deleted;
    for (const auto& thread : engine.read_model.threads)
      if (thread.deleted_at) deleted.insert(thread.id.str());
    return deleted;
  });
  std::set<std::string, std::less<>> deleted = co_await std::move(copying);
  if (deleted.empty()) co_return;
  auto removing = support::async::run_blocking([dir = attachments_dir_of(*state), deleted = std::move(deleted)] {
    remove_where(dir, [&](std::string_view thread) { return deleted.contains(thread); });
  });
  co_await std::move(removing);
}

}  // namespace

// For "t1-{uuid}", 39 characters, the dash is looked for at 39 - 36 - 1 = 2 and the result is
// "t1". The shortest id that passes has 38: one character, the dash and the UUID. The result
// points into the argument and must not outlive it.
std::optional<std::string_view> attachment_thread_part(std::string_view attachment_id) {
  if (attachment_id.size() < kUuidLength + 2) return std::nullopt;
  const std::size_t dash = attachment_id.size() - kUuidLength - 1;
  if (attachment_id[dash] != '-' || !is_uuid(attachment_id.substr(dash + 1))) return std::nullopt;
  return attachment_id.substr(0, dash);
}

bool attachment_of_live_thread(const contracts::OrchestrationReadModel& model, std::string_view attachment_id) {
  if (const auto thread = attachment_thread_part(attachment_id)) {
    // A thread that is found decides alone, whether or not one of its messages carries the image.
    // An unknown thread falls through to the search of messages.
    if (const auto* found = core::find_thread(model, *thread)) return !found->deleted_at;
  }
  for (const auto& thread : model.threads) {
    if (thread.deleted_at) continue;
    for (const auto& message : thread.messages) {
      if (!message.attachments) continue;
      for (const auto& attachment : *message.attachments)
        if (attachment.id == attachment_id) return true;
    }
  }
  return false;
}

std::uint64_t stored_thread_attachment_bytes(const fs::path& dir, std::string_view thread_id) {
  // The whole thread part is compared, so "t1" does not take in the files of "t1-b".
  return bytes_of(entries_where(dir, [&](std::string_view thread) { return thread == thread_id; }));
}

std::uint64_t stored_attachment_bytes(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // Names are not parsed here, so files of other forms count towards the total too. Subfolders are
  // not entered.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  return bytes_of(entries);
}

void remove_thread_attachments(const fs::path& dir, std::string_view thread_id) {
  remove_where(dir, [&](std::string_view thread) { return thread == thread_id; });
}

void remove_deleted_threads_attachments(const fs::path& dir, const contracts::OrchestrationReadModel& model) {
  std::set<std::string, std::less<>> deleted;
  for (const auto& thread : model.threads)
    if (thread.deleted_at) deleted.insert(thread.id.str());
  if (!deleted.empty()) remove_where(dir, [&](std::string_view thread) { return deleted.contains(thread); });
}

support::async::TaskHandle spawn_attachment_sweeper(asio::any_io_executor executor, std::shared_ptr<AppState> state) {
  // Subscribed before the first sweep, so a deletion stored during it waits in the receiver. This
  // also has to come before the state is moved into the body.
  auto receiver = state->runtime.event_broadcast->subscribe();
  auto body = [state = std::move(state), receiver = std::move(receiver)]() mutable -> asio::awaitable<void> {
    auto first = sweep(state);
    co_await std::move(first);
    for (;;) {
      auto receiving = async_recv<StoredEvent>(receiver);
      RecvResult<StoredEvent> next = co_await std::move(receiving);
      if (auto* event = std::get_if<StoredEvent>(&next)) {
        const auto* deleted = *event ? std::get_if<contracts::ThreadDeleted>(&(*event)->body) : nullptr;
        if (!deleted) continue;
        // The id is copied because the job runs on another thread. Each removal is awaited before
        // the next receive; if that lets the receiver fall behind, the sweep below catches up.
        auto removing = support::async::run_blocking([dir = attachments_dir_of(*state), thread = deleted->thread_id.str()] {
          remove_thread_attachments(dir, thread);
        });
        co_await std::move(removing);
      } else if (std::holds_alternative<Lagged>(next)) {
        auto again = sweep(state);  // some deletions went by unseen
        co_await std::move(again);
      } else if (std::holds_alternative<Closed>(next)) {
        co_return;
      }
    }
  };
  return support::async::TaskHandle::spawn(asio::make_strand(executor), std::move(body));
}

}  // namespace kavri::server::methods
