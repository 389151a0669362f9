// The QR scanner against the stand-in backend, fed frames rendered by our own QR painter
// through the frame-source layer: each payload form, one payload per scan, "Try again", no
// camera, the desktop branch, and the pictures.

#include "app/screens/devices/qr_scanner_screen.h"

#include "app/core/services/logger.h"
#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/qr/zelk_qr_painter.h"
#include "app/core/widgets/reference_images.h"
#include "app/screens/desktop/desktop_qr_scanner_layout.h"
#include "app/screens/devices/white_pill_button.h"
#include "foundation/assets/asset_bundle.h"
#include "foundation/camera/camera_permission.h"
#include "foundation/di/service_locator.h"
#include "foundation/i18n/translator.h"
#include "foundation/view/navigator.h"
#include "foundation/view/view_test_support.h"
#include "testing/support/backend_fixture.h"

#include <QPainter>
#include <QTest>
#include <QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace zelk::screens {
namespace {

using namespace std::chrono_literals;

// Frames handed in by the test. Stopping takes a turn of the event loop, as a camera's does, so
// frames can still arrive while a taken detection waits for it.
class FeedFrameSource final : public QrFrameSource {
 public:
  explicit FeedFrameSource(bool available) : _available(available) {}

  bool isAvailable() const override {
    ++availabilityChecks;
    return _available;
  }
  void start() override {
    ++starts;
    _active = true;
  }
  QCoro::Task<> stop() override {
    ++stops;
    // The screen may destroy the source during the wait, so the members are touched again only if
    // it still exists.
    QPointer<FeedFrameSource> self(this);
    QTimer timer;
    timer.setSingleShot(true);
    // This is a real Qt timer of 30 ms; advancing the fixture's clock doesn't shorten it.
    timer.start(30);
    co_await timer;
    if (self) {
      // Until this point feed still delivers frames, which is what lets a test send a second code
      // while the first waits.
      _active = false;
    }
  }
  bool isActive() const override { return _active; }

  // Frames are dropped unless the source is started, so a scan before the permission's answer or
  // after a finished stop has no effect.
  void feed(const QImage& image) {
    if (_active) {
      Q_EMIT frame(image);
    }
  }
  // Emitted whether or not the source is active, so a test can make the camera fail at a moment of
  // its choosing.
  void fail() { Q_EMIT unavailable(QStringLiteral("camera gone")); }

  // Mutable because isAvailable is const and still counts its calls.
  mutable int availabilityChecks = 0;
  int starts = 0;
  int stops = 0;

 private:
  bool _available;
  bool _active = false;
};

// The system's permission, answering after a turn of the event loop as a system's prompt would.
class FakePermission final : public camera::CameraPermission {
 public:
  FakePermission(Answer answer, bool settingsPage) : _answer(answer), _settingsPage(settingsPage) {}

  QCoro::Task<Answer> request() override {
    ++requests;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(20);
    co_await timer;
    // The hook runs before the answer is returned, so it sees the screen as it was while still
    // waiting.
    if (atAnswer) {
      atAnswer();
    }
    co_return _answer;
  }
  bool hasSettingsPage() const override { return _settingsPage; }
  QCoro::Task<bool> openSettingsPage() override {
    // Counted as soon as the call is made, since a QCoro task runs at once up to its first wait. A
    // test can check the count right after a click.
    ++opened;
    co_return _settingsPage;
  }

  int requests = 0;
  int opened = 0;
  std::function<void()> atAnswer;

