/*
 * Runs the settings screen against real settings, VPN and auth holders over test stores, in a
 * window with a navigator, and checks the toggles, the reload after an error, the logout and the
 * switch of layouts. The fixture registers the services and offers the holders above the screen
 * before a test opens it, and time moves on by advance() or until(). The later tests need no
 * holders: they put the screen or a single card on a backdrop of known pixels and compare what is
 * painted. Reference pictures are saved along the way.
 */
#include "app/screens/settings/settings_screen.h"

#include "app/core/theme/zelk_gradients.h"
#include "app/core/theme/zelk_shadows.h"

#include "app/core/security/device_id_service.h"
#include "app/core/services/alert_presenter.h"
#include "app/core/services/alert_service.h"
#include "app/core/widgets/buttons/zelk_toggle.h"
#include "app/core/widgets/reference_images.h"
#include "app/features/vpn/bloc/vpn_bloc_test_support.h"
#include "app/features/vpn/settings/auto_connect_settings_service.h"
#include "app/screens/desktop/desktop_settings_widgets.h"
#include "app/screens/entry/entry_test_support.h"
#include "app/screens/common/fade_mask_effect.h"
#include "foundation/paint/backdrop_source.h"
#include "foundation/paint/shadow.h"

#include <QScrollArea>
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
  // Ids count up from 1. The callback is dropped, so an alert recorded here never reports back.
  EntryId insert(app::AlertType type, const QString& message, std::function<void()>) override {
    shown.push_back({type, message});
    return ++_next;
  }
  void remove(EntryId) override {}
  DismissResult requestDismiss(EntryId) override { return DismissResult::dismissing; }

  std::vector<std::pair<app::AlertType, QString>> shown;

 private:
  EntryId _next = 0;
};

// Offers the holders on the host's window and keeps them for the whole test, so a screen can be
// deleted and opened again on the same settings.
class SettingsScreenTest : public ::testing::Test, public BlocFixture {
 protected:
  void SetUp() override {
    test::loadTranslations();
    const auto error = start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The screen's logout fetches both stores from the locator, so they must be the same objects
    // that the tests read afterwards.
    auto& container = di::ServiceLocator::instance();
    container.registerSingleton(std::make_shared<vpn::AutoConnectSettingsService>(preferences));
    container.registerSingleton<storage::PreferencesStore>(preferences);
    container.registerSingleton<storage::SecureStore>(backend.secureStore);
    makeBloc();
    // The fixture's bloc stays the owner: the empty deleter merely gives the providers the shared
    // pointer they take. This pointer must not be used once the fixture has let go of bloc.
    vpnBloc = std::shared_ptr<vpn::VpnConnectionBloc>(bloc.get(), [](vpn::VpnConnectionBloc*) {});
    settings = std::make_shared<settings::SettingsBloc>(killSwitch, vpnBloc);
    auth::AuthBlocDependencies deps;
    deps.api = backend.client;
    deps.deviceId = std::make_shared<security::DeviceIdService>(backend.secureStore);
    deps.killSwitchSettings = killSwitch;
    deps.secureStore = backend.secureStore;
    deps.statusBridge = container.get<app::AppStatusBridge>();
    auth = std::make_shared<auth::AuthBloc>(deps, backend.clock);
    // On the window itself, above whatever the navigator shows, so the screen finds the holders as
    // soon as it is pushed.
    auto* root = &_host.window;
    view::Provider<settings::SettingsBloc>::value(root, settings);
    view::Provider<vpn::VpnConnectionBloc>::value(root, vpnBloc);
    view::Provider<auth::AuthBloc>::value(root, auth);
    view::Provider<app::AlertPresenter>::value(root, presenter);
    settings->add(settings::LoadSettings{});
    // Tests call loaded() from their first lines, which needs a loaded state.
    ASSERT_TRUE(until([this] { return std::holds_alternative<settings::SettingsLoaded>(settings->state()); }));
  }
  void TearDown() override {
    // The screen goes before the holders close, so it does not react to their last changes. After
    // a logout the navigator may have deleted it already; the pointer is then null and the delete
    // does nothing.
    delete _screen;
    view::testing::flush();
    auth->close();
    settings->close();
    stop();
  }

