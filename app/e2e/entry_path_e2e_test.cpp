#include "app/e2e/e2e_app.h"

#include "app/features/auth/auth_bloc.h"
#include "app/features/settings/settings_bloc.h"
#include "app/screens/entry/welcome_screen.h"
#include "app/screens/entry/welcome_slider.h"
#include "foundation/view/navigator.h"
#include "foundation/view/provider.h"

#include <QLineEdit>
#include <QTest>

namespace zelk::e2e {
namespace {

class EntryPathTest : public E2eTest {
 protected:
  // The thumb dragged to the end of the track with the mouse, as a user slides it.
  void slideToStart() {
    auto* slider = find<screens::SlideToStart>(QStringLiteral("welcome_slide_to_start"));
    ASSERT_NE(slider, nullptr);
    auto* thumb = slider->thumb();
    const QPoint start = thumb->rect().center();
    QTest::mousePress(thumb, Qt::LeftButton, {}, start);
    for (int dx = 8; dx <= 400; dx += 8) {
      const QPointF at(start + QPoint(dx, 0));
      QMouseEvent move(QEvent::MouseMove, at, thumb->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
      QApplication::sendEvent(thumb, &move);
    }
    QTest::mouseRelease(thumb, Qt::LeftButton, {}, start + QPoint(400, 0));
  }
};

// A first start on a phone-sized window: a demo code typed into the field, the stand-in
// backend's sign-in, the welcome slide, the shell's home tab; then settings, logout, and the
// code entry page again.
TEST_F(EntryPathTest, SignInWelcomeHomeSettingsLogout) {
  startApp(393, 852);
  ASSERT_TRUE(waitForVisible(QStringLiteral("CodeEntryScreen"), 10000));
  // The field and the button rise in with the page.
  ASSERT_TRUE(waitForVisible(QStringLiteral("code_entry_field")));
  settle(3200);
  auto* field = find<QLineEdit>(QStringLiteral("code_entry_field"));
  ASSERT_NE(field, nullptr);
  click(field);
  EXPECT_EQ(field->text(), QStringLiteral("ZELK-"));
  QTest::keyClicks(field, QStringLiteral("demoprem2026"));
  EXPECT_EQ(field->text(), QStringLiteral("ZELK-DEMO-PREM-2026"));
  click(find(QStringLiteral("code_entry_activate_button")));

  ASSERT_TRUE(waitForVisible(QStringLiteral("WelcomeScreen"), 20000));
  EXPECT_EQ(preferences().getBool(QStringLiteral("code_entered")), true);
  auto* welcome = find<screens::WelcomeScreen>(QStringLiteral("WelcomeScreen"));
  ASSERT_TRUE(waitFor([&] { return welcome->isLoaded(); }, 30000));
  slideToStart();
  ASSERT_TRUE(waitForVisible(QStringLiteral("HomeScreen"), 15000));
  EXPECT_EQ(preferences().getBool(QStringLiteral("onboarding_complete")), true);

  click(find(QStringLiteral("glass_bottom_nav_item_4")));
  ASSERT_TRUE(waitForVisible(QStringLiteral("SettingsScreen"), 5000));
  settle(400);
  // Both toggles change what is stored while no tunnel is up.
  auto settings = view::Provider<settings::SettingsBloc>::of(find(QStringLiteral("SettingsScreen")));
  ASSERT_NE(settings, nullptr);
  const auto loaded = [&]() -> const settings::SettingsLoaded* {
    return std::get_if<settings::SettingsLoaded>(&settings->state());
  };
  ASSERT_TRUE(waitFor([&] { return loaded() != nullptr; }, 30000));
  const bool killSwitch = loaded()->killSwitchEnabled;
  const bool antiBlocking = loaded()->antiBlockingEnabled;
  // The settings' round trips through the plugin took over 5 s each on a loaded machine.
  click(find(QStringLiteral("settings_kill_switch_toggle")));
  EXPECT_TRUE(waitFor([&] { return loaded() && loaded()->killSwitchEnabled != killSwitch; }, 30000));
  click(find(QStringLiteral("settings_anti_blocking_toggle")));
  EXPECT_TRUE(waitFor(
      [&] { return loaded() && !loaded()->antiBlockingLoading && loaded()->antiBlockingEnabled != antiBlocking; },
      30000));
  settle(400);

  click(find(QStringLiteral("settings_logout_button")));
  ASSERT_TRUE(waitForVisible(QStringLiteral("CodeEntryScreen"), 20000));
  ASSERT_TRUE(waitFor([&] { return root()->navigator()->depth() == 1; }, 20000))
      << root()->navigator()->depth() << " pages";
  EXPECT_FALSE(preferences().contains(QStringLiteral("code_entered")));
  EXPECT_FALSE(preferences().contains(QStringLiteral("onboarding_complete")));
  auto auth = di::ServiceLocator::instance().get<auth::AuthBloc>();
  EXPECT_TRUE(waitFor([&] { return std::holds_alternative<auth::AuthUnauthenticated>(auth->state()); }))
      << "the sign-out reaches AuthBloc";
  EXPECT_EQ(find(QStringLiteral("HomeScreen")), nullptr);
}

}  // namespace
}  // namespace zelk::e2e
