/*
 * Exercises the history window by pushing items built by a small helper, finishing the window and
 * comparing the cursors that remain. The cases cover the item limit, the byte budget, the grouping
 * of items that share a cursor, and items that lack one. Budgets are computed from the dumped size
 * of sample items rather than written as numbers, so the tests hold whatever the exact JSON layout
 * is.
 */
#include "kavri/server/integration/history.hpp"

#include <gtest/gtest.h>

namespace kavri::server::integration {
// Named: the test files of this folder share unity batches.
namespace history_test {

using support::Json;

// Each item has the same three members, so two items of one type with one-digit cursors and empty
// texts have equal dumped sizes. The budget sums below depend on that.
Json item(std::string type, std::uint64_t cursor, std::string text = "") {
  return Json{{"type", std::move(type)}, {"cursor", cursor}, {"text", std::move(text)}};
}
std::vector<std::uint64_t> cursors(const HistoryResult& result) {
  std::vector<std::uint64_t> out;
  // An object without a cursor shows up as 0 here.
  for (const auto& entry : result.items) out.push_back(entry.value("cursor", std::uint64_t{0}));
  return out;
}

TEST(HistoryWindow, KeepsTheCreationItemAndTheNewestItems) {
  struct Case {
    const char* name;
    std::uint64_t limit;
    std::uint64_t pushed;  // items with cursors 2.. after the creation item
    std::vector<std::uint64_t> expected;
    bool truncated;
  };
  // In the last case cursors 2 to 5 are pushed after the creation item. Limit 3 leaves two queue
  // places, so 2 and 3 fall out and 1, 4, 5 remain.
  const std::vector<Case> cases{
      {"limit 1 keeps the creation item alone", 1, 3, {1}, true},
      {"limit 1 with nothing after creation", 1, 0, {1}, false},
      {"all fit", 10, 3, {1, 2, 3, 4}, false},
      {"limit 3 keeps the newest two", 3, 4, {1, 4, 5}, true},
  };
  for (const auto& c : cases) {
    HistoryWindow window(c.limit);
    history_window_push(window, item("thread.created", 1));
    for (std::uint64_t i = 0; i < c.pushed; ++i) {
      // A delta with the same cursor goes before each status item. If deltas were let in, they
      // would take up places and repeat cursors in the result.
      history_window_push(window, item("message.delta", 2 + i));
      history_window_push(window, item("status", 2 + i));
    }
    const HistoryResult result = history_window_finish(std::move(window), kHistoryByteBudget);
    EXPECT_EQ(cursors(result), c.expected) << c.name;
    EXPECT_EQ(result.truncated, c.truncated) << c.name;
  }
}

TEST(HistoryWindow, FiveThousandOfTenThousand) {
  HistoryWindow window(5000);
  history_window_push(window, item("thread.created", 1));
  // This pushes 10,000 items, of which the queue can hold 4,999 beside the creation item. They are
  // cursors 5,003 to 10,001, so the oldest kept is 10,001 - 4,998.
  for (std::uint64_t i = 2; i <= 10'001; ++i) history_window_push(window, item("status", i));
  const HistoryResult result = history_window_finish(std::move(window), kHistoryByteBudget);
  ASSERT_EQ(result.items.size(), 5000u);
  EXPECT_EQ(result.items[0]["type"], "thread.created");
  EXPECT_EQ(result.items[1]["cursor"], 10'001 - 4998);
  EXPECT_TRUE(result.truncated);
}

// The budget drops whole events: the rest of an event whose oldest items fell out goes too.
TEST(HistoryWindow, BudgetNeverSplitsAnEvent) {
  const Json created = item("thread.created", 1);
  const std::vector<std::uint64_t> queued{7, 7, 7, 8, 8};
  const std::size_t each = item("status", 7).dump().size();
  // Room for three queued items admits 8, 8 and one 7. That last 7 belongs to an event already
  // cut, so it must go although it fits.
  const std::size_t budget = created.dump().size() + 3 * each;
  HistoryWindow window(100);
  history_window_push(window, created);
  for (std::uint64_t cursor : queued) history_window_push(window, item("status", cursor));
  const HistoryResult result = history_window_finish(std::move(window), budget);
  EXPECT_EQ(cursors(result), (std::vector<std::uint64_t>{1, 8, 8}));
  EXPECT_TRUE(result.truncated);

  HistoryWindow exact(100);
  history_window_push(exact, created);
  for (std::uint64_t cursor : queued) history_window_push(exact, item("status", cursor));
  // All five queued items now fit to the byte, which pins the comparison: only a total above the
  // budget drops items.
  const HistoryResult fitting = history_window_finish(std::move(exact), created.dump().size() + 5 * each);
  EXPECT_EQ(fitting.items.size(), 6u) << "a total equal to the budget fits";
  EXPECT_FALSE(fitting.truncated);
}

TEST(HistoryWindow, TheAnswersItemsFillTwelveMebibytesExactly) {
  // Four items whose compact texts add up to the budget to the byte all stay.
  const Json created = item("thread.created", 1);
  // Integer division may leave a remainder, so the item with cursor 4 takes whatever is left and
  // the sum comes out exact.
  const std::size_t each = (kHistoryByteBudget - created.dump().size()) / 3;
  // The size of a status item with empty text. Each 'x' needs no escaping and adds one byte, so a
  // text of size - frame characters gives an item of exactly that size.
  const std::size_t frame = item("status", 2).dump().size();
  HistoryWindow window(100);
  history_window_push(window, created);
  std::size_t total = created.dump().size();
  for (std::uint64_t cursor = 2; cursor <= 4; ++cursor) {
    const std::size_t size = cursor == 4 ? kHistoryByteBudget - total : each;
    Json queued = item("status", cursor, std::string(size - frame, 'x'));
    total += queued.dump().size();
    history_window_push(window, std::move(queued));
  }
  // Proves the sizes before the window is tested; if they were off, the result below would say
  // nothing about the exact boundary.
  ASSERT_EQ(total, kHistoryByteBudget);
  // The budget is left out on purpose of the call, so the default argument is what gets tested.
  const HistoryResult result = history_window_finish(std::move(window));
  EXPECT_EQ(cursors(result), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_FALSE(result.truncated);
}

TEST(HistoryWindow, OversizedCreationItemAndItemsWithoutCursor) {
  HistoryWindow window(100);
  // The text alone is 200 bytes against a budget of 50. The creation item stays, and the status
  // item is dropped because the total is already over.
  history_window_push(window, item("thread.created", 1, std::string(200, 'x')));
  history_window_push(window, item("status", 2));
  const HistoryResult result = history_window_finish(std::move(window), 50);
  EXPECT_EQ(cursors(result), std::vector<std::uint64_t>{1});
  EXPECT_TRUE(result.truncated);

  // Limit 2 leaves one queue place, so the plain string falls out when the second item arrives.
  // Items are counted here because the cursor helper reads members, which suits objects only.
  HistoryWindow loose(2);
  history_window_push(loose, Json("not an object"));
  history_window_push(loose, Json{{"type", "status"}});
  const HistoryResult kept = history_window_finish(std::move(loose), kHistoryByteBudget);
  EXPECT_EQ(kept.items.size(), 1u);
  EXPECT_FALSE(kept.truncated) << "items without a cursor drop without a mark";
}

TEST(HistoryWindow, OnlyTheItemsCountTowardsTheBudget) {
  HistoryWindow window(100);
  // Without a creation item the total starts at zero, so a budget of exactly three items leaves
  // nothing for commas or brackets and must still hold all three.
  for (std::uint64_t cursor = 2; cursor <= 4; ++cursor) history_window_push(window, item("status", cursor));
  const std::size_t each = item("status", 2).dump().size();
  EXPECT_EQ(cursors(history_window_finish(std::move(window), 3 * each)), (std::vector<std::uint64_t>{2, 3, 4}));
}

}  // namespace history_test
}  // namespace kavri::server::integration