  // The screen is made without a parent, so it finds the settings holder when the push gives it
  // one. This covers the attach on a change of parent in all tests that use it.
  void open(QSize size) {
    _screen = new SettingsScreen;
    (void)_host.navigator->push(_screen, view::Transition::none());
    _host.show(size);
  }
  template <class W>
  W* find(const char* name) {
    return _host.window.findChild<W*>(QString::fromLatin1(name));
  }
  void tap(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }
  [[nodiscard]] const settings::SettingsLoaded& loaded() const {
    // Throws if the holder is loading or in error, so wait for a loaded state before calling it.
    return std::get<settings::SettingsLoaded>(settings->state());
  }
  std::optional<QString> stored(const char* key) {
    // Runs the asynchronous read to its end; an empty result means that the key is not there.
    return testing::runTask(backend.secureStore->read(QString::fromLatin1(key)));
  }

  test::Host _host;
  // Becomes null by itself when the navigator deletes the screen.
  QPointer<SettingsScreen> _screen;
  std::shared_ptr<vpn::VpnConnectionBloc> vpnBloc;
  std::shared_ptr<settings::SettingsBloc> settings;
  std::shared_ptr<auth::AuthBloc> auth;
  // The alert service is process-wide and keeps the overlay it last used: one for all tests.
  static std::shared_ptr<RecordingPresenter> sharedPresenter() {
    static const auto presenter = std::make_shared<RecordingPresenter>();
    presenter->shown.clear();
    return presenter;
  }
  // Initialised for each test, which empties the record while the presenter stays the same object.
  std::shared_ptr<RecordingPresenter> presenter = sharedPresenter();
};

TEST_F(SettingsScreenTest, ToggleRuleByVpnStateOnBothLayouts) {
  const QString refused = i18n::Translator::instance().tr(QStringLiteral("alerts.disconnect_to_change_setting"));
  for (const QSize size : {test::kPhone, test::kDesktop}) {
    presenter->shown.clear();
    // Both layouts use the same object names for their toggles, so the screen of the first round
    // must be gone before find() looks for those of the second.
    delete _screen;
    open(size);
    EXPECT_EQ(_screen->isDesktopLayout(), size == test::kDesktop);
    auto* killToggle = find<QWidget>("settings_kill_switch_toggle");
    auto* antiToggle = find<QWidget>("settings_anti_blocking_toggle");
    ASSERT_TRUE(killToggle && antiToggle);
    const bool kill = loaded().killSwitchEnabled;
    // Not connected: the change is sent and the row follows the holder.
    tap(killToggle);
    ASSERT_TRUE(until([&] { return loaded().killSwitchEnabled != kill; }));
    // The stored text is the opposite of the old value: with the kill switch on before, false is
    // expected.
    EXPECT_EQ(stored("kill_switch_enabled"), kill ? QStringLiteral("false") : QStringLiteral("true"));
    advance(300ms);
    // The layouts use different toggle classes under one name, so the cast has to follow the size.
    const bool shown = size == test::kDesktop ? static_cast<DesktopToggle*>(killToggle)->value()
                                              : static_cast<ui::ZelkToggle*>(killToggle)->value();
    EXPECT_EQ(shown, !kill);
    EXPECT_TRUE(presenter->shown.empty());
    const bool anti = loaded().antiBlockingEnabled;
    tap(antiToggle);
    // Waits for the loading flag to drop as well. Otherwise the state could still change after the
    // copy taken below, and the comparison would fail without a tap being at fault.
    ASSERT_TRUE(until([&] { return loaded().antiBlockingEnabled != anti && !loaded().antiBlockingLoading; }));
    // Connected: the info alert, nothing sent, the rows keep their values.
    ASSERT_TRUE(connectFully());
    const auto before = loaded();
    tap(killToggle);
    tap(antiToggle);
    advance(300ms);
    EXPECT_EQ(loaded(), before);
    // One alert for each of the two refused taps.
    ASSERT_EQ(presenter->shown.size(), 2u);
    EXPECT_EQ(presenter->shown[0].first, app::AlertType::info);
    EXPECT_EQ(presenter->shown[0].second, refused);
    // The holders outlive the round; the next one starts with taps that need the VPN disconnected.
    bloc->add(vpn::DisconnectVpn{});
    ASSERT_TRUE(until([&] { return in<vpn::VpnDisconnected>(); }));
  }
}

