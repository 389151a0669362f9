// A new user's first run in the real root view: the stand-in serves the local run's own data,
// every code the run prints is pasted into the code entry field as printed and signed in with,
// and the servers tab lists the run's servers, flags and all.

#include "app/e2e/e2e_app.h"

#include "app/core/navigation/main_shell_navigator.h"
#include "app/core/widgets/flags/flag_table.h"
#include "app/core/widgets/navigation/desktop_sidebar_nav.h"
#include "app/core/widgets/reference_images.h"
#include "app/features/auth/auth_bloc.h"
#include "app/features/devices/device_bloc.h"
#include "app/features/servers/server_bloc.h"
#include "app/screens/entry/code_entry_field.h"
#include "app/screens/entry/code_entry_screen.h"
#include "app/screens/desktop/desktop_server_grid.h"
#include "app/screens/servers/servers_screen.h"
#include "app/screens/entry/welcome_screen.h"
#include "app/screens/entry/welcome_slider.h"
#include "foundation/view/provider.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSet>
#include <QWheelEvent>

namespace zelk::e2e {
namespace {

// A code as the run prints it, with what the stand-in's data makes of it.
struct PrintedCode {
  QString code;
  QString shows;
  bool expired = false;
  bool revoked = false;
  QString package;  // what the sign-in reads from the tier
};

QList<PrintedCode> printedCodes() {
  QFile file(testing::FakeBackend::localRunDataFile());
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  QList<PrintedCode> out;
  for (const auto& value : QJsonDocument::fromJson(file.readAll()).object().value("codes").toArray()) {
    const auto entry = value.toObject();
    const auto tier = entry.value("tier");
    out.append({entry.value("code").toString(), entry.value("shows").toString(),
                entry.value("expires_in_days").toInt() < 0, entry.value("revoke_on_sign_in").toBool(),
                tier.isString() ? tier.toString()
                                : (tier.toInt() == 2 ? QStringLiteral("premium") : QStringLiteral("basic"))});
  }
  return out;
}

class FirstRunTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    backend().setDataFile(testing::FakeBackend::localRunDataFile());
    QString error;
    ASSERT_TRUE(backend().start(false, &error)) << error.toStdString();
  }

  // The code entry page of a first start, with the code pasted into its field and sent.
  void pasteAndSend(const QString& code) {
    ASSERT_TRUE(waitForVisible(QStringLiteral("CodeEntryScreen"), 10000));
    ASSERT_TRUE(waitForVisible(QStringLiteral("code_entry_field")));
    // The field and the button rise in with the page.
    settle(3200);
    auto* field = find<QLineEdit>(QStringLiteral("code_entry_field"));
    ASSERT_NE(field, nullptr);
    click(field);
    QGuiApplication::clipboard()->setText(code);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), code) << "the field's mask keeps the printed code as it is";
    click(find(QStringLiteral("code_entry_activate_button")));
  }

  // The screens in view, for a failure's message.
  QString shownScreens() const {
    QStringList out;
    for (auto* widget : window()->findChildren<QWidget*>()) {
      if (widget->isVisible() && widget->objectName().endsWith(QLatin1String("Screen"))) {
        out << widget->objectName();
      }
    }
    return out.join(QStringLiteral(", "));
  }

  auth::AuthBloc& auth() { return *di::ServiceLocator::instance().get<auth::AuthBloc>(); }

  // The thumb dragged to the end of the track with the mouse, as a user slides it.
  void slideToStart() {
    auto* welcome = find<screens::WelcomeScreen>(QStringLiteral("WelcomeScreen"));
    ASSERT_NE(welcome, nullptr);
    ASSERT_TRUE(waitFor([&] { return welcome->isLoaded(); }, 30000));
    auto* slider = find<screens::SlideToStart>(QStringLiteral("welcome_slide_to_start"));
    ASSERT_NE(slider, nullptr);
    auto* thumb = slider->thumb();
    const QPoint start = thumb->rect().center();
    QTest::mousePress(thumb, Qt::LeftButton, {}, start);
    for (int dx = 8; dx <= 600; dx += 8) {
      const QPointF at(start + QPoint(dx, 0));
      QMouseEvent move(QEvent::MouseMove, at, thumb->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
      QApplication::sendEvent(thumb, &move);
    }
    QTest::mouseRelease(thumb, Qt::LeftButton, {}, start + QPoint(600, 0));
  }

  // Through the welcome or starting screen, whichever the shell shows, to the servers tab.
  screens::ServersScreen* openServersTab() {
    if (waitForVisible(QStringLiteral("WelcomeScreen"), 3000)) {
      slideToStart();
    }
    // The starting screen, when the shell shows one, opens the home tab with a click.
    if (!waitFor([&] { return find(QStringLiteral("DesktopStartingScreen")) || find(QStringLiteral("HomeScreen")); },
                 15000)) {
      ADD_FAILURE() << "neither the starting screen nor the home tab: " << shownScreens().toStdString();
      return nullptr;
    }
    if (auto* starting = find(QStringLiteral("DesktopStartingScreen"))) {
      click(starting);
    }
    if (!waitForVisible(QStringLiteral("HomeScreen"))) {
      ADD_FAILURE() << "no home tab: " << shownScreens().toStdString();
      return nullptr;
    }
    click(find(QStringLiteral("desktop_sidebar_item_%1")
                   .arg(ui::DesktopSidebarNav::positionForTab(app::MainShellNavigator::kServersTab))));
    if (!waitFor([&] { return find<screens::ServersScreen>(QStringLiteral("ServersScreen")) != nullptr; })) {
      ADD_FAILURE() << "no servers tab";
      return nullptr;
    }
    return find<screens::ServersScreen>(QStringLiteral("ServersScreen"));
  }
};

