#include "kavri/server/app/tickets.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/files.hpp"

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

TEST(TicketStore, KeepsOnlyTheLatestUnusedTicketsOfEachHolder) {
  FakeClock clock;
  TicketStore store(clock.fn());
  kavri::server::auth::AuthSessionRecord record;
  record.session_id = "s-1";
  const std::string owners = store.issue_ws_ticket(OwnerPrincipal{});
  constexpr std::size_t kShare = kavri::server::kMaxTicketsPerHolder;
  // A client that asks for tickets without end and uses none holds only its share of them.
  std::vector<std::string> issued;
  for (int i = 0; i < 20'000; ++i) issued.push_back(store.issue_ws_ticket(SessionPrincipal{record}));
  EXPECT_EQ(store.size(), kShare + 1);
  EXPECT_FALSE(store.consume_ws_ticket(issued.front()));
  EXPECT_FALSE(store.consume_ws_ticket(issued[issued.size() - kShare - 1]));
  EXPECT_TRUE(store.consume_ws_ticket(issued[issued.size() - kShare]));
  EXPECT_TRUE(store.consume_ws_ticket(issued.back()));
  // Another holder's ticket is not among them.
  EXPECT_TRUE(store.consume_ws_ticket(owners));
  // A used ticket leaves room: the rest are still there after one more is issued.
  const std::string next = store.issue_ws_ticket(SessionPrincipal{record});
  EXPECT_TRUE(store.consume_ws_ticket(issued[issued.size() - kShare + 1]));
  EXPECT_TRUE(store.consume_ws_ticket(next));
}

TEST(TicketStore, TicketsOfARevokedSessionOpenNothingAndLeaveNoTrace) {
  kavri::server::testing::TempDir dir;
  auto auth = kavri::server::auth::load_auth_store(dir.path());
  auto pair = [&] {
    const auto link = auth->create_pairing_link(std::nullopt, std::nullopt, 3600);
    return std::get<kavri::server::auth::AuthSessionRecord>(auth->exchange_pairing_credential(link.credential, {}, std::nullopt));
  };
  const auto revoked = pair();
  const auto kept = pair();
  TicketStore tickets;
  const std::string before = tickets.issue_ws_ticket(SessionPrincipal{revoked});
  const std::string raced = tickets.issue_ws_ticket(SessionPrincipal{revoked});
  const std::string other = tickets.issue_ws_ticket(SessionPrincipal{kept});
  const std::string owner = tickets.issue_ws_ticket(OwnerPrincipal{});
  ASSERT_TRUE(auth->revoke_client_session(revoked.session_id));

  // Consuming re-checks the session even when the ticket was not dropped.
  EXPECT_FALSE(tickets.consume_ws_ticket(raced, *auth));
  // Revocation drops the session's tickets and keeps the others.
  EXPECT_EQ(tickets.drop_inactive_session_tickets(*auth), 1u);
  EXPECT_FALSE(tickets.consume_ws_ticket(before));
  EXPECT_TRUE(tickets.consume_ws_ticket(other, *auth));
  EXPECT_TRUE(tickets.consume_ws_ticket(owner, *auth));

  // A connection of the revoked session that got through anyway records nothing.
  auth->record_session_connected(revoked.session_id);
  auth->record_session_connected(kept.session_id);
  const auto file = auth->snapshot();
  EXPECT_FALSE(file.last_connected.contains(revoked.session_id));
  EXPECT_TRUE(file.last_connected.contains(kept.session_id));
  EXPECT_FALSE(auth->session_presence(revoked.session_id).connected);
  const auto text = kavri::support::read_file(dir.path() / "auth.json");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find(revoked.session_id), std::string::npos);
}

}  // namespace