// The holder passes through its error state, which raises the alert, and must come back to a
// loaded state with the old value, since a toggle left out of step would show a setting that was
// never stored.
TEST_F(SettingsScreenTest, AFailedKillSwitchWriteAlertsAndShowsTheLastLoadedValues) {
  open(test::kPhone);
  auto* killToggle = find<ui::ZelkToggle>("settings_kill_switch_toggle");
  const bool kill = loaded().killSwitchEnabled;
  // Makes the next operation of the store fail with this text; the tap further down succeeds
  // again.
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
  ASSERT_TRUE(std::holds_alternative<settings::SettingsLoaded>(settings->state()));
  EXPECT_EQ(loaded().killSwitchEnabled, kill);
  EXPECT_EQ(killToggle->value(), kill);
  // Later taps are not ignored.
  tap(killToggle);
  ASSERT_TRUE(until([&] { return loaded().killSwitchEnabled != kill; }));
}

// The tab shown again while the holder is in its error state loads the settings again (after
// a failed load nothing else ever would); shown while loaded, it reads nothing.
TEST_F(SettingsScreenTest, TheTabShownInTheErrorStateLoadsAgain) {
  open(test::kPhone);
  int loads = 0;
  int reshownInError = 0;
  // Counts the loading states, and so the loads, from here on; the one made in SetUp is over.
  auto counting = settings->listen([&](const settings::SettingsState& state) {
    if (std::holds_alternative<settings::SettingsLoading>(state)) {
      ++loads;
    }
    // Done inside the listener, because the error is the current state just then and the holder
    // leaves it soon after. The counter lets this happen once, so a second error could not start
    // another round.
    if (std::holds_alternative<settings::SettingsError>(state) && reshownInError == 0) {
      // The tab hidden and shown again (as a tab switch does) while the error is the state.
      ++reshownInError;
      _screen->hide();
      _screen->show();
    }
  });
  // The same hide and show in the loaded state, to prove that the reload depends on the error and
  // not on the show.
  _screen->hide();
  _screen->show();
  advance(100ms);
  EXPECT_EQ(loads, 0) << "shown while loaded: nothing is read again";

  const bool kill = loaded().killSwitchEnabled;
  backend.secureStore->failNext(QStringLiteral("keyring locked"));
  tap(find<ui::ZelkToggle>("settings_kill_switch_toggle"));
  advance(300ms);
  ASSERT_EQ(reshownInError, 1);
  ASSERT_TRUE(until([&] { return std::holds_alternative<settings::SettingsLoaded>(settings->state()); }));
  // Exactly one: none would mean that the show in the error state was ignored, more that something
  // else loads too.
  EXPECT_EQ(loads, 1) << "one load for the one show in the error state";
  EXPECT_EQ(loaded().killSwitchEnabled, kill);
  advance(500ms);
  EXPECT_EQ(loads, 1) << "no retries while the tab stays in view";
}

