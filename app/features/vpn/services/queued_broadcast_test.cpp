/*
 * Checks which listeners get a queued value and when the stream's end is reported, with drain()
 * running the event loop by hand. A QCoreApplication must exist, or add() drops its values.
 */
#include "app/features/vpn/services/queued_broadcast.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace zelk::vpn {
namespace {

void drain() { QCoreApplication::processEvents(); }

TEST(QueuedBroadcastTest, DeliversLaterInOrderToTheListenersOfTheMoment) {
  QueuedBroadcast<int> stream;
  std::vector<std::string> seen;
  auto early = stream.listen([&](const int& v) { seen.push_back("early " + std::to_string(v)); });
  stream.add(1);
  // The targets of 1 were copied when it was added, so this listener hears only 2.
  auto late = stream.listen([&](const int& v) { seen.push_back("late " + std::to_string(v)); });
  stream.add(2);
  // Nothing arrives while the adding code runs.
  EXPECT_TRUE(seen.empty());
  drain();
  EXPECT_EQ(seen, (std::vector<std::string>{"early 1", "early 2", "late 2"}));
}

TEST(QueuedBroadcastTest, CancelAndClose) {
  QueuedBroadcast<int> stream;
  std::vector<int> kept;
  std::vector<int> cancelled;
  bool done = false;
  auto keep = stream.listen([&](const int& v) { kept.push_back(v); }, [&] { done = true; });
  auto drop = stream.listen([&](const int& v) { cancelled.push_back(v); });
  stream.add(1);
  // Value 1 is already queued for this listener; delivery checks `active` again and skips it.
  drop.cancel();
  stream.add(2);
  stream.close();
  // Added after close(), so it is dropped.
  stream.add(3);
  EXPECT_FALSE(done);
  drain();
  EXPECT_EQ(kept, (std::vector<int>{1, 2}));
  EXPECT_TRUE(cancelled.empty());
  EXPECT_TRUE(done);
  EXPECT_FALSE(stream.listen([](const int&) {}).isActive());
}

}  // namespace
}  // namespace zelk::vpn
