/*
 * Tests the widgets that swap, hide or picture other widgets, by counting paints and by reading
 * single pixels out of grabbed images. The fixture's animations run on a frame scheduler tied to a
 * virtual clock, so a test moves time by hand and can stop halfway through a fade. Some effects
 * arrive through the event loop, deferred deletions among them, so the tests that look for those
 * deliver posted events before they check.
 */
#include "foundation/view/cross_fade_switcher.h"
#include "foundation/view/offstage_stack.h"
#include "foundation/view/size_class_switch.h"
#include "foundation/view/snapshot.h"
#include "foundation/view/ticker_scope.h"

#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/process/free_memory.h"
#include "foundation/time/virtual_clock.h"
#include "foundation/view/view_test_support.h"

#include <QPainter>
#include <QPointer>
#include <gtest/gtest.h>

namespace zelk::view {
namespace {

using namespace std::chrono_literals;

// Paints one colour and counts its paints.
class Swatch : public QWidget {
 public:
  explicit Swatch(QColor color, QWidget* parent = nullptr) : QWidget(parent), color(color) {}
  QColor color;
  // Tests set this back to zero once the setup is done, so that only paints caused by the next
  // grab are counted.
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    // An opaque fill of the whole rectangle: one pixel is then enough to tell which swatch lies on
    // top.
    QPainter(this).fillRect(rect(), color);
  }
};

class SwitchersTest : public ::testing::Test {
 protected:
  time::VirtualClock clock;
  // Declared after the clock because it takes the clock's address: members are destroyed in
  // reverse order, so the clock outlives the scheduler.
  anim::FrameScheduler scheduler{&clock};
};

TEST_F(SwitchersTest, OffstageChildrenPaintNothingAndRunNoTicker) {
  OffstageStack stack;
  stack.resize(200, 100);
  std::vector<Swatch*> tabs;
  std::vector<std::unique_ptr<anim::AnimationController>> loops;
  for (QColor c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
    auto* tab = new Swatch(c);
    stack.addChild(tab);
    tabs.push_back(tab);
    auto loop = std::make_unique<anim::AnimationController>(1000ms, scheduler);
    // Asked for after addChild, so the lookup starts from a tab that already sits inside the
    // stack.
    loop->setTickerMode(anim::tickerModeFor(tab));
    loop->repeat();
    loops.push_back(std::move(loop));
  }
  // Index 1 is the green tab. Red and blue go offstage and their loops are muted, which leaves one
  // active ticker out of three.
  stack.setOnstage({1});
  stack.show();
  for (auto* tab : tabs) {
    tab->paints = 0;
  }
  (void)stack.grab();
  EXPECT_EQ(tabs[0]->paints, 0);
  EXPECT_GT(tabs[1]->paints, 0);
  EXPECT_EQ(tabs[2]->paints, 0);
  EXPECT_EQ(scheduler.activeTickers(), 1u);
  EXPECT_TRUE(loops[0]->isMuted());
  EXPECT_FALSE(loops[1]->isMuted());

  // Two on stage: the later one is drawn over the earlier.
  stack.setOnstage({1, 0});
  // The order of the list decides, not the order of adding: red has index 0 but is named last
  // here, so it covers green.
  EXPECT_EQ(stack.grab().toImage().pixelColor(100, 50), QColor(Qt::red));
  stack.setOnstage({0, 1});
  EXPECT_EQ(stack.grab().toImage().pixelColor(100, 50), QColor(Qt::green));
  // Tabs 0 and 1 are both on stage now, and only the blue tab's loop is still muted.
  EXPECT_EQ(scheduler.activeTickers(), 2u);
  for (auto& loop : loops) {
    loop->stop();
  }
}

TEST_F(SwitchersTest, ASnapshotShowsTheWidgetAsItWasDrawn) {
  Swatch source(Qt::yellow);
  source.resize(60, 40);
  auto* inner = new Swatch(Qt::blue, &source);
  // Covers pixels 10 to 29 both ways, so (5, 5) shows the yellow parent and (15, 15) the blue
  // child.
  inner->setGeometry(10, 10, 20, 20);
  Snapshot snapshot(Snapshot::capture(&source));
  snapshot.resize(60, 40);
  const auto draw = [&snapshot] {
    QImage image(snapshot.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it has to be cleared before the alpha checks can
    // mean anything.
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps Qt from filling in the window's background
    // first, which would hide the see-through parts.
    snapshot.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
  };
  const QImage image = draw();
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::yellow));
  EXPECT_EQ(image.pixelColor(15, 15), QColor(Qt::blue));
  // What the source leaves unpainted stays see-through.
  QWidget clear;
  clear.resize(30, 30);
  auto* dot = new Swatch(Qt::red, &clear);
  dot->setGeometry(0, 0, 10, 10);
  const QImage clearImage = Snapshot::capture(&clear).toImage();
  EXPECT_EQ(clearImage.pixelColor(5, 5), QColor(Qt::red));
  EXPECT_EQ(qAlpha(clearImage.pixel(20, 20)), 0);