TEST_F(FirstRunTest, EveryPrintedCodeSignsInThroughTheFieldAndShowsWhatTheRunSays) {
  const auto codes = printedCodes();
  ASSERT_GE(codes.size(), 4);
  for (const auto& printed : codes) {
    SCOPED_TRACE(printed.code.toStdString());
    preferences().clear();
    startApp(1440, 900);
    ASSERT_NO_FATAL_FAILURE(pasteAndSend(printed.code));

    if (printed.expired) {
      auto* screen = find<screens::CodeEntryScreen>(QStringLiteral("CodeEntryScreen"));
      ASSERT_NE(screen, nullptr);
      ASSERT_TRUE(waitFor([&] { return screen->errorText().has_value(); }, 15000));
      EXPECT_TRUE(std::holds_alternative<auth::AuthError>(auth().state()));
      EXPECT_EQ(preferences().getBool(QStringLiteral("code_entered")), std::nullopt);
      closeApp();
      continue;
    }

    ASSERT_TRUE(waitFor([&] { return std::holds_alternative<auth::AuthAuthenticated>(auth().state()); }, 15000));
    EXPECT_EQ(std::get<auth::AuthAuthenticated>(auth().state()).accessCode.packageType, printed.package);
    EXPECT_EQ(preferences().getBool(QStringLiteral("code_entered")), true);
    auto* screen = openServersTab();
    ASSERT_NE(screen, nullptr);

    if (printed.revoked) {
      // The first request with the new token meets the revocation: the user is signed out.
      EXPECT_TRUE(waitFor([&] { return std::holds_alternative<auth::AuthUnauthenticated>(auth().state()); }, 15000));
      EXPECT_FALSE(backend().requestsTo(QStringLiteral("/api/v1/servers")).empty());
    } else {
      auto serverBloc = view::Provider<servers::ServerBloc>::of(screen);
      ASSERT_NE(serverBloc, nullptr);
      ASSERT_TRUE(waitFor(
          [&] {
            const auto& list = serverBloc->state().servers();
            return list && list->size() > 30;
          },
          15000));
      settle(400);
      auto* grid = find<screens::DesktopServerGrid>(QStringLiteral("servers_grid"));
      ASSERT_NE(grid, nullptr);
      EXPECT_GT(grid->count(), 30);
      QSet<QString> countries;
      for (const auto& server : *serverBloc->state().servers()) {
        EXPECT_NE(server.id, QStringLiteral("worker-sgp-001")) << "hidden by the client";
        EXPECT_TRUE(ui::flagAssetPath(server.countryCode).has_value()) << server.countryCode.toStdString();
        countries.insert(server.countryCode);
      }
      EXPECT_GE(countries.size(), 25);
      if (printed.package == QLatin1String("premium")) {
        // The devices tab has another device to log out.
        auto devices = view::Provider<devices::DeviceBloc>::of(screen);
        ASSERT_NE(devices, nullptr);
        devices->add(devices::LoadDevices{});
        EXPECT_TRUE(waitFor([&] { return devices->state().connectedCount() == 2; }, 15000))
            << devices->state().connectedCount();
        ui::testing::saveReference(screenshot(), QStringLiteral("e2e_first_run_servers_1440x900"));
        // The wheel folds the header away and scrolls the grid of cards with their flags.
        for (int notch = 0; notch < 12; ++notch) {
          const QPointF at(screen->width() / 2.0, screen->height() / 2.0);
          QWheelEvent wheel(at, screen->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
          QApplication::sendEvent(screen, &wheel);
          settle(60);
        }
        settle(600);
        ui::testing::saveReference(screenshot(), QStringLiteral("e2e_first_run_servers_scrolled_1440x900"));
        for (const QSize size : {QSize(393, 852), QSize(834, 1194), QSize(900, 950)}) {
          resizeWindow(size.width(), size.height());
          settle(800);
          ui::testing::saveReference(
              screenshot(), QStringLiteral("e2e_first_run_servers_%1x%2").arg(size.width()).arg(size.height()));
        }
      }
    }
    closeApp();
  }
}

}  // namespace
}  // namespace zelk::e2e
