/*
 * Drives the settings screen inside a host window with synthetic clicks, then checks the bloc
 * states, both stores, the recorded alerts, widget geometry and painted pixels. The fixture builds
 * the blocs over the shared test backend and provides them on the window's root; each test then
 * opens the screen itself at the size it needs. Settings live in the bloc and the stores, so they
 * outlast a deleted screen and carry over when a test opens another. Work is awaited with until()
 * or by moving time with advance(), and loaded() may be called only while the settings are in
 * their loaded state.
 */
#include "app/screens/settings_screen.h"

#include "app/core/theme/zelk_gradients.h"

#include "app/core/security/device_id_service.h"
#include "app/core/services/alert_presenter.h"
#include "app/core/services/alert_service.h"
#include "app/core/widgets/buttons/zelk_toggle.h"
#include "app/features/vpn/bloc/vpn_bloc_test_support.h"
#include "app/features/vpn/settings/auto_connect_settings_service.h"
#include "app/screens/desktop/desktop_settings_widgets.h"
#include "app/screens/entry_test_support.h"
#include "app/screens/entry_widgets.h"

#include <QTest>

namespace zelk::screens {
namespace {

using namespace std::chrono_literals;
using namespace vpn::test;

// The alert service keeps the clock it was made with for the whole process: made here, on the
// system clock, before any test installs a virtual one that goes with the test.
const bool kAlertServiceMade = (static_cast<void>(app::AlertService::instance()), true);

// The alert overlay, recording what it was asked to show.
class RecordingPresenter final : public app::AlertPresenter {
 public:
  // Ids start at 1, because the counter is raised before it is returned. The callback is dropped,
  // so nothing here can run it.
  EntryId insert(app::AlertType type, const QString& message, std::function<void()>) override {
    shown.push_back({type, message});
    return ++_next;
  }
  // Does nothing, so shown stays a log of what was requested, not a list of what is still visible.
  void remove(EntryId) override {}
  DismissResult requestDismiss(EntryId) override { return DismissResult::dismissing; }

  std::vector<std::pair<app::AlertType, QString>> shown;

 private:
  EntryId _next = 0;
};

// One set of blocs per test. The screen is left to the test, because some write to the stores,
// connect or push a page beneath before opening it.
class SettingsScreenTest : public ::testing::Test, public BlocFixture {
 protected:
  // Order matters: start() comes before the stores are registered, the blocs are built on those,
  // and the providers are in place before a test can open a screen. It ends by waiting for the
  // first load, so a test can call loaded() at once.
  void SetUp() override {
    test::loadTranslations();
    const auto error = start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    auto& container = di::ServiceLocator::instance();
    container.registerSingleton(std::make_shared<vpn::AutoConnectSettingsService>(preferences));
    container.registerSingleton<storage::PreferencesStore>(preferences);
    container.registerSingleton<storage::SecureStore>(backend.secureStore);
    makeBloc();
    // A second handle on a bloc that the fixture still owns. The empty deleter keeps this pointer
    // from deleting it a second time.
    vpnBloc = std::shared_ptr<vpn::VpnConnectionBloc>(bloc.get(), [](vpn::VpnConnectionBloc*) {});
    settings = std::make_shared<settings::SettingsBloc>(killSwitch, vpnBloc);
    auth::AuthBlocDependencies deps;
    deps.api = backend.client;
    deps.deviceId = std::make_shared<security::DeviceIdService>(backend.secureStore);
    deps.killSwitchSettings = killSwitch;
    deps.secureStore = backend.secureStore;
    // Not registered in this method, so it has to be in the container already by this point.
    deps.statusBridge = container.get<app::AppStatusBridge>();
    auth = std::make_shared<auth::AuthBloc>(deps, backend.clock);
    auto* root = &_host.window;
    view::Provider<settings::SettingsBloc>::value(root, settings);
    view::Provider<vpn::VpnConnectionBloc>::value(root, vpnBloc);
    view::Provider<auth::AuthBloc>::value(root, auth);
    view::Provider<app::AlertPresenter>::value(root, presenter);
    settings->add(settings::LoadSettings{});
    ASSERT_TRUE(until([this] { return std::holds_alternative<settings::SettingsLoaded>(settings->state()); }));
  }
  // The screen goes first, while the blocs it was given are still open; the flush comes before
  // they close, and the backend stops last.
  void TearDown() override {
    delete _screen;
    view::testing::flush();
    auth->close();
    settings->close();
    stop();
  }

