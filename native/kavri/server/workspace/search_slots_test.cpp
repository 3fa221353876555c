// The search slots: a client's share is refused beyond, the server's is waited for, and both are left
// however a search ends.
#include "kavri/server/workspace/search_slots.hpp"

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <vector>

#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/async/task_async.hpp"

namespace kavri::server::workspace {
namespace {

namespace asio = boost::asio;

// One entry, run as a task of its own on `io`: what it got, and the slots while it holds them.
struct Entry {
  std::optional<std::expected<SearchSlots::Held, RpcError>> got;
  support::async::TaskHandle task;
};

void enter(asio::io_context& io, const std::shared_ptr<SearchSlots>& slots, std::optional<std::string> client,
           Entry& entry) {
  entry.task = support::async::TaskHandle::spawn(io.get_executor(), [slots, client, &entry]() -> asio::awaitable<void> {
    auto entering = slots->enter(client);
    entry.got.emplace(co_await std::move(entering));
  });
}

void settle(asio::io_context& io) {
  io.restart();
  io.poll();
}

TEST(SearchSlotsTest, AClientBeyondItsShareIsRefusedAtOnceAndTheServersShareIsWaitedFor) {
  asio::io_context io;
  auto slots = std::make_shared<SearchSlots>(2, 3);
  std::vector<Entry> mine(3);
  for (Entry& entry : mine) enter(io, slots, "session:a", entry);
  settle(io);
  ASSERT_TRUE(mine[0].got && mine[0].got->has_value());
  ASSERT_TRUE(mine[1].got && mine[1].got->has_value());
  ASSERT_TRUE(mine[2].got && !mine[2].got->has_value());
  EXPECT_EQ(mine[2].got->error(), (RpcError{RpcErrorCode::rejected, std::string(kTooManySearches), std::nullopt}));

  // Another client gets the server's last slot; a third one waits for a slot to free.
  Entry other, waiting;
  enter(io, slots, "session:c", other);
  enter(io, slots, "session:b", waiting);
  settle(io);
  ASSERT_TRUE(other.got && other.got->has_value());
  EXPECT_FALSE(waiting.got);
  EXPECT_EQ(slots->running(), 3u);
  mine[0].got.reset();  // a search that ended leaves its slot
  settle(io);
  ASSERT_TRUE(waiting.got && waiting.got->has_value());
  EXPECT_EQ(slots->running(), 3u);

  // The client's share is back too.
  Entry again;
  enter(io, slots, "session:a", again);
  mine[1].got.reset();
  settle(io);
  ASSERT_TRUE(again.got && again.got->has_value());
}

TEST(SearchSlotsTest, AStoppedWaitLeavesTheClientsSlot) {
  asio::io_context io;
  auto slots = std::make_shared<SearchSlots>(1, 1);
  Entry first, stopped;
  enter(io, slots, "session:a", first);
  enter(io, slots, "session:b", stopped);
  settle(io);
  ASSERT_TRUE(first.got && first.got->has_value());
  EXPECT_FALSE(stopped.got);
  stopped.task.stop();
  settle(io);
  EXPECT_TRUE(stopped.task.finished());
  // b's own slot was left: once the server's is free, b gets in.
  first.got.reset();
  Entry later;
  enter(io, slots, "session:b", later);
  settle(io);
  ASSERT_TRUE(later.got && later.got->has_value());
}

// Paired clients that fill their shared slots hold no search of the owner's: the owner's wait only behind its
// own, and the paired clients' never behind the owner's.
TEST(SearchSlotsTest, TheOwnersSearchesHaveSlotsOfTheirOwn) {
  asio::io_context io;
  auto slots = std::make_shared<SearchSlots>(1, 2, 2);
  std::vector<Entry> paired(3), owners(3);
  for (std::size_t i = 0; i < paired.size(); ++i) enter(io, slots, "session:" + std::to_string(i), paired[i]);
  settle(io);
  EXPECT_FALSE(paired[2].got);  // the paired clients' two slots are taken
  for (Entry& entry : owners) enter(io, slots, std::nullopt, entry);
  settle(io);
  ASSERT_TRUE(owners[0].got && owners[0].got->has_value());
  ASSERT_TRUE(owners[1].got && owners[1].got->has_value());
  EXPECT_FALSE(owners[2].got);
  EXPECT_EQ(slots->running(), 2u);
  EXPECT_EQ(slots->owner_running(), 2u);
  // A paired client's search that ends lets the waiting client in, not the owner's third.
  paired[0].got.reset();
  settle(io);
  ASSERT_TRUE(paired[2].got && paired[2].got->has_value());
  EXPECT_FALSE(owners[2].got);
  owners[0].got.reset();
  settle(io);
  ASSERT_TRUE(owners[2].got && owners[2].got->has_value());
  EXPECT_EQ(slots->running(), 2u);
  EXPECT_EQ(slots->owner_running(), 2u);
}

TEST(SearchSlotsTest, ClientsAreASessionByItsIdAndTheAccountApiButNotTheOwner) {
  auth::SessionPrincipal session;
  session.record.session_id = "s-1";
  const auto key = [](auth::AuthPrincipal principal) {
    return methods::caller_client_key(std::make_shared<const auth::AuthPrincipal>(std::move(principal)));
  };
  EXPECT_EQ(key(auth::OwnerPrincipal{}), std::nullopt);
  EXPECT_EQ(methods::caller_client_key(nullptr), std::nullopt);  // a call made inside the server
  EXPECT_EQ(key(session), "session:s-1");
  EXPECT_EQ(key(auth::AccountApiPrincipal{}), "account-api");
}

}  // namespace
}  // namespace kavri::server::workspace