TEST_F(SettingsScreenTest, LogoutWhileConnectedLeavesCodeEntryAloneKeepsTheTunnelAndTheTrayCanStopIt) {
  // Entries that the logout has to remove, each checked below. The device id is written as well,
  // as the one that has to survive.
  preferences->setBool(QStringLiteral("code_entered"), true);
  preferences->setBool(QStringLiteral("onboarding_complete"), true);
  preferences->setStringList(QStringLiteral("favorite_server_ids_v1"), {QStringLiteral("worker-fra-001")});
  testing::runTask(backend.secureStore->write(security::DeviceIdService::kStoredIdKey, QStringLiteral("device-1")));
  // On before the logout, so that the value turning off later proves a reload from the cleared
  // store.
  setKillSwitchSetting(true);
  ASSERT_TRUE(connectFully());
  // Copied while connected, to compare it word for word after the logout.
  const auto registry = preferences->getString(app::SessionRegistryServiceImpl::kKey);
  ASSERT_TRUE(registry.has_value());
  (void)_host.navigator->push(new QWidget, view::Transition::none());  // the shell beneath
  open(test::kPhone);
  auto* logout = find<QWidget>("settings_logout_button");
  ASSERT_NE(logout, nullptr);
  tap(logout);
  // The second tap arrives while the first logout may still run and must not start another.
  tap(logout);
  ASSERT_TRUE(until([&] { return _host.topName() == QStringLiteral("CodeEntryScreen"); }));
  view::testing::flush();
  // The shell page and the settings screen are both gone, and the two taps have left a single code
  // entry screen.
  EXPECT_EQ(_host.navigator->depth(), 1);
  // Preferences: only the session registry stays. Secure store: only the device identity.
  EXPECT_FALSE(preferences->contains(QStringLiteral("code_entered")));
  EXPECT_FALSE(preferences->contains(QStringLiteral("onboarding_complete")));
  EXPECT_FALSE(preferences->contains(QStringLiteral("favorite_server_ids_v1")));
  EXPECT_EQ(preferences->getString(app::SessionRegistryServiceImpl::kKey), registry);
  EXPECT_EQ(stored("zelk_device_fingerprint_v1"), QStringLiteral("device-1"));
  EXPECT_FALSE(stored("access_code").has_value());
  EXPECT_FALSE(stored("access_token").has_value());
  // The sign-out of the auth holder may finish after the navigation, so it is waited for and not
  // read at once.
  ASSERT_TRUE(until([&] { return std::holds_alternative<auth::AuthUnauthenticated>(auth->state()); }));
  // The holder reloaded from the cleared stores.
  ASSERT_TRUE(until([&] {
    return std::holds_alternative<settings::SettingsLoaded>(settings->state()) && !loaded().killSwitchEnabled;
  }));
  // The tunnel is still up, and the tray's disconnect still stops it.
  EXPECT_TRUE(in<vpn::VpnConnected>());
  EXPECT_TRUE(port->running);
  bloc->add(vpn::DisconnectVpn{});
  ASSERT_TRUE(until([&] { return in<vpn::VpnDisconnected>(); }));
  EXPECT_FALSE(port->running);
}

TEST_F(SettingsScreenTest, AFailedSecureClearStopsTheLogoutOnTheScreen) {
  (void)_host.navigator->push(new QWidget, view::Transition::none());
  open(test::kTablet);
  // The failure is taken by the first operation on the secure store that follows, which here
  // belongs to the logout.
  backend.secureStore->failNext();
  // Runs the event loop until the coroutine has ended, so the checks below see its final result.
  QCoro::waitFor(_screen->logout());
  view::testing::flush();
  // No navigation took place: the top page is still the screen, known by the object name its
  // constructor sets.
  EXPECT_EQ(_host.topName(), QStringLiteral("SettingsScreen"));
  EXPECT_TRUE(std::holds_alternative<settings::SettingsLoaded>(settings->state()));
}

