/*
 * Drives the alert service with a virtual clock and a fake overlay, so the delays pass without
 * waiting. The fake only marks a card as exiting; the test ends the exit with finishExit, which
 * calls back into the service, and the service then removes the card. That keeps the request to
 * leave apart from the removal itself. The parameterised cases cover each answer the overlay can
 * give when a delay ends.
 */
#include "app/core/services/alert_service.h"

#include "foundation/time/virtual_clock.h"

#include <gtest/gtest.h>

#include <map>

namespace zelk::app {
namespace {

using namespace std::chrono_literals;

// Records what the service asks of the overlay; taps and exit animations are driven by hand.
class FakeOverlay : public AlertPresenter {
 public:
  struct Card {
    AlertType type;
    QString message;
    std::function<void()> onDismiss;
    // Set by a tap or an accepted dismiss request; the card stays in the map until the service
    // removes it.
    bool exiting = false;
  };

  EntryId insert(AlertType type, const QString& message, std::function<void()> onDismiss) override {
    const auto id = _next++;
    cards[id] = Card{type, message, std::move(onDismiss)};
    return id;
  }
  void remove(EntryId entry) override { cards.erase(entry); }
  DismissResult requestDismiss(EntryId entry) override {
    if (nextDismiss == DismissResult::dismissing) {
      // at() throws for a card that is already gone, so a request for a removed entry fails the
      // test.
      cards.at(entry).exiting = true;
    }
    return nextDismiss;
  }

  // The exit animation has finished.
  void finishExit(EntryId entry) {
    // Copied out first, because the call ends in remove, which erases the card together with its
    // own function.
    auto onDismiss = cards.at(entry).onDismiss;
    onDismiss();
  }
  // Starts the exit only; the service hears of the tap when finishExit is called.
  void tap(EntryId entry) { cards.at(entry).exiting = true; }

  std::map<EntryId, Card> cards;
  DismissResult nextDismiss = DismissResult::dismissing;

 private:
  EntryId _next = 1;
};

class AlertServiceTest : public ::testing::Test {
 protected:
  // Declared before the service, which keeps a reference to it and so must be destroyed first.
  time::VirtualClock clock;
  AlertService service{clock};
  FakeOverlay overlay;
};

TEST_F(AlertServiceTest, SecondAlertReplacesFirstAtOnceAndKeepsItsOwnThreeSeconds) {
  service.showInfo(overlay, "first");
  // The second alert is shown at 2000 ms, so the delays end at 3000 and 5000 ms; the steps below
  // stop at 3500 and 5000 ms.
  clock.advance(2000ms);
  service.showError(overlay, "second");
  ASSERT_EQ(overlay.cards.size(), 1u);
  const auto second = overlay.cards.begin()->first;
  EXPECT_EQ(overlay.cards.at(second).type, AlertType::error);

  clock.advance(1500ms);  // the first alert's delay runs out: no effect
  EXPECT_FALSE(overlay.cards.at(second).exiting);

  clock.advance(1500ms);  // three seconds after the second was shown
  EXPECT_TRUE(overlay.cards.at(second).exiting);
  overlay.finishExit(second);
  EXPECT_TRUE(overlay.cards.empty());
  EXPECT_FALSE(service.hasAlert());
}

TEST_F(AlertServiceTest, TappedAlertLeavesAndItsDelayLaterDoesNothing) {
  service.showInfo(overlay, "hello");
  const auto entry = overlay.cards.begin()->first;
  overlay.tap(entry);
  overlay.finishExit(entry);
  EXPECT_TRUE(overlay.cards.empty());
  EXPECT_FALSE(service.hasAlert());

  overlay.nextDismiss = AlertPresenter::DismissResult::failed;
  // The delay still runs out here, but no alert is current, so the service returns before asking
  // the overlay.
  clock.advance(3000ms);
  EXPECT_TRUE(overlay.cards.empty());
}

struct DelayCase {
  AlertPresenter::DismissResult result;
  // True when an exit has begun but not finished, which leaves both the card and the service's
  // record in place.
  bool cardRemains;
};

class AlertServiceDelayTest : public AlertServiceTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(AlertServiceDelayTest, EndOfDelayFollowsTheOverlaysAnswer) {
  overlay.nextDismiss = GetParam().result;
  service.showInfo(overlay, "x");
  // One millisecond short of the delay, so nothing has been asked yet; the next step lands on
  // exactly 3000 ms.
  clock.advance(2999ms);
  EXPECT_FALSE(overlay.cards.begin()->second.exiting);
  clock.advance(1ms);
  EXPECT_EQ(!overlay.cards.empty(), GetParam().cardRemains);
  EXPECT_EQ(service.hasAlert(), GetParam().cardRemains);
}

INSTANTIATE_TEST_SUITE_P(Answers, AlertServiceDelayTest,
                         ::testing::Values(DelayCase{AlertPresenter::DismissResult::dismissing, true},
                                           DelayCase{AlertPresenter::DismissResult::unavailable, false},
                                           DelayCase{AlertPresenter::DismissResult::failed, false}));

TEST(AlertTypeTest, TextForm) {
  EXPECT_EQ(toString(AlertType::error), "AlertType.error");
  EXPECT_EQ(toString(AlertType::success), "AlertType.success");
  EXPECT_EQ(toString(AlertType::info), "AlertType.info");
}

}  // namespace
}  // namespace zelk::app
