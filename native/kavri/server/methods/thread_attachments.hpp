// Stored chat images belong to the thread they were sent in: their id is the thread's id, "-" and a
// UUID (turn_start.hpp). An image is served only while its thread lives, and the files of a deleted
// thread are removed: when the deletion is stored, and at every start for threads deleted meanwhile.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/support/async/task.hpp"

namespace kavri::contracts {
struct OrchestrationReadModel;
}

namespace kavri::server {
struct AppState;
}

namespace kavri::server::methods {

// The thread part of an attachment id "{thread}-{uuid}", or nothing when the id has no UUID at its end.
std::optional<std::string_view> attachment_thread_part(std::string_view attachment_id);

// Whether the attachment belongs to a live thread: the thread its id names, or else (ids of other forms)
// one whose messages carry it.
bool attachment_of_live_thread(const contracts::OrchestrationReadModel& model, std::string_view attachment_id);

// The bytes of the stored files of `thread_id` in `dir`. Blocking.
std::uint64_t stored_thread_attachment_bytes(const std::filesystem::path& dir, std::string_view thread_id);

// The bytes of every file stored in `dir`, whatever thread it is of. Blocking.
std::uint64_t stored_attachment_bytes(const std::filesystem::path& dir);

// Removes the stored files of `thread_id` from `dir` (best effort). Blocking.
void remove_thread_attachments(const std::filesystem::path& dir, std::string_view thread_id);

// Removes the stored files of every deleted thread of `model` from `dir`. Blocking.
void remove_deleted_threads_attachments(const std::filesystem::path& dir, const contracts::OrchestrationReadModel& model);

// Sweeps once, then removes a thread's files as its deletion arrives on the event broadcast.
support::async::TaskHandle spawn_attachment_sweeper(boost::asio::any_io_executor executor, std::shared_ptr<AppState> state);

}  // namespace kavri::server::methods
