// The desktop access-code QR view: the link of the stored code, the placeholder without one,
// its frame and brackets at the window's sizes, its back button in and outside the shell.

#include "app/screens/desktop/desktop_qr_scanner_layout.h"

#include "app/core/navigation/main_shell_navigator.h"
#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_gradients.h"
#include "app/core/widgets/qr/qr_decoder.h"
#include "app/core/widgets/qr/zelk_qr_code.h"
#include "app/core/widgets/reference_images.h"
#include "app/screens/devices/corner_brackets.h"
#include "app/screens/devices/white_pill_button.h"
#include "foundation/assets/asset_bundle.h"
#include "foundation/i18n/translator.h"
#include "foundation/storage/memory_secure_store.h"
#include "foundation/view/navigator.h"
#include "foundation/view/provider.h"
#include "foundation/view/view_test_support.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace zelk::screens {
namespace {

// A made-up code: pictures and tests never carry a real one.
const QString kCode = QStringLiteral("ZELK-TEST-0001");

class FailingStore final : public storage::SecureStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    throw storage::SecureStoreError("read failed: " + key.toStdString());
    // Never reached, but a co_return or co_await is what makes this function a coroutine. The
    // exception is therefore stored in the task and thrown where the task is awaited, not at the
    // call.
    co_return std::nullopt;
  }
  QCoro::Task<> write(QString, QString) override { co_return; }
  QCoro::Task<> remove(QString) override { co_return; }
  QCoro::Task<> removeAll() override { co_return; }
};