TEST_F(SettingsScreenTest, LayoutAt1370And1371) {
  open(QSize(1370, 900));
  EXPECT_FALSE(_screen->isDesktopLayout());
  EXPECT_NE(find<QWidget>("settings_logout_button"), nullptr);
  // One pixel more crosses the desktop limit, so the same screen must rebuild its content, not
  // just move it.
  _host.resize(QSize(1371, 900));
  EXPECT_TRUE(_screen->isDesktopLayout());
  view::testing::flush();
  EXPECT_EQ(find<QWidget>("settings_logout_button"), nullptr);
  auto* card = find<DesktopSettingCard>("settings_kill_switch_card");
  ASSERT_NE(card, nullptr);
  // The design is 1440 wide, so the scale is 0.952: the card is expected to be 558 * 0.952 = 531
  // wide and to start at 680 * 0.952 = 647.
  const double sf = 1371.0 / 1440;
  EXPECT_NEAR(card->contentsRect().width(), 558 * sf, 1);
  EXPECT_NEAR(card->mapTo(_screen, card->contentsRect().topLeft()).x(), 680 * sf, 1);
  auto* toggle = card->toggle();
  const QRect box = toggle->boxRect();
  EXPECT_NEAR(box.width(), 67.2 * sf, 1);
  // Distance from the right edge of the toggle's box to that of the card, about 39 pixels. Two
  // rounded edges meet here, hence the wider tolerance.
  EXPECT_NEAR(card->contentsRect().right() - toggle->mapTo(card, box.topRight()).x(), 41 * sf, 1.5);
  // The knob's place is given in design units, so it is compared without the scale: 26.6 when on,
  // 4.2 when off.
  EXPECT_NEAR(toggle->knobLeft(), toggle->value() ? 26.6 : 4.2, 1e-9);
  // A tap on the card beside its toggle does nothing, nor does one where only the glow is.
  const auto before = settings->state();
  QTest::mouseClick(card, Qt::LeftButton, {}, card->contentsRect().topLeft() + QPoint(40, 40));
  // Three pixels outside the box and still on the toggle widget, whose margin holds the glow. The
  // click arrives at the widget and must be ignored there.
  QTest::mouseClick(toggle, Qt::LeftButton, {}, box.topLeft() - QPoint(3, 3));
  advance(200ms);
  EXPECT_EQ(settings->state(), before);

  // On, the knob's glow spreads past the toggle's box onto the card instead of stopping at it.
  if (!loaded().killSwitchEnabled) {
    // Just the on state has the glow, so the setting is turned on if the test finds it off.
    tap(toggle);
    ASSERT_TRUE(until([&] { return loaded().killSwitchEnabled; }));
  }
  advance(400ms);
  view::testing::flush();
  const QImage image = card->grab().toImage();
  // On the top edge of the box, 42 * 0.952 = 39 pixels from its left, which is over the knob in
  // its on position.
  const QPoint knobTop = toggle->mapTo(card, QPoint(box.left() + static_cast<int>(42 * sf), box.top()));
  const int nearGlow = qGray(image.pixel(knobTop - QPoint(0, 4)));
  // At the same height on the card but far from the toggle, so the difference comes from the glow
  // and not from the place on the card.
  const int farFromIt = qGray(image.pixel(QPoint(card->contentsRect().left() + 300, knobTop.y() - 4)));
  EXPECT_GT(nearGlow, farFromIt + 20) << nearGlow << " vs " << farFromIt;
}

}  // namespace
}  // namespace zelk::screens

namespace zelk::screens {
namespace {

TEST_F(SettingsScreenTest, ReferencePictures) {
  for (const auto& s : ui::testing::kPictureCases) {
    const ui::testing::ScopedLocale language{QString::fromLatin1(s.locale)};
    delete _screen;
    open(s.size);
    for (const bool on : {false, true}) {
      // The holder keeps its values from one case to the next, and an update is sent just where
      // the value differs. From the second case on, the off picture starts from settings left on.
      if (loaded().killSwitchEnabled != on) {
        settings->add(settings::UpdateKillSwitch{on});
      }
      if (loaded().antiBlockingEnabled != on) {
        settings->add(settings::UpdateAntiBlocking{on});
      }
      ASSERT_TRUE(until([&] {
        return loaded().killSwitchEnabled == on && loaded().antiBlockingEnabled == on && !loaded().antiBlockingLoading;
      }));
      // Lets the toggles' movement end, so the pictures do not depend on where a knob happened to
      // be.
      advance(800ms);
      view::testing::flush();
      const auto form = ui::ResponsiveScale(s.size.width(), s.size.height()).formFactor();
      const auto glow = ui::ZelkGradients::glowFor(form);
      // The screen paints no background of its own, so a still one is drawn first and the screen
      // is rendered over it.
      QImage image = ui::ZelkGradients::renderBackground(QRectF(QPointF(0, 0), QSizeF(s.size)), glow, glow.center, 1);
      image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
      QPainter painter(&image);
      _screen->render(&painter);
      painter.end();
      ui::testing::saveReference(image, QStringLiteral("settings_%1_%2").arg(on ? "on" : "off").arg(s.name));
    }
  }
}

}  // namespace
}  // namespace zelk::screens