  // Half opacity, full scale, shifted by 0.5 of the width: 60 * 0.5 = 30 px. Column 5 is left
  // empty, column 40 shows what was at column 10, and the alpha is about 255 * 0.5.
  snapshot.setFrame({0.5, 1.0, {0.5, 0.0}});
  const QImage shifted = draw();
  EXPECT_EQ(qAlpha(shifted.pixel(5, 5)), 0) << "moved right by half its width";
  EXPECT_NEAR(qAlpha(shifted.pixel(40, 5)), 128, 2);
}

TEST_F(SwitchersTest, TheCrossFadeKeepsOneLiveChildAndFadesAPictureOfTheOld) {
  CrossFadeSwitcher switcher({}, nullptr, scheduler);
  switcher.resize(200, 100);
  int builds = 0;
  // Goes null when the swatch is deleted, which is how the test sees that the old child has gone.
  QPointer<QWidget> tabs;
  switcher.setChild(QStringLiteral("tabs"), [&] {
    ++builds;
    return tabs = new Swatch(Qt::red);
  });
  // This builder must not run: the key is the one already shown, so the count stays at 1 and the
  // red swatch remains.
  switcher.setChild(QStringLiteral("tabs"), [&] {
    ++builds;
    return new Swatch(Qt::green);
  });
  EXPECT_EQ(builds, 1) << "the same key keeps its child";
  EXPECT_FALSE(switcher.isSwitching()) << "the first child is there at once";

  QPointer<QWidget> pageWidget;
  switcher.setChild(
      QStringLiteral("1"), [&] { return pageWidget = new Swatch(Qt::blue); }, Transition::rise());
  testing::flush();
  EXPECT_FALSE(tabs) << "the old child is gone; its picture plays out";
  EXPECT_TRUE(switcher.isSwitching());
  switcher.show();
  // A rise lasts 300 ms by default, so this is halfway in time. It shifts the page by at most 8 %
  // of 100 px, so row 10 lies inside the page all the while.
  clock.advance(150ms);
  const QImage middle = switcher.grab().toImage();
  const QColor mid = middle.pixelColor(100, 10);
  EXPECT_GT(mid.blue(), 0);
  EXPECT_GT(mid.red(), 0) << "both at once halfway";
  // Together 350 ms, past the end of the 300 ms transition.
  clock.advance(200ms);
  testing::flush();
  EXPECT_FALSE(switcher.isSwitching());
  EXPECT_EQ(switcher.grab().toImage().pixelColor(100, 10), QColor(Qt::blue));
  EXPECT_EQ(switcher.currentChild(), pageWidget.data());
  EXPECT_EQ(switcher.findChildren<Snapshot*>().size(), 0);
}

TEST_F(SwitchersTest, ATickerScopeSwitchesItsSubtreeAndNestsInTheScopesAbove) {
  TickerScope outer;
  // The scope owns its plain child widget and is itself owned by the outer scope, so both go with
  // it.
  auto* inner = new TickerScope(new QWidget(), &outer);
  anim::AnimationController loop(1000ms, scheduler);
  loop.setTickerMode(anim::tickerModeFor(inner->child()));
  loop.repeat();
  outer.setTickersEnabled(false);
  EXPECT_TRUE(loop.isMuted());
  // Turning the inner scope on does not override the outer one: a ticker runs only while both
  // scopes above it are enabled.
  inner->setTickersEnabled(true);
  EXPECT_TRUE(loop.isMuted());
  outer.setTickersEnabled(true);
  EXPECT_FALSE(loop.isMuted());
  loop.stop();
}

