/*
 * Checks a tile in a shown window: its size and place at several scales, where clicks go, and the
 * pixels it draws. The tests with expectations call make, which builds a fresh window and puts the
 * tile's box at (20, 100). Pixel tests grab just the box, so their image coordinates start at its
 * corner. The last test asserts nothing and only saves pictures.
 */
#include "app/core/widgets/settings/settings_tile.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_gradients.h"
#include "app/core/widgets/buttons/zelk_toggle.h"
#include "app/core/widgets/reference_images.h"
#include "foundation/time/virtual_clock.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;
using zelk::ui::testing::saveReference;

class SettingsTileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ZelkFonts::registerFonts(); }

  SettingsTile* make(int width, int height, bool withToggle, std::function<void()> onTap = {}) {
    // Replacing the window deletes the former one with its tile and toggle, so pointers from an
    // earlier call are no longer valid. The window is sized before the tile is made, because the
    // tile reads its scale in the constructor.
    window = std::make_unique<QWidget>();
    window->resize(width, height);
    window->setStyleSheet(QStringLiteral("background: black"));
    toggle = withToggle ? new ZelkToggle(
                              false, [this](bool v) { changes.push_back(v); }, nullptr, scheduler)
                        : nullptr;
    tile = new SettingsTile(QStringLiteral("Kill switch"), QStringLiteral("Blocks traffic outside the tunnel"), toggle,
                            std::move(onTap), window.get());
    tile->placeBoxAt(QPoint(20, 100));
    // click needs the native window handle, which is there once the window has been shown.
    window->show();
    return tile;
  }
  QRect boxInWindow() const { return tile->contentsRect().translated(tile->pos()); }
  void click(const QPoint& at) { QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at); }

  // Clock and scheduler are declared before the window, so they outlive it and the toggle that was
  // given the scheduler.
  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  std::unique_ptr<QWidget> window;
  SettingsTile* tile = nullptr;
  ZelkToggle* toggle = nullptr;
  std::vector<bool> changes;
};