namespace zelk::screens {
namespace {

// The shell's background as the glass above it sees it: a fixed picture that can be moved,
// each move being a new generation of the backdrop.
class MovingBackdrop final : public QWidget, public paint::BackdropSource {
 public:
  explicit MovingBackdrop(QSize size) {
    resize(size);
    const auto glow = ui::ZelkGradients::glowFor(ui::ResponsiveScale(size.width(), size.height()).formFactor());
    // Twice as wide as the window, so that a move shows another part of the glow.
    _picture =
        ui::ZelkGradients::renderBackground(QRectF(0, 0, 2.0 * size.width(), size.height()), glow, glow.center, 1)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  // The generation has to change with the offset: it is how glass that keeps its blurred copy can
  // tell that the copy is out of date.
  void moveBy(int dx) {
    _offset += dx;
    ++_generation;
    update();
  }
  // Clips to the asked part and restores the painter, so the caller can go on drawing with its own
  // settings. At an offset of 160 the picture's column 160 lands on column 0.
  void paintBackdrop(QPainter& painter, const QRectF& rect) const override {
    painter.save();
    painter.setClipRect(rect);
    painter.drawImage(QPointF(-_offset, 0), _picture);
    painter.restore();
  }
  [[nodiscard]] const QWidget* sourceWidget() const override { return this; }
  [[nodiscard]] std::optional<quint64> backdropGeneration() const override { return _generation; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintBackdrop(painter, QRectF(rect()));
  }

 private:
  QImage _picture;
  int _offset = 0;
  quint64 _generation = 0;
};

// The largest difference among red, green and blue, with alpha left out: (10, 20, 30) against (12,
// 15, 30) gives 5.
int maxChannelDifference(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

TEST(SettingsDesktopGlassTest, TheCardsFollowTheBackgroundAndDrawTheirTextsOnce) {
  test::loadTranslations();
  MovingBackdrop host(test::kDesktop);
  // Made as a child of the backdrop, so the screen finds it by walking up its parents. There is no
  // settings holder above, which leaves both toggles off and still.
  auto* screen = new SettingsScreen(&host);
  screen->setGeometry(QRect(QPoint(0, 0), test::kDesktop));
  host.show();
  view::testing::flush();
  ASSERT_TRUE(screen->isDesktopLayout());
  auto* card = host.findChild<DesktopSettingCard*>(QStringLiteral("settings_kill_switch_card"));
  ASSERT_NE(card, nullptr);
  const QImage first = host.grab().toImage();
  ui::testing::saveReference(first, QStringLiteral("settings_glass_desktop"));
  // Taken after the first grab, when the pictures have been drawn. They are compared again after
  // the moves.
  const int faces = card->faceRenders();
  const int toggles = card->toggle()->pictureRenders();
  // Guards the later comparison: with a counter that never counted, equal values would prove
  // nothing.
  ASSERT_GT(faces, 0);

  // A spot of bare glass: inside the card, below its texts and left of its toggle.
  const QRect box = card->contentsRect();
  const QPoint glass = card->mapTo(&host, QPoint(box.left() + box.width() / 2, box.bottom() - 8));
  // Beside the card the background shows as it is.
  const QPoint beside = card->mapTo(&host, QPoint(box.center().x(), box.top() - 45));

  QImage moved;
  // Each move is painted and grabbed before the next, so a redraw at any of them would count.
  // Together they come to 640, and the picture, twice as wide as the window, still covers it.
  for (int i = 0; i < 4; ++i) {
    host.moveBy(160);
    view::testing::flush();
    moved = host.grab().toImage();
  }
  EXPECT_EQ(card->faceRenders(), faces) << "the border and texts are copied while only the background moves";
  EXPECT_EQ(card->toggle()->pictureRenders(), toggles);
  // The glass is the background blurred under half black: it follows the background.
  const double sigma = DesktopSettingCardDesign::kBlur * ui::ResponsiveScale(1440, 900).scaleFactor();
  // One blurred pixel at the same spot, taken from the backdrop directly and with the card's own
  // blur radius.
  const QImage blurred = host.blurredBackdrop(QRectF(QPointF(glass), QSizeF(1, 1)), sigma, 1);
  const QRgb expected =
      qRgb(qRed(blurred.pixel(0, 0)) / 2, qGreen(blurred.pixel(0, 0)) / 2, qBlue(blurred.pixel(0, 0)) / 2);
  // Half black over the glass halves each channel, 90 becoming 45. Two steps are allowed for
  // rounding in the blur and the blend.
  EXPECT_LE(maxChannelDifference(moved.pixel(glass), expected), 2)
      << std::hex << moved.pixel(glass) << " vs " << expected;
  // Without this, a backdrop that stood still would pass the checks on the counters.
  EXPECT_NE(first.pixel(beside), moved.pixel(beside)) << "the background did move";
  ui::testing::saveReference(moved, QStringLiteral("settings_glass_moved_desktop"));
}

// The list's fade is off where nothing of the list reaches into it (on phones the rows' shadows
// reach into the top fade); on or off, every pixel is the same.
TEST(SettingsDesktopGlassTest, TheFadeIsSwitchedOffOnlyWhereItChangesNothing) {
  test::loadTranslations();
  struct Case {
    const char* name;
    QSize size;
    bool fades;
  };
  // The short phone brings rows down into the lower fade as well: at 560 high it starts at 0.72 *
  // 560 = 403.
  for (const Case& c : {Case{"desktop", test::kDesktop, false}, Case{"phone", test::kPhone, true},
                        Case{"short phone", QSize(393, 560), true}}) {
    SCOPED_TRACE(c.name);
    MovingBackdrop host(c.size);
    auto* screen = new SettingsScreen(&host);
    screen->setGeometry(QRect(QPoint(0, 0), c.size));
    host.show();
    view::testing::flush();
    auto* list = host.findChild<QScrollArea*>(QStringLiteral("settings_list"));
    ASSERT_NE(list, nullptr);
    auto* fade = list->graphicsEffect();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->isEnabled(), c.fades);
    const QImage chosen = host.grab().toImage();
    // Overrides the screen's choice by hand. This holds because nothing scrolls or is laid out
    // between here and the grab; either would decide it anew.
    fade->setEnabled(true);
    view::testing::flush();
    const QImage faded = host.grab().toImage();
    int worst = 0;
    // Samples one pixel in nine to keep the test quick.
    for (int y = 0; y < chosen.height(); y += 3) {
      for (int x = 0; x < chosen.width(); x += 3) {
        worst = std::max(worst, maxChannelDifference(chosen.pixel(x, y), faded.pixel(x, y)));
      }
    }
    // In the desktop case this compares the list with and without the effect; in the others it was
    // on already. One step is allowed for the rounding of the extra pass.
    EXPECT_LE(worst, 1);
  }
}

// A grey backdrop whose blurred copy may have a clear pixel: glass that is not opaque there.
class GreyBackdrop final : public QWidget, public paint::BackdropSource {
 public:
  GreyBackdrop(QSize size, std::optional<QPoint> hole) : _hole(hole) { resize(size); }
  void paintBackdrop(QPainter& painter, const QRectF& rect) const override { painter.fillRect(rect, kGrey); }
  [[nodiscard]] const QWidget* sourceWidget() const override { return this; }
  // Skips the real blur, as an even grey stays the same when blurred, and so gives exact pixels to
  // compare with.
  void blurredBackdropInto(QImage& into, const QRectF& rect, double, qreal dpr) const override {
    into = QImage((rect.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    into.setDevicePixelRatio(dpr);
    into.fill(kGrey);
    if (_hole) {
      // The hole is given in the widget's coordinates and the image starts at the corner of rect:
      // with rect at (20, 20), a hole at (200, 100) becomes pixel (180, 80). A value of 0 is fully
      // clear.
      into.setPixel(*_hole - (rect.topLeft() * dpr).toPoint(), 0);
    }
  }
  static constexpr QRgb kGrey = 0xFF909090;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kGrey); }

