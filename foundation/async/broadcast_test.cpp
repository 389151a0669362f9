/*
 * Drives an integer stream and judges it by what its listeners record: tagged strings where order
 * matters, a plain vector or counter where only delivery does. Since add() calls the listeners
 * before it returns, a test can check its record straight away, without an event loop.
 */
#include "foundation/async/broadcast.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelk::async {
namespace {

// Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "a" + std::string.
std::string tagged(char tag, int value) {
  std::string text(1, tag);
  text += std::to_string(value);
  return text;
}

TEST(BroadcastTest, DeliversInSubscriptionOrderAndStopsAfterCancel) {
  Broadcast<int> stream;
  std::vector<std::string> seen;
  auto first = stream.listen([&](int v) { seen.push_back(tagged('a', v)); });
  auto second = stream.listen([&](int v) { seen.push_back(tagged('b', v)); });
  stream.add(1);
  first.cancel();
  stream.add(2);
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b1", "b2"}));
}

TEST(BroadcastTest, ListenerCancelledDuringDeliveryGetsNothingMore) {
  Broadcast<int> stream;
  std::vector<int> seen;
  std::optional<Subscription> later;
  // Registered first, so it runs first and cancels a listener that add() has already copied into
  // its snapshot; the entry's active flag is what stops that call.
  auto first = stream.listen([&](int) { later.reset(); });
  later = stream.listen([&](int v) { seen.push_back(v); });
  stream.add(7);
  EXPECT_TRUE(seen.empty());
}

// Whatever the number of listeners: one added during a delivery gets the next value and not
// this one, and one cancelled during a delivery gets nothing more, this one included.
TEST(BroadcastTest, ListenersAddedOrCancelledDuringDeliveryWithFewOrManyListeners) {
  // Up to 4 listeners are copied onto the stack, so 1, 2 and 4 take that path, 5 and 9 the vector
  // one.
  for (const int listeners : {1, 2, 4, 5, 9}) {
    SCOPED_TRACE(listeners);
    Broadcast<int> stream;
    std::vector<std::string> seen;
    std::vector<std::optional<Subscription>> subscriptions(static_cast<std::size_t>(listeners));
    std::optional<Subscription> added;
    for (int i = 0; i < listeners; ++i) {
      subscriptions[static_cast<std::size_t>(i)] = stream.listen([&, i](int v) {
        seen.push_back(tagged(static_cast<char>('a' + i), v));
        if (i == 0 && v == 1) {
          // With one listener this cancels the very listener that is running. The snapshot still
          // owns its entry, so the captures used next stay valid.
          subscriptions.back().reset();
          added = stream.listen([&](int w) { seen.push_back(tagged('z', w)); });
        }
      });
    }
    stream.add(1);
    stream.add(2);
    // For 5 listeners: a1 b1 c1 d1 a2 b2 c2 d2 z2. For 1: a1 z2.
    std::vector<std::string> expected{"a1"};
    for (int i = 1; i < listeners - 1; ++i) {
      expected.push_back(tagged(static_cast<char>('a' + i), 1));
    }
    if (listeners > 1) {
      expected.push_back("a2");
    }
    for (int i = 1; i < listeners - 1; ++i) {
      expected.push_back(tagged(static_cast<char>('a' + i), 2));
    }
    expected.push_back("z2");
    EXPECT_EQ(seen, expected);
  }
}

TEST(BroadcastTest, SubscriptionOutlivingStreamIsHarmless) {
  Subscription sub;
  {
    Broadcast<int> stream;
    sub = stream.listen([](int) {});
    EXPECT_TRUE(stream.hasListeners());
  }
  // The callback holds the stream's state weakly, so the lock fails and nothing is erased.
  sub.cancel();
  EXPECT_FALSE(sub.isActive());
}

TEST(BroadcastTest, ClosedStreamDeliversNothing) {
  Broadcast<int> stream;
  int count = 0;
  auto sub = stream.listen([&](int) { ++count; });
  stream.close();
  stream.add(1);
  auto late = stream.listen([&](int) { ++count; });
  stream.add(2);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(late.isActive());
}

}  // namespace
}  // namespace zelk::async