 private:
  Answer _answer;
  bool _settingsPage;
};

// Our own code as a screen shows it (light on dark), or inverted.
QImage qrPicture(const QString& text, bool darkOnLight = false) {
  // The code is 360 wide with a margin of 30 on each side, which gives 420. The margin keeps the
  // symbol clear of the picture's edge.
  QImage image(420, 420, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter p(&image);
  p.translate(30, 30);
  ui::ZelkQrPainter(text).paint(p, QSizeF(360, 360));
  // The painter has to let go of the image before its pixels are inverted or it is returned.
  p.end();
  if (darkOnLight) {
    image.invertPixels();
  }
  return image;
}

// A Qt message handler is a plain function and can't capture the fixture, so it finds the current
// test's list through this pointer. It is null between tests.
QStringList* capturedQtMessages = nullptr;
void captureQtMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (capturedQtMessages) {
    capturedQtMessages->append(message);
  }
}

class QrScannerTest : public ::testing::Test {
 public:
  // The derived parameterized fixtures inherit this, so it runs once for each of the suites and
  // not once for the whole program.
  static void SetUpTestSuite() {
    ui::ZelkFonts::registerFonts();
    i18n::Translator::instance().load(assets::AssetBundle::root() + QStringLiteral("/assets/translations"));
  }

  void SetUp() override {
    const QString error = fixture.start();
    // A fatal failure here skips the test's body, but TearDown still runs. It then passes a null
    // previous handler, which gives Qt its default one back.
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    fixture.signIn(QStringLiteral("ZELK-DEMO-PREM-0001"));
    di::ServiceLocator::instance().reset();
    // The screen looks its client up in the locator when it confirms a token; it gets the one that
    // was just signed in.
    di::ServiceLocator::instance().registerSingleton<api::ApiClient>(fixture.client);
    di::ServiceLocator::instance().registerSingleton<storage::SecureStore>(store);
    app::Logger::setSink([this](const QString& line) { logged.append(line); });
    // Qt's own messages and the app's log lines land in the same list, so a search for a leaked
    // token covers both.
    capturedQtMessages = &logged;
    previousHandler = qInstallMessageHandler(captureQtMessage);
  }

  void TearDown() override {
    // Both log routes are cut first, because they write to a member of this fixture and deleting
    // the pages may still produce messages.
    qInstallMessageHandler(previousHandler);
    capturedQtMessages = nullptr;
    app::Logger::setSink({});
    // The pages go while the services are still registered; the locator is emptied only after the
    // flush.
    delete navigator;
    view::testing::flush();
    di::ServiceLocator::instance().reset();
    fixture.finishPendingRequests();
  }

  void open(QSize window = {393, 852}, bool camera = true,
            camera::CameraPermission::Answer answer = camera::CameraPermission::Answer::Granted,
            bool settingsPage = true) {
    // A permission set by the test beforehand wins, and the answer and settingsPage arguments are
    // then ignored. A second open in one test also keeps the first one's permission.
    if (!permission) {
      permission = std::make_shared<FakePermission>(answer, settingsPage);
    }
    view::RouteTable routes;
    routes.add(QStringLiteral("/devices/scan"), [this, camera] {
      auto* screen = new QrScannerScreen(
          [this, camera] {
            auto source = std::make_unique<FeedFrameSource>(camera);
            // The screen owns the source. This pointer is for counting and feeding, and is valid
            // only as long as that screen exists.
            this->source = source.get();
            return source;
          },
          permission);
      this->screen = screen;
      return screen;
    });
    navigator->setRoutes(std::move(routes));
    navigator->resize(window);
    // A plain page lies under the scanner, so closing the scanner has somewhere to return to and
    // leaves a depth of 1.
    auto first = navigator->push(new QWidget(), view::Transition::none());
    auto scanner = navigator->pushNamed(QStringLiteral("/devices/scan"));
    navigator->show();
    // The permission's answer arrives during this run, so the tests can look at the camera's start
    // count as soon as open returns.
    run(400ms);
    ASSERT_TRUE(screen);
  }

  // Moves the test clock in steps of at most 50 ms and handles Qt events in between, so that what
  // one step wakes can act before the next. For 400 ms that is eight steps; a rest of 20 ms would
  // be advanced as 20, not 50.
  void run(std::chrono::milliseconds by) {
    for (auto left = by; left > 0ms; left -= 50ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      fixture.clock.advance(std::min<std::chrono::milliseconds>(left, 50ms));
      view::testing::flush();
    }
  }

  // The clock has to move during the wait, because the screen's pause after a success sleeps on
  // the global clock, which is the fixture's here.
  bool waitUntil(const std::function<bool()>& done) { return testing::waitAdvancing(fixture.clock, done, 20ms, 15s); }

