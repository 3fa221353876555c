#include "kavri/server/app/tickets.hpp"

#include <gtest/gtest.h>

#include <cctype>

namespace {

using kavri::server::TicketStore;
using kavri::server::auth::OwnerPrincipal;
using kavri::server::auth::SessionPrincipal;
using Clock = std::chrono::steady_clock;

struct FakeClock {
  Clock::time_point now{std::chrono::hours(1)};
  TicketStore::Clock fn() {
    return [this] { return now; };
  }
};

TEST(TicketStore, TicketTextIsTwoVersionFourUuids) {
  TicketStore store;
  const std::string a = store.issue_ws_ticket(OwnerPrincipal{});
  const std::string b = store.issue_ws_ticket(OwnerPrincipal{});
  EXPECT_NE(a, b);
  for (const auto& t : {a, b}) {
    ASSERT_EQ(t.size(), 64u);
    for (char c : t) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')) << t;
    EXPECT_EQ(t[12], '4');
    EXPECT_EQ(t[44], '4');
  }
}

TEST(TicketStore, RedeemsOnceWithinItsLifetime) {
  FakeClock clock;
  TicketStore store(clock.fn());
  kavri::server::auth::AuthSessionRecord record;
  record.session_id = "s-1";
  const std::string ticket = store.issue_ws_ticket(SessionPrincipal{record});
  std::string upper = ticket;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(store.consume_ws_ticket(upper));  // exact text only
  clock.now += std::chrono::seconds(299);
  auto principal = store.consume_ws_ticket(ticket);
  ASSERT_TRUE(principal);
  EXPECT_EQ(std::get<SessionPrincipal>(*principal).record.session_id, "s-1");
  EXPECT_FALSE(store.consume_ws_ticket(ticket));
}

TEST(TicketStore, ExpiredTicketIsRefusedAndGoneAndIssuingSweeps) {
  FakeClock clock;
  TicketStore store(clock.fn());
  const std::string first = store.issue_ws_ticket(OwnerPrincipal{});
  const std::string second = store.issue_ws_ticket(OwnerPrincipal{});
  clock.now += std::chrono::seconds(300);
  EXPECT_FALSE(store.consume_ws_ticket(first));  // at exactly 300 s: expired, and removed
  EXPECT_EQ(store.size(), 1u);                   // consuming removes only the one presented
  store.issue_ws_ticket(OwnerPrincipal{});
  EXPECT_EQ(store.size(), 1u);  // the sweep took the other expired one
  EXPECT_FALSE(store.consume_ws_ticket(second));
}

}  // namespace
