// The devices tab in the real application: it lists the stand-in backend's sessions of the
// account, and logs another device out through the confirmation dialog; on a phone-sized and a
// desktop-sized window.

#include "app/core/config/app_config.h"
#include "app/core/widgets/modals/confirm_disconnect_modal.h"
#include "app/core/widgets/reference_images.h"
#include "app/e2e/e2e_app.h"
#include "app/features/auth/auth_bloc.h"
#include "app/features/devices/device_bloc.h"
#include "app/screens/devices/depth_shadow.h"
#include "app/screens/devices/device_card.h"
#include "app/screens/devices/radar_view.h"
#include "foundation/storage/memory_secure_store.h"
#include "foundation/view/provider.h"

#include <QFile>
#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace zelk::e2e {
namespace {

const QString kCode = QStringLiteral("ZELK-DEMO-PREM-0001");
const QString kOtherDevice = QStringLiteral("friends-phone-1");

class DevicesPathE2eTest : public E2eTest, public ::testing::WithParamInterface<QSize> {
 protected:
  [[nodiscard]] bool desktop() const { return GetParam().width() > 1370; }

  // Another installation signs in with the same code, so the account has two sessions.
  void signInElsewhere() {
    api::ApiClientSettings settings;
    settings.origin = backend().origin();
    settings.extraRoots = api::NetworkTransport::loadRoots(testing::FakeBackend::caFile());
    api::ApiClientDependencies dependencies;
    dependencies.secureStore = std::make_shared<storage::MemorySecureStore>();
    dependencies.connectivity = std::make_shared<api::FixedConnectivity>();
    auto client = std::make_shared<api::ApiClient>(app::AppConfig::getConfig(), dependencies, settings);
    testing::runTask(client->getAuthToken(kCode, kOtherDevice, QStringLiteral("Friend's phone")));
  }

  // Through the start pages to the shell, signed in.
  void openShell() { openSignedInShell(GetParam(), kCode); }

  // Widgets of a kind, by their type (these kinds carry no meta-object of their own).
  template <class T>
  QList<T*> all() const {
    QList<T*> found;
    for (auto* w : window()->findChildren<QWidget*>()) {
      if (auto* t = dynamic_cast<T*>(w)) {
        found.append(t);
      }
    }
    return found;
  }

  // The visible card of a slot whose device is not this one, or null.
  screens::DeviceCard* otherDeviceCard() const {
    for (auto* card : all<screens::DeviceCard>()) {
      if (card->isVisible() && card->slot() && !card->slot()->isCurrent) {
        return card;
      }
    }
    return nullptr;
  }