TEST_F(SettingsTileTest, TheBoxIsTheContentAreaWideAnd83High) {
  struct Case {
    int width, height;
    double boxWidth, boxHeight;
  };
  // The last case gives a width of 319 * 350 / 393 = 284.1, which the tile rounds up to 285, so
  // the tolerance has to be close to 1. At 1370 by 1704 the height doubles while the width stays
  // at 662.
  for (const Case& c : {Case{393, 852, 319, 83}, Case{700, 852, 700 * 662.0 / 834, 83}, Case{834, 852, 662, 83},
                        Case{1370, 1704, 662, 166}, Case{300, 700, 319 * 350.0 / 393, 83 * 350.0 / 393}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    make(c.width, c.height, false);
    EXPECT_NEAR(tile->contentsRect().width(), c.boxWidth, 1.0);
    EXPECT_NEAR(tile->contentsRect().height(), c.boxHeight, 1.0);
    EXPECT_EQ(boxInWindow().topLeft(), QPoint(20, 100));
  }
}

TEST_F(SettingsTileTest, TheTrailingControlSitsAtTheRightMovedDown) {
  make(393, 852, true);
  const QRect box = boxInWindow();
  const QRect control = toggle->contentsRect().translated(toggle->mapTo(window.get(), QPoint(0, 0)));
  EXPECT_EQ(control.size(), QSize(48, 22));  // its own size
  // QRect::right is the last pixel inside, hence the + 1 on both sides: the box ends at 20 + 319 =
  // 339 and the control at 310.
  EXPECT_EQ(control.right() + 1, box.right() + 1 - 29);
  // The control covers rows 133 to 154, whose integer centre is 143; with the half added it is
  // 143.5 against an expected 144, right at the tolerance.
  EXPECT_NEAR(control.center().y() + 0.5, box.top() + 83 / 2.0 + 2.5, 0.5);
  // The texts take the width left of it.
  EXPECT_NEAR(tile->textArea().left(), tile->contentsRect().left() + 24, 1e-9);
  EXPECT_NEAR(tile->textArea().right(), toggle->geometry().left() + toggle->contentsMargins().left(), 1e-9);
}

TEST_F(SettingsTileTest, WithoutTrailingTheTextsSpanTheInnerWidth) {
  make(393, 852, false);
  EXPECT_NEAR(tile->textArea().width(), 319 - 24 - 29, 1e-9);
}

TEST_F(SettingsTileTest, WithoutOnTapTheSurfaceIgnoresTapsButTheControlTakesItsOwn) {
  make(393, 852, true);
  int parentPresses = 0;
  struct Catcher : QObject {
    int* count;
    explicit Catcher(int* c) : count(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      *count += e->type() == QEvent::MouseButtonPress;
      return false;
    }
  } catcher(&parentPresses);
  window->installEventFilter(&catcher);
  const QRect box = boxInWindow();
  click(QPoint(box.left() + 60, box.center().y()));
  EXPECT_EQ(parentPresses, 1);  // went on to the window
  const QRect control = toggle->contentsRect().translated(toggle->mapTo(window.get(), QPoint(0, 0)));
  click(control.center());
  // The toggle starts off, so one tap reports true; a second entry would mean the click on the
  // surface had reached it too.
  EXPECT_EQ(changes, std::vector<bool>{true});
}

TEST_F(SettingsTileTest, WithOnTapATapAnywhereOnTheBoxCallsIt) {
  int taps = 0;
  make(393, 852, false, [&] { ++taps; });
  const QRect box = boxInWindow();
  // With a radius of 25 this point lies outside the rounded corner, about 32.5 from the arc's
  // centre, yet it counts because the tap area is the full rectangle.
  click(QPoint(box.left() + 2, box.top() + 2));
  click(box.center());
  click(QPoint(box.right() - 2, box.bottom() - 2));
  EXPECT_EQ(taps, 3);
  click(QPoint(box.center().x(), box.bottom() + 10));  // the shadow's room is not the tile
  EXPECT_EQ(taps, 3);
}

TEST_F(SettingsTileTest, TheGlassBlursAndDarkensWhatLiesBeneath) {
  // Stripes of black and white, two pixels each, beneath the tile.
  QImage stripes(600, 400, QImage::Format_ARGB32_Premultiplied);
  for (int x = 0; x < stripes.width(); ++x) {
    for (int y = 0; y < stripes.height(); ++y) {
      stripes.setPixel(x, y, (x / 2) % 2 ? 0xFFFFFFFF : 0xFF000000);
    }
  }
  const paint::ImageBackdropSource source(stripes);
  make(393, 852, false);
  tile->setBackdropSource(&source);
  const QImage shot = window->grab(boxInWindow()).toImage();
  // Inside, away from texts and edges: an even grey at half the mean of the stripes.
  const int y = shot.height() - 8;
  int lowest = 255, highest = 0;
  for (int x = 150; x < 250; ++x) {
    lowest = std::min(lowest, qGray(shot.pixel(x, y)));
    highest = std::max(highest, qGray(shot.pixel(x, y)));
  }
  EXPECT_LE(highest - lowest, 3);
  // Equal shares of black and white columns average 127.5, and the half-transparent black fill
  // brings that down to about 63.75.
  EXPECT_NEAR((lowest + highest) / 2.0, 0.5 * 127.5, 8);
  // The blur is the source's shared copy: a full repaint over the same pixels blurs nothing anew.
  EXPECT_EQ(source.blurRenders(), 1);
  (void)window->grab(boxInWindow());
  EXPECT_EQ(source.blurRenders(), 1);
}

TEST_F(SettingsTileTest, TitleAboveSubtitleCentredAsAPair) {
  ZelkFonts::registerFonts();
  make(393, 852, false);
  const QImage shot = window->grab(boxInWindow()).toImage();
  int firstRow = -1, lastRow = -1, whiteRows = 0, greyRows = 0;
  for (int y = 0; y < shot.height(); ++y) {
    bool white = false, grey = false;
    for (int x = 24; x < 200; ++x) {
      const int g = qGray(shot.pixel(x, y));
      // The title is white and the subtitle's grey is 0x6B = 107, so these two ranges tell them
      // apart from each other and from the black ground.
      white |= g > 200;
      grey |= g > 70 && g < 120;
    }
    if (white || grey) {
      lastRow = y;
      if (firstRow < 0) {
        firstRow = y;
      }
    }
    // Softened edges of the white glyphs can also fall in the grey range, so each colour is
    // counted in its own half only.
    whiteRows += white && y < shot.height() / 2;
    greyRows += grey && y > shot.height() / 2;
  }
  EXPECT_GT(whiteRows, 5);  // the title in the upper half
  EXPECT_GT(greyRows, 5);   // the subtitle in the lower half
  // The pair is centred: as much room above as below, within a few pixels of the glyphs' shapes.
  EXPECT_NEAR(firstRow, shot.height() - 1 - lastRow, 6);
}

TEST_F(SettingsTileTest, ReferencePictures) {
  struct Size {
    const char* name;
    int width, height;
  };
  for (const Size& s : {Size{"phone", 393, 852}, Size{"tablet", 834, 1194}, Size{"desktop", 1440, 900}}) {
    QWidget frame;
    frame.resize(s.width, s.height);
    auto* ground = static_cast<BackgroundContainer*>(ZelkGradients::backgroundContainer(nullptr, &frame));
    ground->setGeometry(frame.rect());
    auto* on =
        new SettingsTile(QStringLiteral("Adaptive connection"), QStringLiteral("Picks the protocol that gets through"),
                         new ZelkToggle(true, {}, nullptr, scheduler), {}, ground);
    auto* off = new SettingsTile(QStringLiteral("Kill switch"), QStringLiteral("Blocks traffic outside the tunnel"),
                                 new ZelkToggle(false, {}, nullptr, scheduler), {}, ground);
    auto* about = new SettingsTile(QStringLiteral("About"), QStringLiteral("Version 1.0.0"), nullptr, {}, ground);
    const double sf = on->scaleFactor();
    const int left = static_cast<int>((s.width - on->contentsRect().width()) / 2);
    const int top = static_cast<int>(67 * sf);
    const int step = static_cast<int>((83 + 15) * sf);
    on->placeBoxAt(QPoint(left, top));
    off->placeBoxAt(QPoint(left, top + step));
    about->placeBoxAt(QPoint(left, top + 2 * step));
    // grab renders the frame though it is never shown. At a factor of 1 the crop is 67 + 3 * 98 +
    // 40 = 401 high, which leaves 55 below the last box for its shadow.
    saveReference(frame.grab(QRect(0, 0, s.width, top + 3 * step + 40)).toImage(),
                  QStringLiteral("settings_tiles_%1").arg(s.name));
  }
}

}  // namespace
}  // namespace zelk::ui