// Runs the event loop until the condition holds or the limit passes, then reports the condition's
// final state. With a condition that is always false it serves as a fixed wait that still handles
// events.
bool waitFor(const std::function<bool()>& done, int limitMs = 3000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

class DesktopQrViewTest : public ::testing::Test {
 public:
  // Once for the whole suite: the view's texts need the fonts and the translations before a view
  // is built.
  static void SetUpTestSuite() {
    ui::ZelkFonts::registerFonts();
    i18n::Translator::instance().load(assets::AssetBundle::root() + QStringLiteral("/assets/translations"));
  }
  void TearDown() override {
    delete navigator;
    view::testing::flush();
  }

  // The view as the whole page of a window, or beside the 80-wide sidebar of the shell.
  DesktopQrScannerLayout* open(std::shared_ptr<storage::SecureStore> store, QSize window, bool inShell) {
    page = new QWidget();
    auto* background = ui::ZelkGradients::backgroundContainer(new QWidget(), page);
    background->resize(window);
    if (inShell) {
      app::MainShellNavigator::Operations ops;
      ops.popDesktopPage = [this](const QWidget* p) {
        poppedFrom = p;
        return true;
      };
      view::Provider<app::MainShellNavigator>::value(
          page, std::make_shared<app::MainShellNavigator>(ops, std::make_shared<view::ValueNotifier<int>>(1)));
    }
    view = new DesktopQrScannerLayout(std::move(store), page);
    // Beside the sidebar a 1440 window leaves the view 1360 wide, which moves the centred frame.
    view->setGeometry(inShell ? 80 : 0, 0, window.width() - (inShell ? 80 : 0), window.height());
    navigator->resize(window);
    page->resize(window);
    // An empty page goes underneath, so that closing the tested page leaves another one. Each call
    // to open therefore adds two to the depth.
    auto first = navigator->push(new QWidget(), view::Transition::none());
    auto second = navigator->push(page, view::Transition::none());
    navigator->show();
    view::testing::flush();
    return view;
  }

  view::Navigator* navigator = new view::Navigator();
  QWidget* page = nullptr;
  // A QPointer, so it turns null when a popped page destroys the view instead of dangling.
  QPointer<DesktopQrScannerLayout> view;
  const QWidget* poppedFrom = nullptr;
};

TEST_F(DesktopQrViewTest, ShowsTheStoredCodeAsItsLinkCharacterForCharacter) {
  auto store = std::make_shared<storage::MemorySecureStore>();
  auto written = store->write(QStringLiteral("access_code"), kCode);
  open(store, {1440, 900}, true);
  // The code arrives through the event loop, so the payload has to be polled for.
  ASSERT_TRUE(waitFor([&] { return view->payload().has_value(); }));
  EXPECT_EQ(*view->payload(), QStringLiteral("zelklink://auth?code=") + kCode);
  EXPECT_FALSE(view->showsPlaceholder());
  ASSERT_NE(view->qrCode(), nullptr);
  // 361.94 is the frame's 401.94 less an inset of 20 on both sides. The tolerance of one covers
  // rounding to whole pixels.
  EXPECT_NEAR(view->qrCode()->width(), 361.94, 1.0);
  // What a phone reads off the screen is that link.
  QImage shot = view->qrCode()->grab().toImage();
  EXPECT_EQ(ui::QrDecoder::decode(shot), std::optional<QString>(*view->payload()));
  ui::testing::saveReference(navigator->grab().toImage(), QStringLiteral("desktop_qr_code_1440x900"));
  // The same page in Russian.
  navigator->pop(page);
  view::testing::flush();
  // Set before the view is opened again, since the back button takes its translated label in the
  // constructor. It lasts to the end of the test.
  const ui::testing::ScopedLocale russian{QStringLiteral("ru")};
  open(store, {1440, 900}, true);
  ASSERT_TRUE(waitFor([&] { return view->payload().has_value(); }));
  ui::testing::saveReference(navigator->grab().toImage(), QStringLiteral("desktop_qr_code_1440x900_ru"));
}

TEST_F(DesktopQrViewTest, WithoutAStoredCodeOrWhenTheReadFailsThePlaceholderStays) {
  // Three ways to end up without a code: a store that holds none, a read that throws, and no store
  // given, where the view asks the container, in which this test registers nothing.
  for (auto store : std::vector<std::shared_ptr<storage::SecureStore>>{std::make_shared<storage::MemorySecureStore>(),
                                                                       std::make_shared<FailingStore>(), nullptr}) {
    open(store, {1440, 900}, true);
    // That nothing happens cannot be polled for, so the test waits a fixed 200 ms to give a read
    // time to finish.
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(view->showsPlaceholder());
    EXPECT_EQ(view->qrCode(), nullptr);
    navigator->pop(page);
    view::testing::flush();
  }
  open(std::make_shared<storage::MemorySecureStore>(), {1440, 900}, true);
  waitFor([] { return false; }, 200);
  const QImage image = navigator->grab().toImage();
  ui::testing::saveReference(image, QStringLiteral("desktop_qr_placeholder_1440x900"));
  // The placeholder picture lights the frame.
  const QRectF frame = view->frameRect().translated(80, 0);
  // Samples every seventh pixel, starting 40 inside the frame to keep clear of its edge and the
  // brackets' outer parts. At this size that is 46 by 46, or 2116 points, of which more than 50
  // must be bright.
  int lit = 0;
  for (int y = static_cast<int>(frame.top()) + 40; y < frame.bottom() - 40; y += 7) {
    for (int x = static_cast<int>(frame.left()) + 40; x < frame.right() - 40; x += 7) {
      lit += qGray(image.pixel(x, y)) > 128;
    }
  }
  EXPECT_GT(lit, 50);
}

TEST_F(DesktopQrViewTest, FrameAndBracketsSitWhereTheWindowPutsThem) {
  struct Case {
    QSize window;
    bool inShell;
    double left, top;
  };
  // The lefts are (1360 - 401.94) / 2 = 479.03 beside the sidebar and (1440 - 401.94) / 2 = 519.03
  // without it. Doubling the height to 1800 doubles the top from 103 to 206 but leaves the side
  // unchanged.
  for (const Case& c : {Case{{1440, 900}, true, 479.03, 103}, Case{{1440, 900}, false, 519.03, 103},
                        Case{{1440, 1800}, true, 479.03, 206}}) {
    open(nullptr, c.window, c.inShell);
    const QRectF frame = view->frameRect();
    EXPECT_NEAR(frame.left(), c.left, 0.01);
    EXPECT_NEAR(frame.top(), c.top, 0.01);
    EXPECT_NEAR(frame.width(), 401.94, 0.01);
    auto* corners = dynamic_cast<CornerBrackets*>(view->findChild<QWidget*>(QStringLiteral("scanner_corners")));
    ASSERT_NE(corners, nullptr);
    EXPECT_NEAR(corners->geometry().left(), frame.left(), 1.0);
    // QRect::bottom() is the last row inside the rectangle, one less than the edge that QRectF
    // reports.
    EXPECT_NEAR(corners->geometry().bottom() + 1, frame.bottom(), 1.0);
    EXPECT_NEAR(corners->side(), 100.8, 0.01);
    navigator->pop(page);
    view::testing::flush();
  }
}

TEST_F(DesktopQrViewTest, BackPopsTheShellPageOrTheRoute) {
  open(nullptr, {1440, 900}, true);
  auto* back = view->backButton();
  QTest::mouseClick(back, Qt::LeftButton, {}, back->pill().center().toPoint());
  EXPECT_EQ(poppedFrom, view.data());
  EXPECT_EQ(navigator->depth(), 2) << "in the shell only the shell's page goes";

  navigator->pop(page);
  view::testing::flush();
  open(nullptr, {1440, 900}, false);
  // Read here rather than written as a number, because the filler page of the first open is still
  // on the stack.
  const int depth = navigator->depth();
  back = view->backButton();
  QTest::mouseClick(back, Qt::LeftButton, {}, back->pill().center().toPoint());
  // The second click comes before the first close has been waited for, and must not close the page
  // underneath too.
  QTest::mouseClick(back, Qt::LeftButton, {}, back->pill().center().toPoint());
  // Waits for a depth that must not occur, so a passing run takes the full 500 ms and a late
  // second pop would be noticed.
  waitFor([&] { return navigator->depth() < depth - 1; }, 500);
  EXPECT_EQ(navigator->depth(), depth - 1) << "as the route's page it closes the route, once";
}

}  // namespace
}  // namespace zelk::screens