 private:
  std::optional<QPoint> _hole;
};

// Lays one premultiplied pixel over another, with 127 added to round to the nearest. Black with
// alpha 128 over grey 144 keeps 127 parts of 255: (144 * 127 + 127) / 255 = 72.
QRgb overPixel(QRgb top, QRgb under) {
  const int keep = 255 - qAlpha(top);
  const auto mix = [&](int a, int b) { return a + (b * keep + 127) / 255; };
  return qRgba(mix(qRed(top), qRed(under)), mix(qGreen(top), qGreen(under)), mix(qBlue(top), qBlue(under)),
               mix(qAlpha(top), qAlpha(under)));
}

// The card's shadows reach under its box. Glass that is opaque hides them, and what it covers
// may be left unlaid; glass that is not (no backdrop, or a backdrop with a clear pixel) still
// shows them through, in the middle of the box too.
TEST(SettingsDesktopGlassTest, TheShadowsShowThroughGlassThatIsNotOpaque) {
  test::loadTranslations();
  const ui::ResponsiveScale scale(1440, 900);
  const double sf = scale.scaleFactor();
  struct Case {
    const char* name;
    bool backdrop;
    bool hole;
  };
  for (const Case& c : {Case{"opaque glass", true, false}, Case{"no backdrop", false, false},
                        Case{"a clear pixel in the glass", true, true}}) {
    SCOPED_TRACE(c.name);
    auto* card = new DesktopSettingCard(scale, QStringLiteral("Title"), QString(), false, {}, false);
    // The glass itself: the card without the margin on its four sides that holds the shadows.
    const QRect box(QPoint(DesktopSettingCardDesign::kMargin, DesktopSettingCardDesign::kMargin),
                    card->size() - 2 * QSize(DesktopSettingCardDesign::kMargin, DesktopSettingCardDesign::kMargin));
    // In the middle of the box, below the title.
    const QPoint spot(box.center().x(), box.bottom() - 10);
    // The hole is put exactly where the pixel is read, so the third case tests the clear pixel and
    // not its surroundings.
    GreyBackdrop host(card->size(), c.hole ? std::optional<QPoint>(spot) : std::nullopt);
    card->setParent(&host);
    card->move(0, 0);
    if (c.backdrop) {
      card->setBackdropSource(&host);
    }
    host.show();
    view::testing::flush();
    const QImage shown = host.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);

    QImage shadows(card->size(), QImage::Format_ARGB32_Premultiplied);
    // The shadows are drawn alone on a clear image, to get their strength at the spot apart from
    // the glass.
    shadows.fill(Qt::transparent);
    {
      QPainter p(&shadows);
      p.setRenderHint(QPainter::Antialiasing);
      paint::paintOuterShadows(p, QRectF(box), DesktopSettingCardDesign::kRadius * sf,
                               ui::ZelkShadows::scaled(scale, DesktopSettingCardDesign::kShadowX));
    }
    // Premultiplied, as overPixel expects; the colour constant is not.
    const QRgb tint = qPremultiply(DesktopSettingCardDesign::kFill);
    const QRgb shaded = overPixel(shadows.pixel(spot), GreyBackdrop::kGrey);
    // If the shadow hardly changed the grey here, the cases below would expect nearly the same
    // colour and could not be told apart.
    ASSERT_GT(maxChannelDifference(shaded, GreyBackdrop::kGrey), 8) << "the shadows reach under the middle";
    // Fully opaque glass hides the shadow, so the tint lies over plain grey. With no backdrop, or
    // at the clear pixel, it lies over the shaded grey.
    const QRgb expected = c.backdrop && !c.hole ? overPixel(tint, GreyBackdrop::kGrey) : overPixel(tint, shaded);
    EXPECT_LE(maxChannelDifference(shown.pixel(spot), expected), 1)
        << std::hex << shown.pixel(spot) << " vs " << expected;
  }
}

TEST(FadeMaskEffectTest, FadesOnlyWhereAStopIsNotOpaque) {
  FadeMaskEffect effect;
  effect.setStops({{0, Qt::transparent},
                   {0.1, Qt::transparent},
                   {0.2, Qt::black},
                   {0.7, Qt::black},
                   {0.9, Qt::transparent},
                   {1, Qt::transparent}});
  struct Case {
    double top, bottom;
    bool fades;
  };
  // A widget 1000 high: transparent to 100, fading in to 200, opaque to 700, fading out to 900.
  for (const Case& c : {Case{250, 650, false}, Case{200, 700, false}, Case{150, 300, true}, Case{600, 750, true},
                        Case{0, 50, true}, Case{950, 1000, true}, Case{300, 300, false}}) {
    EXPECT_EQ(effect.fades(c.top, c.bottom, 1000), c.fades) << c.top << ".." << c.bottom;
  }
  effect.setStops({{0, Qt::black}, {1, Qt::black}});
  // A range may start above the widget or end below it. The end stops count as going on outside,
  // so with opaque ends nothing fades there.
  EXPECT_FALSE(effect.fades(-50, 1200, 1000)) << "all opaque, padded by opaque ends";
}

}  // namespace
}  // namespace zelk::screens