  void scan(const QString& text, bool darkOnLight = false) { source->feed(qrPicture(text, darkOnLight)); }

  // Either sign is enough: the page can have left the navigator's stack while its widget still
  // exists.
  [[nodiscard]] bool closed() const { return !screen || navigator->depth() == 1; }
  [[nodiscard]] bool logMentions(const QString& text) const {
    return std::any_of(logged.begin(), logged.end(),
                       [&](const QString& l) { return l.contains(text, Qt::CaseInsensitive); });
  }
  // Counts by the full path, so the token has to arrive unchanged as the last segment.
  [[nodiscard]] int confirmations(const QString& token) {
    return fixture.requestCount(QStringLiteral("/api/v1/auth/qr/confirm/") + token);
  }

  testing::BackendFixture fixture;
  // Declared after the fixture because it refers to the fixture's clock; members are destroyed in
  // reverse, so it also goes first.
  time::ScopedGlobalClock globalClock{fixture.clock};
  std::shared_ptr<storage::MemorySecureStore> store = std::make_shared<storage::MemorySecureStore>();
  view::Navigator* navigator = new view::Navigator();
  QPointer<QrScannerScreen> screen;
  FeedFrameSource* source = nullptr;
  // Left null, it is made by open from its arguments.
  std::shared_ptr<FakePermission> permission;
  QStringList logged;
  QtMessageHandler previousHandler = nullptr;
};

TEST_F(QrScannerTest, ASignInConfirmationIsSentThenTheSuccessViewClosesTheScreenTwoSecondsLater) {
  open();
  // One start, although both the layout builder and the permission's answer call _startCamera.
  EXPECT_EQ(source->starts, 1);
  scan(QStringLiteral("zelklink://qr-auth?token=qr-demo-0001"));
  ASSERT_TRUE(waitUntil([&] { return screen->scanState() == ScanState::Success; }));
  EXPECT_EQ(confirmations(QStringLiteral("qr-demo-0001")), 1);
  EXPECT_GE(source->stops, 1) << "the camera stops before the payload is handled";
  // The pause is 2000 ms. After 1800 ms the screen must still be open, and the next 600 ms bring
  // the total to 2400, past the end of the pause.
  run(1800ms);
  EXPECT_FALSE(closed());
  run(600ms);
  EXPECT_TRUE(waitUntil([&] { return closed(); }));
  EXPECT_FALSE(logMentions(QStringLiteral("qr-demo-0001")));
}

TEST_F(QrScannerTest, TheLightOnDarkCodeAndItsInverseAreBothRead) {
  open();
  // The second argument inverts the picture to dark on light. The other tests scan the painter's
  // own light on dark.
  scan(QStringLiteral("zelklink://qr-auth?token=qr-demo-0002"), true);
  ASSERT_TRUE(waitUntil([&] { return screen->scanState() == ScanState::Success; }));
  EXPECT_EQ(confirmations(QStringLiteral("qr-demo-0002")), 1);
}

struct Outcome {
  const char* name;
  QString payload;
  std::optional<QString> errorText;  // none: the screen closes
  // Whether a request with "/qr/" in its path reaches the backend, including one that the backend
  // then refuses.
  bool sendsRequest;
};

class QrScannerPayloadTest : public QrScannerTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(QrScannerPayloadTest, EachFormEndsAsItShould) {
  const Outcome& o = GetParam();
  open();
  scan(o.payload);
  if (o.errorText) {
    // The screen is tested for null first, since a payload that wrongly closed it would otherwise
    // crash the wait instead of failing it.
    ASSERT_TRUE(waitUntil([&] { return screen && screen->scanState() == ScanState::Error; }));
    EXPECT_EQ(screen->errorText(), o.errorText);
    EXPECT_EQ(screen->mobileView()->shownErrorText(), *o.errorText);
    EXPECT_TRUE(logMentions(QStringLiteral("QR scan handling error")));
  } else {
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
  }
  int qrRequests = 0;
  for (const auto& request : fixture.backend.requests()) {
    // The comparison adds 1 for a matching path and 0 otherwise; an entry without a path counts as
    // no match.
    qrRequests += QString::fromStdString(request.value("path", std::string())).contains(QStringLiteral("/qr/"));
  }
  EXPECT_EQ(qrRequests > 0, o.sendsRequest);
  // Codes and tokens are secrets: no log line carries one.
  for (const QString& secret : {QStringLiteral("zelk-made-up"), QStringLiteral("made-up-code"), QStringLiteral("admin"),
                                QStringLiteral("qr-unknown")}) {
    // These are the distinctive parts of the payloads, so "qr-unknown" also finds "qr-unknown-9".
    // The whole list is checked for each payload.
    EXPECT_FALSE(logMentions(secret)) << secret.toStdString();
  }
}

// The unknown token is the one case that reaches the backend, and it shows the backend's message.
// The token "..%2F..%2Fadmin" stands for "../../admin" and is turned down before any request. An
// empty token is an error, while a link with no token parameter closes the screen without a
// request, as an access code does.
INSTANTIATE_TEST_SUITE_P(
    Forms, QrScannerPayloadTest,
    ::testing::Values(Outcome{"unknown_token", "zelklink://qr-auth?token=qr-unknown-9",
                              QStringLiteral("QR code not found or expired"), true},
                      Outcome{"token_leaving_its_segment", "zelklink://qr-auth?token=..%2F..%2Fadmin",
                              QStringLiteral("Failed to process QR code"), false},
                      Outcome{"empty_token", "zelklink://qr-auth?token=", QStringLiteral("Failed to process QR code"),
                              false},
                      Outcome{"access_code_link", "zelklink://auth?code=zelk-made-up-7", std::nullopt, false},
                      Outcome{"bare_code", "made-up-code-42", std::nullopt, false},
                      Outcome{"link_without_token", "zelklink://qr-auth", std::nullopt, false},
                      // Spaces around it make the symbol large enough to read past the logo tile in its middle.
                      Outcome{"seven_characters_after_trimming", "       abcdefg       ",
                              QStringLiteral("Failed to process QR code"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QrScannerTest, ASecondCodeSeenWhileTheFirstIsHandledIsIgnored) {
  open();
  scan(QStringLiteral("zelklink://qr-auth?token=qr-demo-0001"));
  // The first is taken and waits for the camera to stop; the second comes meanwhile.
  ASSERT_TRUE(waitUntil([&] { return source->stops > 0; }));
  // The source is still active during its 30 ms stop, so this frame does go out; the screen has to
  // turn it away itself.
  scan(QStringLiteral("zelklink://qr-auth?token=qr-demo-0002"));
  ASSERT_TRUE(waitUntil([&] { return screen->scanState() == ScanState::Success; }));
  // Gives a wrongly accepted second code time to send its request. It stays well under the 2000 ms
  // pause, so the screen and its source still exist for the checks below.
  run(300ms);
  EXPECT_EQ(confirmations(QStringLiteral("qr-demo-0001")), 1);
  EXPECT_EQ(confirmations(QStringLiteral("qr-demo-0002")), 0);
  // A second stop would mean that the second code had been taken as well.
  EXPECT_EQ(source->stops, 1);
}

TEST_F(QrScannerTest, TryAgainScansAgainAndHandlesANewCode) {
  open();
  scan(QStringLiteral("       abcdefg       "));
  ASSERT_TRUE(waitUntil([&] { return screen->scanState() == ScanState::Error; }));
  // Saved before the click, which replaces the error view at once.
  ui::testing::saveReference(navigator->grab().toImage(), QStringLiteral("qr_scanner_error_393x852"));
  auto* retry = screen->mobileView()->retryButton();
  ASSERT_TRUE(retry->isVisible());
  // The click aims at the middle of the pill's own rectangle, given in the button's coordinates.
  QTest::mouseClick(retry, Qt::LeftButton, {}, retry->pill().center().toPoint());
  EXPECT_EQ(screen->scanState(), ScanState::Scanning);
  EXPECT_FALSE(screen->errorText());
  // The first start came with the permission, the second from the retry. Without it the source
  // would drop the next frame.
  EXPECT_EQ(source->starts, 2);
  scan(QStringLiteral("zelklink://qr-auth?token=qr-demo-0002"));
  ASSERT_TRUE(waitUntil([&] { return screen->scanState() == ScanState::Success; }));
  ui::testing::saveReference(navigator->grab().toImage(), QStringLiteral("qr_scanner_success_393x852"));
}

// One combination of camera, answer and settings page, with the text and link the view must show
// for it in the given language.
struct PermissionCase {
  const char* name;
  bool camera;
  camera::CameraPermission::Answer answer;
  bool settingsPage;
  const char* locale;
  QString text;
  std::optional<QString> link;  // none: no link shown
};

class QrScannerPermissionTest : public QrScannerTest, public ::testing::WithParamInterface<PermissionCase> {
 protected:
  void TearDown() override {
    // The translator is shared by the whole program, so a Russian case would otherwise change the
    // texts in later tests.
    i18n::Translator::instance().setLocale(QStringLiteral("en"));
    QrScannerTest::TearDown();
  }
};

// A refusal and a machine without a camera each show the permission view with their own text, in
// the interface's language; the link opens the system's page where there is one; the camera is
// never started; the back button still closes the screen.
TEST_P(QrScannerPermissionTest, ThePermissionViewSaysWhyAndOffersTheSettings) {
  const PermissionCase& c = GetParam();
  // Set before the screen is built, so its texts are in this language from the start.
  i18n::Translator::instance().setLocale(QString::fromLatin1(c.locale));
  open({393, 852}, c.camera, c.answer, c.settingsPage);
  EXPECT_EQ(permission->requests, 1);
  // The two flags are kept apart: with no camera and a refusal both are true, and only the text
  // has to choose between them.
  EXPECT_EQ(screen->permissionDenied(), c.answer == camera::CameraPermission::Answer::Denied);
  EXPECT_EQ(screen->cameraMissing(), !c.camera);
  QrScannerMobileView* view = screen->mobileView();
  ASSERT_TRUE(view->showsPermissionView());
  EXPECT_EQ(view->permissionText(), c.text);
  EXPECT_EQ(source->starts, 0) << "nothing starts a camera that is refused or not there";
  ui::testing::saveReference(navigator->grab().toImage(), QStringLiteral("qr_scanner_%1_393x852").arg(c.name));

  QWidget* link = view->settingsLink();
  EXPECT_EQ(link->isVisible(), c.link.has_value());
  if (c.link) {
    EXPECT_EQ(i18n::tr(QStringLiteral("v2.qr_scanner.open_settings")), *c.link);
    // Within the frame, below the text.
    const QRectF frame = view->cameraFrame();
    // The whole link must lie inside the frame, not just its top left corner.
    EXPECT_TRUE(frame.contains(QRectF(link->geometry()))) << "link at " << link->geometry().y();
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    EXPECT_EQ(permission->opened, 1);
    // A press that slides off the link opens nothing.
    QTest::mousePress(link, Qt::LeftButton, {}, link->rect().center());
    // The release lands 20 pixels beyond the link's bottom right corner, so it is outside the link
    // though the press was inside.
    QTest::mouseRelease(link, Qt::LeftButton, {}, link->rect().bottomRight() + QPoint(20, 20));
    // Still 1 from the full click above.
    EXPECT_EQ(permission->opened, 1);
  }
  auto* back = view->backButton();
  ASSERT_TRUE(back->isVisible());
  QTest::mouseClick(back, Qt::LeftButton, {}, back->pill().center().toPoint());
  EXPECT_TRUE(waitUntil([&] { return closed(); }));
}

using Answer = camera::CameraPermission::Answer;

// With no camera and a refusal together, the refusal's text is expected. A missing camera still
// offers the link when the system has a settings page, and without such a page there is no link in
// either case.
INSTANTIATE_TEST_SUITE_P(
    Views, QrScannerPermissionTest,
    ::testing::Values(PermissionCase{"permission_denied", true, Answer::Denied, true, "en",
                                     "Camera permission required", QStringLiteral("Open Settings")},
                      PermissionCase{"no_camera", false, Answer::Granted, true, "en", "No camera available",
                                     QStringLiteral("Open Settings")},
                      PermissionCase{"denied_without_a_settings_page", true, Answer::Denied, false, "en",
                                     "Camera permission required", std::nullopt},
                      PermissionCase{"no_camera_and_denied", false, Answer::Denied, true, "en",
                                     "Camera permission required", QStringLiteral("Open Settings")},
                      PermissionCase{"permission_denied_ru", true, Answer::Denied, true, "ru", "Нужен доступ к камере",
                                     QStringLiteral("Открыть настройки")},
                      PermissionCase{"no_camera_ru", false, Answer::Granted, false, "ru", "Камера недоступна",
                                     std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The permission view's two texts in every picture case, in the case's language, with the link
// within the frame. Desktops show the desktop access-code view instead.
TEST_F(QrScannerTest, PermissionViewPictures) {
  const struct {
    const char* name;
    bool camera;
    Answer answer;
    const char* key;
  } views[] = {{"permission_denied", true, Answer::Denied, "v2.qr_scanner.permission_required"},
               {"no_camera", false, Answer::Granted, "v2.qr_scanner.no_camera"}};
  for (const auto& c : ui::testing::kPictureCases) {
    const ui::testing::ScopedLocale language{QString::fromLatin1(c.locale)};
    for (const auto& v : views) {
      SCOPED_TRACE(std::string(v.name) + " " + c.name);
      // Made anew for each picture, because open would otherwise keep the previous view's
      // permission and its answer.
      permission = std::make_shared<FakePermission>(v.answer, true);
      open(c.size, v.camera, v.answer, true);
      ui::testing::saveReference(navigator->grab().toImage(), QStringLiteral("qr_scanner_%1_%2").arg(v.name, c.name));
      // Cases wider than 1370 must show the desktop layout. There is no mobile view to question
      // then, so only the layout's presence is checked.
      if (c.size.width() > 1370) {
        EXPECT_NE(screen->content()->findChild<QWidget*>(QStringLiteral("DesktopQrScannerLayout")), nullptr);
      } else {
        QrScannerMobileView* view = screen->mobileView();
        ASSERT_TRUE(view->showsPermissionView());
        EXPECT_EQ(view->permissionText(), i18n::tr(QString::fromLatin1(v.key)));
        // The check above would also pass if the lookup merely handed the key back, so the text
        // must differ from the key.
        EXPECT_NE(view->permissionText(), QString::fromLatin1(v.key));
        const QRectF frame = view->cameraFrame();
        QWidget* link = view->settingsLink();
        ASSERT_TRUE(link->isVisible());
        EXPECT_TRUE(frame.contains(QRectF(link->geometry()))) << "link at " << link->geometry().y();
        EXPECT_TRUE(view->backButton()->isVisible());
      }
      // Each picture gets a fresh navigator with no pages left from the last one. TearDown deletes
      // the one made last.
      delete navigator;
      navigator = new view::Navigator();
      view::testing::flush();
    }
  }
}

TEST_F(QrScannerTest, TheCameraStartsOnlyOnceThePermissionIsGranted) {
  permission = std::make_shared<FakePermission>(Answer::Granted, true);
  // The value -1 can't come from a count, so it shows if the hook never ran.
  int startsBeforeTheAnswer = -1;
  // By the time the answer is due, the screen has been built and has set the source pointer.
  permission->atAnswer = [&] { startsBeforeTheAnswer = source->starts; };
  open();
  EXPECT_EQ(startsBeforeTheAnswer, 0) << "asked first";
  EXPECT_EQ(source->starts, 1);
  EXPECT_FALSE(screen->permissionDenied());
  EXPECT_FALSE(screen->mobileView()->showsPermissionView());
  scan(QStringLiteral("zelklink://qr-auth?token=qr-demo-0001"));
  ASSERT_TRUE(waitUntil([&] { return screen->scanState() == ScanState::Success; }));
}

TEST_F(QrScannerTest, AScreenClosedBeforeTheAnswerIsLeftAlone) {
  permission = std::make_shared<FakePermission>(Answer::Denied, true);
  {
    // Destroyed at the end of this block, while its request is still waiting on the 20 ms timer.
    QrScannerScreen early([] { return std::make_unique<FeedFrameSource>(true); }, permission);
  }
  // The answer comes to a screen that is gone.
  run(200ms);
  // The request was made, so the run above really did resume a coroutine whose screen was gone.
  // Reaching this line without a crash is the other half of the test.
  EXPECT_EQ(permission->requests, 1);
}

TEST_F(QrScannerTest, ACameraThatFailsShowsTheNoCameraView) {
  open();
  EXPECT_FALSE(screen->cameraMissing());
  // The signal is handled directly within this call, so the checks need no wait.
  source->fail();
  EXPECT_TRUE(screen->cameraMissing());
  EXPECT_FALSE(screen->permissionDenied());
  // The state is still Scanning, which the permission view requires.
  EXPECT_TRUE(screen->mobileView()->showsPermissionView());
  EXPECT_EQ(screen->mobileView()->permissionText(), QStringLiteral("No camera available"));
}

TEST_F(QrScannerTest, WideWindowsShowTheDesktopQrViewAndLeaveTheCameraOff) {
  // Stored before the screen opens, so the desktop view can find the access code when it is built.
  auto written = store->write(QStringLiteral("access_code"), QStringLiteral("ZELK-TEST-0001"));
  open({1440, 900});
  EXPECT_GE(source->availabilityChecks, 1) << "the camera question is asked all the same";
  EXPECT_EQ(permission->requests, 1) << "and so is the permission";
  EXPECT_EQ(source->starts, 0);
  ASSERT_NE(screen->content(), nullptr);
  auto* view = screen->content()->findChild<QWidget*>(QStringLiteral("DesktopQrScannerLayout"));
  ASSERT_NE(view, nullptr);
  // The payload appears some time after the layout does, so the picture waits for it.
  EXPECT_TRUE(waitUntil([&] { return static_cast<DesktopQrScannerLayout*>(view)->payload().has_value(); }));
  run(100ms);
  ui::testing::saveReference(navigator->grab().toImage(), QStringLiteral("qr_scanner_desktop_1440x900"));
  // The view works with the stored code, yet no log line may contain it.
  EXPECT_FALSE(logMentions(QStringLiteral("ZELK-TEST-0001")));
}

TEST_F(QrScannerTest, ScanningPictures) {
  // One phone and one tablet size; both are narrow enough for the camera view.
  for (const QSize window : {QSize(393, 852), QSize(834, 1194)}) {
    open(window);
    // A camera picture without a code in it: a desk under a lamp.
    QImage camera(640, 480, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&camera);
    QRadialGradient lamp(QPointF(420, 120), 500);
    lamp.setColorAt(0, QColor(150, 140, 120));
    lamp.setColorAt(1, QColor(30, 32, 36));
    p.fillRect(camera.rect(), lamp);
    p.fillRect(QRectF(120, 260, 360, 160), QColor(70, 60, 50));
    // Painting must be finished before the picture is handed on.
    p.end();
    source->feed(camera);
    run(100ms);
    ui::testing::saveReference(navigator->grab().toImage(),
                               QStringLiteral("qr_scanner_scanning_%1x%2").arg(window.width()).arg(window.height()));
    // The camera picture fills the frame, cut to its corners.
    const QRectF frame = screen->mobileView()->cameraFrame();
    // The frame is in the mobile view's coordinates but the grabbed picture is the navigator's, so
    // the point is converted.
    const QPoint inside = screen->mobileView()->mapTo(navigator, frame.center().toPoint());
    // The darkest colour in the fed picture is (30, 32, 36), so pure black in the middle would
    // mean that the picture was not drawn.
    EXPECT_NE(navigator->grab().toImage().pixelColor(inside), QColor(Qt::black));
    // Leaves the scanner, so the next size opens a new screen with its own source.
    navigator->popUntilFirst();
    run(400ms);
  }
}

}  // namespace
}  // namespace zelk::screens