  // An earlier screen must be deleted by the caller first, or find() could return a widget of the
  // old one with the same name.
  void open(QSize size) {
    _screen = new SettingsScreen;
    (void)_host.navigator->push(_screen, view::Transition::none());
    _host.show(size);
  }
  // Searches the whole window, not just the screen, by object name and type. Gives null when
  // nothing matches, which the layout test uses to prove that a button is gone.
  template <class W>
  W* find(const char* name) {
    return _host.window.findChild<W*>(QString::fromLatin1(name));
  }
  void tap(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }
  // std::get throws in any other state, so wait for SettingsLoaded first. Copy the result when it
  // is to be compared after a later change.
  [[nodiscard]] const settings::SettingsLoaded& loaded() const {
    return std::get<settings::SettingsLoaded>(settings->state());
  }
  // Runs the asynchronous read to its end. An empty optional means the key is absent, which the
  // logout test tells apart from a stored value.
  std::optional<QString> stored(const char* key) {
    return testing::runTask(backend.secureStore->read(QString::fromLatin1(key)));
  }

  test::Host _host;
  // Turns null when the navigator destroys the screen, as after a logout, so the delete in
  // TearDown then does nothing.
  QPointer<SettingsScreen> _screen;
  std::shared_ptr<vpn::VpnConnectionBloc> vpnBloc;
  std::shared_ptr<settings::SettingsBloc> settings;
  std::shared_ptr<auth::AuthBloc> auth;
  // The alert service is process-wide and keeps the overlay it last used: one for all tests.
  static std::shared_ptr<RecordingPresenter> sharedPresenter() {
    // Each fixture object calls this for its presenter member, so clearing here gives every test
    // an empty log on the same overlay.
    static const auto presenter = std::make_shared<RecordingPresenter>();
    presenter->shown.clear();
    return presenter;
  }
  std::shared_ptr<RecordingPresenter> presenter = sharedPresenter();
};

// The second layout starts from what the first left behind, so values are compared with the ones
// read at the start of the pass. If the kill switch starts off, the phone pass stores "true" and
// the desktop pass stores "false".
TEST_F(SettingsScreenTest, ToggleRuleByVpnStateOnBothLayouts) {
  const QString refused = i18n::Translator::instance().tr(QStringLiteral("alerts.disconnect_to_change_setting"));
  for (const QSize size : {test::kPhone, test::kDesktop}) {
    presenter->shown.clear();
    delete _screen;
    open(size);
    EXPECT_EQ(_screen->isDesktopLayout(), size == test::kDesktop);
    // Looked up as plain widgets because the two layouts use different toggle classes under the
    // same names.
    auto* killToggle = find<QWidget>("settings_kill_switch_toggle");
    auto* antiToggle = find<QWidget>("settings_anti_blocking_toggle");
    ASSERT_TRUE(killToggle && antiToggle);
    const bool kill = loaded().killSwitchEnabled;
    // Not connected: the change is sent and the row follows the holder.
    tap(killToggle);
    ASSERT_TRUE(until([&] { return loaded().killSwitchEnabled != kill; }));
    EXPECT_EQ(stored("kill_switch_enabled"), kill ? QStringLiteral("false") : QStringLiteral("true"));
    advance(300ms);
    // The cast must match the layout opened above; the wrong class would be undefined behaviour.
    const bool shown = size == test::kDesktop ? static_cast<DesktopToggle*>(killToggle)->value()
                                              : static_cast<ui::ZelkToggle*>(killToggle)->value();
    EXPECT_EQ(shown, !kill);
    EXPECT_TRUE(presenter->shown.empty());
    const bool anti = loaded().antiBlockingEnabled;
    tap(antiToggle);
    // The loading flag must have dropped too, or the copy taken below could catch a change still
    // under way.
    ASSERT_TRUE(until([&] { return loaded().antiBlockingEnabled != anti && !loaded().antiBlockingLoading; }));
    // Connected: the info alert, nothing sent, the rows keep their values.
    ASSERT_TRUE(connectFully());
    // A copy of the whole state, so a change to any compared field shows up, not just the two
    // toggles.
    const auto before = loaded();
    tap(killToggle);
    tap(antiToggle);
    advance(300ms);
    EXPECT_EQ(loaded(), before);
    ASSERT_EQ(presenter->shown.size(), 2u);
    EXPECT_EQ(presenter->shown[0].first, app::AlertType::info);
    EXPECT_EQ(presenter->shown[0].second, refused);
    // Back to disconnected, because the next pass begins with taps that must be accepted.
    bloc->add(vpn::DisconnectVpn{});
    ASSERT_TRUE(until([&] { return in<vpn::VpnDisconnected>(); }));
  }
}

TEST_F(SettingsScreenTest, AFailedKillSwitchWriteAlertsAndShowsTheLastLoadedValues) {
  open(test::kPhone);
  auto* killToggle = find<ui::ZelkToggle>("settings_kill_switch_toggle");
  const bool kill = loaded().killSwitchEnabled;
  // Armed after the screen is open and right before the tap, so that the write made by the tap is
  // the call that fails.
  backend.secureStore->failNext(QStringLiteral("keyring locked"));
  tap(killToggle);
  advance(300ms);
  ASSERT_FALSE(presenter->shown.empty());
  EXPECT_EQ(presenter->shown.back().first, app::AlertType::error);
  // The key's text with the failure in it (the key itself where no translation is loaded).
  const QString key = QStringLiteral("errors.kill_switch_update_failed");
  if (i18n::Translator::instance().tr(key) != key) {
    EXPECT_TRUE(presenter->shown.back().second.contains(QStringLiteral("keyring locked")));
  } else {
    EXPECT_EQ(presenter->shown.back().second, key);
  }
  // The error state has to be over by now; loaded() on the next line would throw in it.
  ASSERT_TRUE(std::holds_alternative<settings::SettingsLoaded>(settings->state()));
  EXPECT_EQ(loaded().killSwitchEnabled, kill);
  EXPECT_EQ(killToggle->value(), kill);
  // Later taps are not ignored.
  tap(killToggle);
  // The armed failure was used up by the first tap, so this write goes through.
  ASSERT_TRUE(until([&] { return loaded().killSwitchEnabled != kill; }));
}

// The tab shown again while the holder is in its error state loads the settings again (after
// a failed load nothing else ever would); shown while loaded, it reads nothing.
TEST_F(SettingsScreenTest, TheTabShownInTheErrorStateLoadsAgain) {
  open(test::kPhone);
  int loads = 0;
  int reshownInError = 0;
  // The subscription is held in a local so that it listens until the test ends.
  auto counting = settings->listen([&](const settings::SettingsState& state) {
    if (std::holds_alternative<settings::SettingsLoading>(state)) {
      ++loads;
    }
    if (std::holds_alternative<settings::SettingsError>(state) && reshownInError == 0) {
      // The tab hidden and shown again (as a tab switch does) while the error is the state.
      ++reshownInError;
      // Done inside the listener because the error state is brief: the settings are loaded again
      // soon after it. Hiding and showing after the wait would miss it. The counter allows this
      // once, so any further load would come from the screen.
      _screen->hide();
      _screen->show();
    }
  });
  _screen->hide();
  _screen->show();
  advance(100ms);
  EXPECT_EQ(loads, 0) << "shown while loaded: nothing is read again";

  const bool kill = loaded().killSwitchEnabled;
  backend.secureStore->failNext(QStringLiteral("keyring locked"));
  tap(find<ui::ZelkToggle>("settings_kill_switch_toggle"));
  advance(300ms);
  // Zero here would mean the error state was never seen and the load count below proved nothing.
  ASSERT_EQ(reshownInError, 1);
  ASSERT_TRUE(until([&] { return std::holds_alternative<settings::SettingsLoaded>(settings->state()); }));
  EXPECT_EQ(loads, 1) << "one load for the one show in the error state";
  EXPECT_EQ(loaded().killSwitchEnabled, kill);
  advance(500ms);
  EXPECT_EQ(loads, 1) << "no retries while the tab stays in view";
}

TEST_F(SettingsScreenTest, LogoutWhileConnectedLeavesCodeEntryAloneKeepsTheTunnelAndTheTrayCanStopIt) {
  // These three entries are seeded so that their absence after the logout means something.
  preferences->setBool(QStringLiteral("code_entered"), true);
  preferences->setBool(QStringLiteral("onboarding_complete"), true);
  preferences->setStringList(QStringLiteral("favorite_server_ids_v1"), {QStringLiteral("worker-fra-001")});
  // Written through the constant but read back later by its literal name, so changing the stored
  // key makes this test fail.
  testing::runTask(backend.secureStore->write(security::DeviceIdService::kStoredIdKey, QStringLiteral("device-1")));
  // Turned on so that the reload can be recognised: with the stores cleared, the setting must come
  // back off.
  setKillSwitchSetting(true);
  ASSERT_TRUE(connectFully());
  // Read after connecting, when the registry has a value, and compared later to show that the
  // logout left it unchanged.
  const auto registry = preferences->getString(app::SessionRegistryServiceImpl::kKey);
  ASSERT_TRUE(registry.has_value());
  (void)_host.navigator->push(new QWidget, view::Transition::none());  // the shell beneath
  open(test::kPhone);
  auto* logout = find<QWidget>("settings_logout_button");
  ASSERT_NE(logout, nullptr);
  tap(logout);
  // The second tap comes with no wait after the first, so a repeated logout must still end with a
  // single code entry page.
  tap(logout);
  ASSERT_TRUE(until([&] { return _host.topName() == QStringLiteral("CodeEntryScreen"); }));
  view::testing::flush();
  // Two pages were pushed before the logout. A depth of 1 shows that both are gone and that code
  // entry was not pushed twice.
  EXPECT_EQ(_host.navigator->depth(), 1);
  // Preferences: only the session registry stays. Secure store: only the device identity.
  EXPECT_FALSE(preferences->contains(QStringLiteral("code_entered")));
  EXPECT_FALSE(preferences->contains(QStringLiteral("onboarding_complete")));
  EXPECT_FALSE(preferences->contains(QStringLiteral("favorite_server_ids_v1")));
  EXPECT_EQ(preferences->getString(app::SessionRegistryServiceImpl::kKey), registry);
  EXPECT_EQ(stored("zelk_device_fingerprint_v1"), QStringLiteral("device-1"));
  EXPECT_FALSE(stored("access_code").has_value());
  EXPECT_FALSE(stored("access_token").has_value());
  ASSERT_TRUE(until([&] { return std::holds_alternative<auth::AuthUnauthenticated>(auth->state()); }));
  // The holder reloaded from the cleared stores.
  ASSERT_TRUE(until([&] {
    // The state is tested first so that loaded() is skipped, and cannot throw, while the reload is
    // running.
    return std::holds_alternative<settings::SettingsLoaded>(settings->state()) && !loaded().killSwitchEnabled;
  }));
  // The tunnel is still up, and the tray's disconnect still stops it.
  EXPECT_TRUE(in<vpn::VpnConnected>());
  EXPECT_TRUE(port->running);
  // Sent straight to the bloc, since the settings screen no longer exists.
  bloc->add(vpn::DisconnectVpn{});
  ASSERT_TRUE(until([&] { return in<vpn::VpnDisconnected>(); }));
  EXPECT_FALSE(port->running);
}

TEST_F(SettingsScreenTest, AFailedSecureClearStopsTheLogoutOnTheScreen) {
  (void)_host.navigator->push(new QWidget, view::Transition::none());
  open(test::kTablet);
  backend.secureStore->failNext();
  // Called directly instead of through the button, so the test can wait for the coroutine itself
  // to finish.
  QCoro::waitFor(_screen->logout());
  view::testing::flush();
  EXPECT_EQ(_host.topName(), QStringLiteral("SettingsScreen"));
  EXPECT_TRUE(std::holds_alternative<settings::SettingsLoaded>(settings->state()));
}

TEST_F(SettingsScreenTest, LayoutAt1370And1371) {
  open(QSize(1370, 900));
  EXPECT_FALSE(_screen->isDesktopLayout());
  EXPECT_NE(find<QWidget>("settings_logout_button"), nullptr);
  // Resizes the live screen across the boundary, so the switch of layout is tested as well as the
  // choice made at opening.
  _host.resize(QSize(1371, 900));
  EXPECT_TRUE(_screen->isDesktopLayout());
  view::testing::flush();
  EXPECT_EQ(find<QWidget>("settings_logout_button"), nullptr);
  auto* card = find<DesktopSettingCard>("settings_kill_switch_card");
  ASSERT_NE(card, nullptr);
  // Desktop measures are given for a width of 1440 and shrink with the window. Here the factor is
  // about 0.952, so 558 becomes about 531 pixels and 680 about 647. The tolerances absorb rounding
  // to whole pixels.
  const double sf = 1371.0 / 1440;
  EXPECT_NEAR(card->contentsRect().width(), 558 * sf, 1);
  EXPECT_NEAR(card->mapTo(_screen, card->contentsRect().topLeft()).x(), 680 * sf, 1);
  auto* toggle = card->toggle();
  const QRect box = toggle->boxRect();
  EXPECT_NEAR(box.width(), 67.2 * sf, 1);
  EXPECT_NEAR(card->contentsRect().right() - toggle->mapTo(card, box.topRight()).x(), 41 * sf, 1.5);
  // The knob position is in unscaled units, so it is compared without the factor and almost
  // exactly.
  EXPECT_NEAR(toggle->knobLeft(), toggle->value() ? 26.6 : 4.2, 1e-9);
  // A tap on the card beside its toggle does nothing, nor does one where only the glow is.
  const auto before = settings->state();
  QTest::mouseClick(card, Qt::LeftButton, {}, card->contentsRect().topLeft() + QPoint(40, 40));
  QTest::mouseClick(toggle, Qt::LeftButton, {}, box.topLeft() - QPoint(3, 3));
  advance(200ms);
  EXPECT_EQ(settings->state(), before);

  // On, the knob's glow spreads past the toggle's box onto the card instead of stopping at it.
  if (!loaded().killSwitchEnabled) {
    tap(toggle);
    ASSERT_TRUE(until([&] { return loaded().killSwitchEnabled; }));
  }
  advance(400ms);
  view::testing::flush();
  // The card is grabbed, not the toggle, because the glow has to appear outside the toggle's box.
  // Widget coordinates are used as pixel positions below, which needs a device pixel ratio of 1.
  const QImage image = card->grab().toImage();
  // 42 * 0.952 is about 39.99, which the cast cuts to 39 pixels from the left of the box.
  const QPoint knobTop = toggle->mapTo(card, QPoint(box.left() + static_cast<int>(42 * sf), box.top()));
  const int nearGlow = qGray(image.pixel(knobTop - QPoint(0, 4)));
  // Same row as the first sample, so only the distance from the knob differs. The box starts about
  // 428 pixels into the card, which leaves this point well to its left.
  const int farFromIt = qGray(image.pixel(QPoint(card->contentsRect().left() + 300, knobTop.y() - 4)));
  EXPECT_GT(nearGlow, farFromIt + 20) << nearGlow << " vs " << farFromIt;
}

}  // namespace
}  // namespace zelk::screens