TEST_F(SwitchersTest, ASizeClassSwitchBuildsAnewOnlyWhenTheWindowCrossesAClass) {
  QWidget window;
  window.resize(500, 800);
  std::vector<int> builds;
  // Only the window is resized below, never the switch itself, so the steps also show that it
  // follows its parent's size.
  auto* sizeSwitch =
      new SizeClassSwitch([](QSizeF size) { return size.width() > 1370  ? 2
                                                   : size.width() > 600 ? 1
                                                                        : 0; },
                          [&](int c) {
                            builds.push_back(c);
                            return new QWidget();
                          },
                          &window);
  window.show();
  EXPECT_EQ(builds, std::vector<int>{0});
  // Each list holds all builds so far. Both limits are strict: 600 is still class 0 and 601 is
  // class 1, 1370 is still class 1 and 1371 is class 2. Going to 1440 stays within class 2 and
  // builds nothing, while going back to 1370 builds class 1 a second time.
  const struct {
    int width;
    std::vector<int> builds;
  } steps[] = {{599, {0}},        {600, {0}},        {601, {0, 1}},       {1370, {0, 1}},
               {1371, {0, 1, 2}}, {1440, {0, 1, 2}}, {1370, {0, 1, 2, 1}}};
  for (const auto& step : steps) {
    window.resize(step.width, 800);
    EXPECT_EQ(builds, step.builds) << step.width;
  }
  EXPECT_EQ(sizeSwitch->sizeClass(), 1);
}

// A switch on a hidden tab meets its first resize while Qt draws the tab area offscreen (a
// cross-fade's picture, a grab), with updates switched off for that moment: a child built then
// would keep them off and never paint. It is built once the tab comes on, and paints.
TEST_F(SwitchersTest, ASizeClassSwitchOnAHiddenTabDrawnOffscreenBuildsOnceShownAndPaints) {
  QWidget window;
  window.resize(500, 800);
  auto* stack = new OffstageStack(&window);
  stack->resize(window.size());
  // A plain widget at index 0 holds the stage, so the switch's tab at index 1 starts out hidden.
  stack->addChild(new QWidget());
  Swatch* built = nullptr;
  auto* tab = new QWidget();
  auto* sizeSwitch = new SizeClassSwitch([](QSizeF) { return 0; },
                                         [&](int) {
                                           built = new Swatch(Qt::red);
                                           return built;
                                         },
                                         tab);
  stack->addChild(tab);
  stack->setOnstage({0});
  window.show();
  // Gives the switch a real size while its tab is offstage; the child built later must take over
  // this size.
  sizeSwitch->resize(400, 600);
  (void)window.grab();
  EXPECT_EQ(built, nullptr) << "nothing built while hidden";

  stack->setOnstage({1});
  // Posted events are delivered first, so a build that was put off has happened by the time of the
  // check.
  testing::flush();
  ASSERT_NE(built, nullptr);
  EXPECT_TRUE(built->updatesEnabled());
  EXPECT_EQ(built->size(), QSize(400, 600));
  built->paints = 0;
  (void)window.grab();
  EXPECT_GT(built->paints, 0);
}

// The child it replaces is a whole set of pages: once things settle, their memory goes back
// to the system. The first build replaces nothing.
TEST_F(SwitchersTest, ASizeClassSwitchReleasesWhatItReplaced) {
  // Hides the fixture's clock of the same name. This one is installed as the global clock, because
  // FreeMemory is handed no clock here.
  time::VirtualClock clock;
  const time::ScopedGlobalClock global(clock);
  QWidget window;
  window.resize(500, 800);
  new SizeClassSwitch([](QSizeF size) { return size.width() > 600 ? 1 : 0; }, [](int) { return new QWidget(); },
                      &window);
  window.show();
  // The count is shared by the whole process, so the checks compare with this starting value
  // instead of zero.
  const int releases = process::FreeMemory::releases();
  clock.advance(process::FreeMemory::kSettle);
  EXPECT_EQ(process::FreeMemory::releases(), releases);

  // Crosses from class 0 at 500 px to class 1 at 800 px, the first build that replaces a child, so
  // one release follows after the settling time.
  window.resize(800, 800);
  clock.advance(process::FreeMemory::kSettle);
  EXPECT_EQ(process::FreeMemory::releases(), releases + 1);
}

}  // namespace
}  // namespace zelk::view