  void clickCard(screens::DeviceCard* card) {
    const QPoint at = card->mapTo(card->window(), card->box().center().toPoint());
    QTest::mouseClick(card->window()->windowHandle(), Qt::LeftButton, {}, at);
    flush();
  }
};

TEST_P(DevicesPathE2eTest, ListsTheAccountsSessionsAndLogsOneOutThroughTheDialog) {
  signInElsewhere();
  ASSERT_NO_FATAL_FAILURE(openShell());
  click(find(desktop() ? QStringLiteral("desktop_sidebar_item_2") : QStringLiteral("glass_bottom_nav_item_1")));
  ASSERT_TRUE(waitForVisible(QStringLiteral("DevicesScreen"), 15000));
  auto* screen = find(QStringLiteral("DevicesScreen"));
  auto devices = view::Provider<devices::DeviceBloc>::of(screen);
  ASSERT_TRUE(devices);
  ASSERT_TRUE(waitFor([&] { return devices->state().connectedCount() == 2; }, 15000));
  settle(700);
  ui::testing::saveReference(
      screenshot(), desktop() ? QStringLiteral("e2e_devices_tab_1440x900") : QStringLiteral("e2e_devices_tab_393x852"));

  // The disc's shadow lies straight on the shell's background, which writes the pixels beneath
  // it shaded when it writes into the window's own pixels: the shadow's part of the window drawn
  // so is that drawn through QPainter (into an image of straight alpha), so nothing is drawn
  // between the two. (The sidebar's icons beside it differ by a level here and there.)
  {
    const auto shadows = all<screens::DepthShadow>();
    ASSERT_EQ(shadows.size(), 1);
    const qint64 before = shadows[0]->shade().foldedArea();
    QImage written(window()->size(), QImage::Format_ARGB32_Premultiplied);
    window()->render(&written);
    EXPECT_GT(shadows[0]->shade().foldedArea(), before);
    QImage drawn(window()->size(), QImage::Format_ARGB32);
    window()->render(&drawn);
    const QWidget* view = shadows[0]->parentWidget();
    const QRect shadow = QRect(shadows[0]->mapTo(window(), QPoint(0, 0)), shadows[0]->size()) &
                         QRect(view->mapTo(window(), QPoint(0, 0)), view->size());
    ASSERT_FALSE(shadow.isEmpty());
    EXPECT_EQ(written.copy(shadow), drawn.convertToFormat(written.format()).copy(shadow));

    // The radar over the shadow is laid by the background in the same pass, as it lays itself.
    const auto radars = all<screens::RadarView>();
    ASSERT_EQ(radars.size(), 1);
    const QRect radar = QRect(radars[0]->mapTo(window(), QPoint(0, 0)), radars[0]->size()) &
                        QRect(view->mapTo(window(), QPoint(0, 0)), view->size());
    const qint64 radarBefore = radars[0]->laid().foldedArea();
    window()->render(&written);
    EXPECT_GT(radars[0]->laid().foldedArea(), radarBefore);
    window()->render(&drawn);
    EXPECT_EQ(written.copy(radar), drawn.convertToFormat(written.format()).copy(radar));

    // While the view is drawn through an effect (a tab fading), nothing of it is laid beneath.
    auto* fade = new QGraphicsOpacityEffect;
    fade->setOpacity(0.5);
    const_cast<QWidget*>(view)->setGraphicsEffect(fade);
    const qint64 shadeBefore = shadows[0]->shade().foldedArea();
    const qint64 radarLaid = radars[0]->laid().foldedArea();
    window()->render(&written);
    EXPECT_EQ(shadows[0]->shade().foldedArea(), shadeBefore);
    EXPECT_EQ(radars[0]->laid().foldedArea(), radarLaid);
    window()->render(&drawn);
    const_cast<QWidget*>(view)->setGraphicsEffect(nullptr);
    int worst = 0;
    const QImage same = drawn.convertToFormat(written.format());
    for (int y = radar.top(); y <= radar.bottom(); ++y) {
      for (int x = radar.left(); x <= radar.right(); ++x) {
        const QRgb a = written.pixel(x, y);
        const QRgb b = same.pixel(x, y);
        worst = std::max(
            {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      }
    }
    EXPECT_LE(worst, 2) << "the faded view over the background";
  }

  // Both sessions are on screen: this one and the other installation's.
  int shown = 0;
  bool current = false;
  for (auto* card : all<screens::DeviceCard>()) {
    if (card->isVisible() && card->slot()) {
      ++shown;
      current = current || card->slot()->isCurrent;
    }
  }
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(current);
  auto* other = otherDeviceCard();
  ASSERT_TRUE(other);
  const QString otherId = other->slot()->id;
  const QString otherName = other->slot()->name;

  // "Нет" first: nothing is sent.
  clickCard(other);
  ASSERT_TRUE(waitFor([&] { return !all<ui::DisconnectModalContent>().isEmpty(); }, 10000));
  auto* dialog = all<ui::DisconnectModalContent>().value(0);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->deviceName(), otherName);
  settle(400);
  click(dialog->cancelButton());
  ASSERT_TRUE(waitFor([&] { return all<ui::DisconnectModalContent>().isEmpty(); }));
  settle(300);
  EXPECT_EQ(devices->state().connectedCount(), 2);
  EXPECT_TRUE(backend().requestsTo(QStringLiteral("/api/v1/account/sessions/") + otherId).empty());

  // Then confirmed: the backend lets the session go and its card becomes an empty slot.
  clickCard(otherDeviceCard());
  ASSERT_TRUE(waitFor([&] { return !all<ui::DisconnectModalContent>().isEmpty(); }, 10000));
  dialog = all<ui::DisconnectModalContent>().value(0);
  settle(400);
  click(dialog->confirmButton());
  ASSERT_TRUE(waitFor([&] { return devices->state().connectedCount() == 1; }, 15000));
  EXPECT_EQ(backend().requestsTo(QStringLiteral("/api/v1/account/sessions/") + otherId).size(), 1u);
  settle(300);
  EXPECT_TRUE(find(QStringLiteral("device_card_empty")));
  EXPECT_EQ(otherDeviceCard(), nullptr);

  // The scanner. On a phone it reads the camera, whose stack is mapped only now, from the module
  // beside the program (this machine has no camera); a desktop shows its code as a page of the
  // shell and maps none of it. Back leads to the devices tab.
  const auto multimediaMapped = [] {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia");
  };
  // The phone case is the program's only one that opens a camera.
  const bool before = multimediaMapped();
  EXPECT_TRUE(desktop() || !before) << "no camera stack before a scanner opens";
  click(find(QStringLiteral("devices_scan_button")));
  const QString scanner = desktop() ? QStringLiteral("DesktopQrScannerLayout") : QStringLiteral("QrScannerScreen");
  ASSERT_TRUE(waitForVisible(scanner, 15000));
  EXPECT_EQ(multimediaMapped(), desktop() ? before : true);
  settle(500);
  ui::testing::saveReference(
      screenshot(), desktop() ? QStringLiteral("e2e_scanner_1440x900") : QStringLiteral("e2e_scanner_393x852"));
  click(find(QStringLiteral("qr_back_button")));
  ASSERT_TRUE(waitFor([&] { return !find(scanner); }, 10000));
  settle(400);
  EXPECT_TRUE(find(QStringLiteral("DevicesScreen"))->isVisible());
}

// The content area beside the sidebar.
QRect contentArea(const QImage& shot) { return QRect(100, 0, shot.width() - 100, shot.height()); }

// Devices -> the access-code QR view -> Back builds the tab area anew while it fades in; the tabs
// shown next must draw as they did before.
TEST_P(DevicesPathE2eTest, AfterTheDesktopQrViewEveryTabShowsItsContent) {
  if (!desktop()) {
    GTEST_SKIP() << "the desktop page stack";
  }
  ASSERT_NO_FATAL_FAILURE(openShell());
  const struct {
    const char* item;
    const char* screen;
    const char* name;
  } tabs[] = {{"desktop_sidebar_item_1", "ServersScreen", "servers"},
              {"desktop_sidebar_item_3", "ProfileFlowScreen", "profile"},
              {"desktop_sidebar_item_4", "SettingsScreen", "settings"},
              {"desktop_sidebar_item_0", "HomeScreen", "home"}};
  std::map<std::string, double> before;
  for (const auto& tab : tabs) {
    click(find(QString::fromLatin1(tab.item)));
    ASSERT_TRUE(waitForVisible(QString::fromLatin1(tab.screen), 15000)) << tab.name;
    settle(900);
    const QImage shot = screenshot();
    before[tab.name] = lightShare(shot, contentArea(shot));
    EXPECT_GT(before[tab.name], 0.002) << tab.name << " draws something light";
  }
  click(find(QStringLiteral("desktop_sidebar_item_2")));
  ASSERT_TRUE(waitForVisible(QStringLiteral("DevicesScreen"), 15000));
  settle(500);
  click(find(QStringLiteral("devices_scan_button")));
  ASSERT_TRUE(waitForVisible(QStringLiteral("DesktopQrScannerLayout"), 15000));
  settle(500);
  click(find(QStringLiteral("qr_back_button")));
  ASSERT_TRUE(waitFor([&] { return !find(QStringLiteral("DesktopQrScannerLayout")); }, 10000));
  ASSERT_TRUE(waitForVisible(QStringLiteral("DevicesScreen"), 15000));
  settle(500);
  for (const auto& tab : tabs) {
    click(find(QString::fromLatin1(tab.item)));
    ASSERT_TRUE(waitForVisible(QString::fromLatin1(tab.screen), 15000)) << tab.name;
    settle(900);
    const QImage shot = screenshot();
    ui::testing::saveReference(shot, QStringLiteral("e2e_%1_after_qr_1440x900").arg(tab.name));
    const double after = lightShare(shot, contentArea(shot));
    std::printf("[ figures  ] %s: light %.4f before the QR view, %.4f after\n", tab.name, before[tab.name], after);
    // A toast or a fade caught in either picture moves the share; a blank tab has none at all.
    EXPECT_GT(after, 0.002) << tab.name << " is blank after the QR view";
    const QStringList frozen = frozenWidgets(find(QString::fromLatin1(tab.screen)));
    EXPECT_TRUE(frozen.isEmpty()) << tab.name << ": " << frozen.join(", ").toStdString();
  }
}

// The tab must draw, with no widget of it left frozen.
void expectDrawn(const QImage& shot, QWidget* screen) {
  ASSERT_NE(screen, nullptr);
  EXPECT_GT(lightShare(shot, contentArea(shot)), 0.002) << "blank";
  const QStringList frozen = frozenWidgets(screen);
  EXPECT_TRUE(frozen.isEmpty()) << frozen.join(", ").toStdString();
}

// A fresh desktop shell: the window is drawn offscreen once (as a picture of it is) while the
// other tabs wait hidden, then each tab comes on, the devices tab first.
TEST_P(DevicesPathE2eTest, OnAFreshDesktopShellEveryTabShowsItsContent) {
  if (!desktop()) {
    GTEST_SKIP() << "the desktop tab area";
  }
  ASSERT_NO_FATAL_FAILURE(openShell());
  settle(500);
  expectDrawn(screenshot(), find(QStringLiteral("HomeScreen")));
  using Tabs = app::MainShellNavigator;
  const struct {
    int tab;
    const char* screen;
  } tabs[] = {{Tabs::kDevicesTab, "DevicesScreen"},
              {Tabs::kServersTab, "ServersScreen"},
              {Tabs::kProfileTab, "ProfileFlowScreen"},
              {Tabs::kSettingsTab, "SettingsScreen"},
              {Tabs::kHomeTab, "HomeScreen"}};
  for (const auto& tab : tabs) {
    SCOPED_TRACE(tab.screen);
    ASSERT_TRUE(showTab(tab.tab, QString::fromLatin1(tab.screen)));
    settle(900);
    expectDrawn(screenshot(), find(QString::fromLatin1(tab.screen)));
  }
}

// The sidebar still switches tabs under the desktop QR view; Back then fades in a new tab area
// on that tab, drawn offscreen with the devices tab hidden, which must draw when chosen.
TEST_P(DevicesPathE2eTest, TheDevicesTabDrawsAfterTheQrViewClosesOverAnotherTab) {
  if (!desktop()) {
    GTEST_SKIP() << "the desktop page stack";
  }
  ASSERT_NO_FATAL_FAILURE(openShell());
  using Tabs = app::MainShellNavigator;
  ASSERT_TRUE(showTab(Tabs::kDevicesTab, QStringLiteral("DevicesScreen")));
  settle(500);
  click(find(QStringLiteral("devices_scan_button")));
  ASSERT_TRUE(waitForVisible(QStringLiteral("DesktopQrScannerLayout"), 15000));
  settle(500);
  click(find(QStringLiteral("desktop_sidebar_item_%1").arg(ui::DesktopSidebarNav::positionForTab(Tabs::kHomeTab))));
  settle(300);
  ASSERT_TRUE(find(QStringLiteral("DesktopQrScannerLayout"))) << "the QR view stays on top";
  click(find(QStringLiteral("qr_back_button")));
  ASSERT_TRUE(waitFor([&] { return !find(QStringLiteral("DesktopQrScannerLayout")); }, 10000));
  ASSERT_TRUE(waitForVisible(QStringLiteral("HomeScreen"), 15000));
  settle(700);
  ASSERT_TRUE(showTab(Tabs::kDevicesTab, QStringLiteral("DevicesScreen")));
  settle(900);
  const QImage shot = screenshot();
  ui::testing::saveReference(shot, QStringLiteral("e2e_devices_after_qr_over_home_1440x900"));
  expectDrawn(shot, find(QStringLiteral("DevicesScreen")));
}

INSTANTIATE_TEST_SUITE_P(Windows, DevicesPathE2eTest, ::testing::Values(QSize(393, 852), QSize(1440, 900)),
                         [](const auto& info) { return info.param.width() > 1370 ? "desktop" : "phone"; });

}  // namespace
}  // namespace zelk::e2e