namespace zelk::screens {
namespace {

// Makes six pictures, off and on at three sizes, with names such as settings_off_phone.
TEST_F(SettingsScreenTest, ReferencePictures) {
  struct Size {
    const char* name;
    QSize size;
  };
  const Size sizes[] = {{"phone", test::kPhone}, {"tablet", test::kTablet}, {"desktop", test::kDesktop}};
  for (const auto& s : sizes) {
    delete _screen;
    open(s.size);
    for (const bool on : {false, true}) {
      // Sent only on a difference, since values carry over: the phone pass ends with both on, so
      // the tablet pass first turns them off.
      if (loaded().killSwitchEnabled != on) {
        settings->add(settings::UpdateKillSwitch{on});
      }
      if (loaded().antiBlockingEnabled != on) {
        settings->add(settings::UpdateAntiBlocking{on});
      }
      ASSERT_TRUE(until([&] {
        return loaded().killSwitchEnabled == on && loaded().antiBlockingEnabled == on && !loaded().antiBlockingLoading;
      }));
      advance(800ms);
      view::testing::flush();
      const auto form = ui::ResponsiveScale(s.size.width(), s.size.height()).formFactor();
      const auto glow = ui::ZelkGradients::glowFor(form);
      // The screen is rendered by itself, without the window behind it, so the background is
      // painted first and the screen drawn over it.
      QImage image = ui::ZelkGradients::renderBackground(QRectF(QPointF(0, 0), QSizeF(s.size)), glow, glow.center, 1);
      image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
      QPainter painter(&image);
      _screen->render(&painter);
      // Painting must be finished before the image is handed on.
      painter.end();
      ui::testing::saveReference(image, QStringLiteral("settings_%1_%2").arg(on ? "on" : "off").arg(s.name));
    }
  }
}

}  // namespace
}  // namespace zelk::screens
