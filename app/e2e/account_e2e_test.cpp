// The account pages in the real application: the profile tab leads to the tariff page, and
// every status route opens and closes.

#include "app/e2e/e2e_app.h"
#include "foundation/view/navigator.h"

namespace zelk::e2e {
namespace {

class AccountE2eTest : public E2eTest {
 protected:
  // A click on the visible face of a button whose shadows make its widget larger.
  void clickFace(QWidget* button) {
    ASSERT_NE(button, nullptr);
    const QPoint at = button->mapTo(button->window(), button->contentsRect().center());
    QTest::mouseClick(button->window()->windowHandle(), Qt::LeftButton, {}, at);
    flush();
  }
};

TEST_F(AccountE2eTest, ProfileTabLeadsToTheTariffPage) {
  preferences().setBool(QStringLiteral("code_entered"), true);
  preferences().setBool(QStringLiteral("onboarding_complete"), true);
  startApp(393, 852);
  root()->goHome();
  ASSERT_TRUE(waitForVisible(QStringLiteral("HomeScreen")));
  click(find(QStringLiteral("glass_bottom_nav_item_3")));
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("PremiumScreen")) && !find(QStringLiteral("HomeScreen")); }));
  settle(300);
  clickFace(find(QStringLiteral("premium_continue_button")));
  ASSERT_TRUE(waitForVisible(QStringLiteral("PremiumTariffScreen")));
  EXPECT_EQ(find(QStringLiteral("PremiumScreen")), nullptr);
  EXPECT_TRUE(find(QStringLiteral("ProfileFlowScreen"))->isAncestorOf(find(QStringLiteral("PremiumTariffScreen"))));
  // Still in the shell: its bar is there, no page was pushed over it.
  EXPECT_NE(find(QStringLiteral("glass_bottom_nav")), nullptr);
  EXPECT_EQ(root()->navigator()->depth(), 1);
}

TEST_F(AccountE2eTest, EveryStatusRouteOpensAndClosesOnPhonesAndDesktops) {
  struct Route {
    const char* name;
    const char* screen;
  };
  const Route routes[] = {{"/status/connected-success", "ConnectedSuccessScreen"},
                          {"/status/error", "ErrorScreen"},
                          {"/status/payment-declined", "PaymentDeclinedScreen"},
                          {"/status/subscription-active", "SubscriptionActiveScreen"},
                          {"/status/update-available", "UpdateAvailableScreen"}};
  startApp(393, 852);
  ASSERT_TRUE(waitForVisible(QStringLiteral("CodeEntryScreen")));
  auto* navigator = root()->navigator();
  for (const QSize size : {QSize(393, 852), QSize(1440, 900)}) {
    resizeWindow(size.width(), size.height());
    const bool desktop = size.width() > 1370;
    for (const auto& route : routes) {
      SCOPED_TRACE(std::string(route.name) + (desktop ? " desktop" : " phone"));
      auto opened = navigator->pushNamed(QString::fromLatin1(route.name));
      ASSERT_TRUE(waitForVisible(QString::fromLatin1(route.screen)));
      ASSERT_EQ(navigator->depth(), 2);
      settle(1000);  // the entrance
      // Desktop buttons close the route too, as no shell lies above it; the subscription page
      // keeps its phone layout there.
      QWidget* button = find(QStringLiteral("status_button_0"));
      if (desktop && std::string(route.screen) != "SubscriptionActiveScreen") {
        button =
            find(std::string(route.screen) == "ConnectedSuccessScreen" ? QStringLiteral("status_desktop_button")
                                                                       : QStringLiteral("status_desktop_light_button"));
      }
      clickFace(button);
      EXPECT_TRUE(waitFor([&] { return navigator->depth() == 1 && !find(QString::fromLatin1(route.screen)); }));
      settle(100);
    }
  }
}

}  // namespace
}  // namespace zelk::e2e
