#include "app/screens/entry/welcome_screen.h"

#include "app/screens/entry/desktop_starting_screen.h"

#include "app/screens/entry/entry_assets.h"
#include "app/screens/entry/entry_test_support.h"
#include "app/screens/entry/welcome_chevron_arrows.h"
#include "app/screens/entry/welcome_frames.h"
#include "app/screens/entry/welcome_slider.h"
#include "foundation/animation/app_lifecycle.h"
#include "foundation/paint/decoded_image_cache.h"
#include "foundation/time/virtual_clock.h"

#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace zelk::screens {
namespace {

using namespace std::chrono_literals;

class WelcomeScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::loadTranslations();
    auto& locator = di::ServiceLocator::instance();
    locator.reset();
    locator.registerSingleton<storage::PreferencesStore>(_preferences);
  }
  void TearDown() override {
    delete _screen;
    anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Resumed);
    di::ServiceLocator::instance().reset();
  }

  // Shows the screen at `size` and waits for its first picture.
  void open(QSize size, bool withCallback = true) {
    _screen = new WelcomeScreen(withCallback ? std::function<void()>([this] {
      ++_completions;
      _storedAtCompletion = _preferences->getBool(QStringLiteral("onboarding_complete")).value_or(false);
    })
                                             : std::function<void()>());
    (void)_host.navigator->push(_screen, view::Transition::none());
    _host.show(size);
    _clock.advance(1ms);
    ASSERT_TRUE(test::spinUntil([&] { return _screen->isLoaded(); }, 60000));
    _screen->entrance().setValue(1);
    // The chevrons' slide-in.
    _clock.advance(1s);
  }
  SlideToStart& slider() { return *_screen->slider(); }
  void dragTo(double fraction) { slider().dragUpdate(fraction * slider().maxDrag() - slider().drag()); }
  // Frame ticks until the sequence stops moving (at most `limit` ticks).
  void runFrames(int limit = 200) {
    for (int i = 0; i < limit && _screen->isFrameTimerActive(); ++i) {
      _clock.advance(WelcomeDesign::kFrameTick);
    }
  }
  // Until the worker has decoded the picture the sequence stands on.
  void waitForShownPicture() {
    ASSERT_TRUE(test::spinUntil([&] { return _screen->frames()->find(_screen->frame()).has_value(); }, 60000));
    _screen->repaint();
  }

  time::VirtualClock _clock;
  time::ScopedGlobalClock _global{_clock};
  std::shared_ptr<storage::MemoryPreferencesStore> _preferences = std::make_shared<storage::MemoryPreferencesStore>();
  test::Host _host;
  QPointer<WelcomeScreen> _screen;
  int _completions = 0;
  bool _storedAtCompletion = false;
};

TEST(WelcomeDesignTest, TargetFrameRoundsHalvesUp) {
  EXPECT_EQ(WelcomeDesign::targetFrame(0), 1);
  EXPECT_EQ(WelcomeDesign::targetFrame(0.5), 49);
  EXPECT_EQ(WelcomeDesign::targetFrame(1), 97);
  EXPECT_EQ(WelcomeDesign::targetFrame(0.5 / 96), 2);  // exactly half a step
  EXPECT_EQ(WelcomeDesign::targetFrame(-0.2), 1);
  EXPECT_EQ(WelcomeDesign::targetFrame(1.3), 97);
  EXPECT_EQ(WelcomeDesign::framePath(QStringLiteral("f"), 7), QStringLiteral("f/frame_07.webp"));
}

TEST_F(WelcomeScreenTest, HalfTravelSettlesOnFrame49AndTheTimerStops) {
  open(test::kPhone);
  EXPECT_EQ(_screen->folder(), QStringLiteral("assets/images/hf_mobile"));
  EXPECT_EQ(_screen->frame(), 1);
  // Nothing to step: no timer, no ticks.
  EXPECT_FALSE(_screen->isFrameTimerActive());
  _clock.advance(1s);
  EXPECT_EQ(_screen->frameTicks(), 0);

  dragTo(0.5);
  EXPECT_DOUBLE_EQ(_screen->progress(), 0.5);
  _clock.advance(WelcomeDesign::kFrameTick * 10);
  EXPECT_EQ(_screen->frame(), 11);  // one picture per tick, however fast the drag
  runFrames();
  EXPECT_EQ(_screen->frame(), 49);
  EXPECT_FALSE(_screen->isFrameTimerActive());
  const int ticks = _screen->frameTicks();
  _clock.advance(2s);
  EXPECT_EQ(_screen->frameTicks(), ticks);
  EXPECT_EQ(_screen->frame(), 49);
}

TEST_F(WelcomeScreenTest, ReleaseAt79PercentSpringsBackAndTheSequenceRunsBackToFrame1) {
  open(test::kPhone);
  dragTo(0.79);
  runFrames();
  EXPECT_EQ(_screen->frame(), WelcomeDesign::targetFrame(0.79));
  slider().dragEnd();
  EXPECT_FALSE(_screen->completionRequested());
  _clock.advance(150ms);
  EXPECT_GT(slider().drag(), 0);
  _clock.advance(200ms);
  EXPECT_EQ(slider().drag(), 0);
  EXPECT_EQ(_screen->progress(), 0);
  runFrames();
  EXPECT_EQ(_screen->frame(), 1);
  EXPECT_EQ(_completions, 0);
  EXPECT_FALSE(slider().thumb()->isLoading());
}

TEST_F(WelcomeScreenTest, ReleaseAt80PercentCompletesOnceAtFrame97WithThePreferenceStored) {
  open(test::kPhone);
  auto& cache = paint::DecodedImageCache::instance();
  dragTo(0.8);
  slider().dragEnd();
  EXPECT_TRUE(_screen->completionRequested());
  // At once: the loading thumb, and no more drags.
  EXPECT_TRUE(slider().thumb()->isLoading());
  slider().dragUpdate(-100);
  EXPECT_DOUBLE_EQ(slider().progress(), 1.0);
  EXPECT_EQ(_completions, 0);
  // A quick flick from the start takes about three seconds to play through.
  _clock.advance(WelcomeDesign::kFrameTick * 95);
  EXPECT_EQ(_completions, 0);
  _clock.advance(WelcomeDesign::kFrameTick);
  EXPECT_EQ(_screen->frame(), 97);
  EXPECT_EQ(_completions, 1);
  EXPECT_TRUE(_storedAtCompletion);
  // The sequence's pictures go with completion.
  EXPECT_EQ(_screen->frames(), nullptr);
  EXPECT_EQ(cache.count(), 0u);
  // A second release after completion was requested calls nothing.
  slider().dragEnd();
  _clock.advance(1s);
  EXPECT_EQ(_completions, 1);
  EXPECT_FALSE(_screen->isFrameTimerActive());
}

TEST_F(WelcomeScreenTest, ReleaseAtTheEndAfterTheSequenceReached97CompletesAtOnce) {
  open(test::kPhone);
  dragTo(1.0);
  runFrames();
  EXPECT_EQ(_screen->frame(), 97);
  slider().dragEnd();
  EXPECT_EQ(_completions, 1);
}

TEST_F(WelcomeScreenTest, TheLabelIsGoneAt40PercentAndTheChevronsAtTwoThirds) {
  open(test::kPhone);
  // Brightness of a strip: the label's right part (beyond the thumb at 40 %), or the chevrons.
  auto light = [this](int x0, int x1) {
    const QImage image = test::grab(&slider());
    long sum = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = x0; x < x1; ++x) {
        sum += qGray(image.pixel(x, y));
      }
    }
    return sum;
  };
  const int labelFrom = 155, labelTo = 200, chevronsFrom = 215, chevronsTo = 256;
  const long labelShown = light(labelFrom, labelTo);
  const long chevronsShown = light(chevronsFrom, chevronsTo);
  dragTo(0.4);
  const long labelGone = light(labelFrom, labelTo);
  EXPECT_GT(labelShown, labelGone + 500);
  dragTo(0.39);
  EXPECT_GT(light(labelFrom, labelTo), labelGone);
  dragTo(2.0 / 3.0);
  const long chevronsGone = light(chevronsFrom, chevronsTo);
  if (QFileInfo::exists(entryAssetPath(QStringLiteral("assets/icons/chevron_right.svg")))) {
    EXPECT_GT(chevronsShown, chevronsGone + 300);
  }
}

TEST_F(WelcomeScreenTest, TheFrameTimerStopsWhilePaused) {
  open(test::kPhone);
  dragTo(1.0);
  _clock.advance(WelcomeDesign::kFrameTick * 10);
  const int frame = _screen->frame();
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Paused);
  EXPECT_FALSE(_screen->isFrameTimerActive());
  _clock.advance(2s);
  EXPECT_EQ(_screen->frame(), frame);
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Resumed);
  _clock.advance(WelcomeDesign::kFrameTick);
  EXPECT_EQ(_screen->frame(), frame + 1);
}

TEST_F(WelcomeScreenTest, WithoutACallbackCompletionReplacesTheStackWithHome) {
  open(test::kPhone, false);
  dragTo(1.0);
  runFrames();
  slider().dragEnd();
  view::testing::flush();
  EXPECT_EQ(_host.topName(), QStringLiteral("home_page"));
  EXPECT_EQ(_host.navigator->depth(), 1);
  EXPECT_EQ(_preferences->getBool(QStringLiteral("onboarding_complete")), true);
}

// Wide windows take the phone pictures at width / 1440: at 1440 x 900 they stand 451.95 wide,
// centred, their bottom 320/852 of the height above the window's, and they show.
TEST_F(WelcomeScreenTest, DesktopWindowsShowThePhonePicturesAtTheirScale) {
  open(test::kDesktop);
  EXPECT_EQ(_screen->folder(), QStringLiteral("assets/images/hf_mobile"));
  const QRectF hero = _screen->heroRect();
  EXPECT_NEAR(hero.width(), 451.95, 0.01);
  EXPECT_NEAR(hero.height(), 451.95 * 520 / 452, 0.01);
  EXPECT_NEAR(hero.left(), (1440 - 451.95) / 2, 0.01);
  EXPECT_NEAR(hero.bottom(), 900 - 900 * 320.0 / 852, 0.01);
  dragTo(0.5);
  runFrames();
  view::testing::flush();
  const QImage shown = test::grab(_screen);
  // The same frame before the entrance: background and logo alone.
  _screen->entrance().setValue(0);
  view::testing::flush();
  const QImage bare = test::grab(_screen);
  _screen->entrance().setValue(1);
  // The box's upper part, below the logo and above the title.
  const QRect band = QRectF(hero.left(), 60, hero.width(), 400 - 60).toRect();
  int differing = 0;
  for (int y = band.top(); y <= band.bottom(); ++y) {
    for (int x = band.left(); x <= band.right(); ++x) {
      differing += std::abs(qGray(shown.pixel(x, y)) - qGray(bare.pixel(x, y))) > 8;
    }
  }
  const double share = double(differing) / (band.width() * band.height());
  EXPECT_GT(share, 0.05) << "the pictures are drawn in their box";
  // Nothing of them lies beyond it.
  const QRect beside = QRectF(hero.right() + 2, 60, 200, 340).toRect();
  int outside = 0;
  for (int y = beside.top(); y <= beside.bottom(); ++y) {
    for (int x = beside.left(); x <= beside.right(); ++x) {
      outside += std::abs(qGray(shown.pixel(x, y)) - qGray(bare.pixel(x, y))) > 8;
    }
  }
  EXPECT_EQ(outside, 0);
}

TEST_F(WelcomeScreenTest, ThumbDragWithTheMouse) {
  open(test::kPhone);
  auto* thumb = slider().thumb();
  const QPoint start = thumb->rect().center();
  QTest::mousePress(thumb, Qt::LeftButton, {}, start);
  for (int dx = 10; dx <= 300; dx += 10) {
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)),
                     thumb->mapToGlobal(QPointF(start + QPoint(dx, 0))), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(thumb, &move);
  }
  EXPECT_DOUBLE_EQ(slider().progress(), 1.0);
  QTest::mouseRelease(thumb, Qt::LeftButton, {}, start + QPoint(300, 0));
  EXPECT_TRUE(_screen->completionRequested());
}

// The slider comes with the first picture, before any other is decoded; the pictures follow the
// thumb from a window of a few around the one shown, in both directions, and the picture drawn
// is the frame's own once its decode has come.
TEST_F(WelcomeScreenTest, PicturesAreDecodedAsTheThumbNeedsThem) {
  open(test::kTablet);
  const WelcomeFrames& frames = *_screen->frames();
  EXPECT_TRUE(slider().isVisible());
  EXPECT_LE(frames.decodes(), 1 + WelcomeFrames::kAhead);
  std::size_t most = 0;
  qint64 mostBytes = 0;
  for (const double to : {1.0, 0.0, 0.5}) {
    dragTo(to);
    while (_screen->isFrameTimerActive()) {
      _clock.advance(WelcomeDesign::kFrameTick);
      waitForShownPicture();
      most = std::max<std::size_t>(most, frames.kept());
      mostBytes = std::max(mostBytes, frames.bytes());
    }
    EXPECT_EQ(_screen->frame(), WelcomeDesign::targetFrame(to));
  }
  EXPECT_LE(most, static_cast<std::size_t>(WelcomeFrames::kCapacity));
  // 97 + 96 + 48 steps, each picture decoded about once per pass.
  EXPECT_LT(frames.decodes(), 2 * (97 + 96 + 48));
  std::cout << "[figure] tablet sequence: at most " << most << " pictures, " << mostBytes / (1024.0 * 1024.0)
            << " MiB, " << frames.decodes() << " decodes\n";
  RecordProperty("decoded_tablet_mib", std::to_string(mostBytes / (1024.0 * 1024.0)));
  // What is drawn is frame 49's picture with its fade: bright above, gone at the bottom.
  const QImage shown = test::grab(_screen);
  const QRect hero = _screen->frameRect();
  EXPECT_NE(shown.pixelColor(hero.center()).rgb(), shown.pixelColor(hero.center().x(), hero.bottom() - 2).rgb());
}

// A folder without pictures still brings the track: the entrance does not wait for ever.
TEST_F(WelcomeScreenTest, MissingPicturesStillShowTheTrack) {
  WelcomeFrames frames([](int n) { return QStringLiteral("/nonexistent/frame_%1.webp").arg(n); }, 97, {});
  int reports = 0;
  bool nullReport = false;
  frames.onDecoded([&](int, const QImage& image) {
    ++reports;
    nullReport = image.isNull();
  });
  frames.want(1, 1);
  ASSERT_TRUE(test::spinUntil([&] { return reports > 0; }, 20000));
  EXPECT_TRUE(nullReport);
  EXPECT_EQ(frames.kept(), 0);
  // A picture that failed is not asked for again at every step.
  ASSERT_TRUE(test::spinUntil([&] { return !frames.busy(); }, 20000));
  const int decodes = frames.decodes();
  EXPECT_EQ(decodes, 1 + WelcomeFrames::kAhead / 2);
  frames.want(1, 1);
  (void)test::spinUntil([] { return false; }, 200);
  EXPECT_EQ(frames.decodes(), decodes);
}

// The frame step (the next picture found and drawn) on a shown window at tablet size.
TEST_F(WelcomeScreenTest, TabletFrameStepFigures) {
  open(test::kTablet);
  EXPECT_EQ(_screen->folder(), QStringLiteral("assets/images/hf_tablet"));
  _screen->repaint();
  dragTo(1.0);
  std::vector<double> steps;
  for (int i = 0; i < 96; ++i) {
    _clock.advance(WelcomeDesign::kFrameTick);
    waitForShownPicture();
    QElapsedTimer timer;
    timer.start();
    _screen->repaint(_screen->frameRect());
    steps.push_back(timer.nsecsElapsed() / 1e6);
  }
  EXPECT_EQ(_screen->frame(), 97);
  std::sort(steps.begin(), steps.end());
  const double median = steps[steps.size() / 2];
  const double p95 = steps[steps.size() * 95 / 100];
  std::cout << "[figure] tablet frame step: median " << median << " ms, p95 " << p95 << " ms, max " << steps.back()
            << " ms\n";
  RecordProperty("frame_step_median_ms", std::to_string(median));
  // Sanitizers and a shared, loaded machine slow everything: the figure is printed and recorded
  // (the release build's is the one to quote); the limit only catches a step gone badly wrong.
  EXPECT_LT(median, 200.0);
}

}  // namespace
}  // namespace zelk::screens

namespace zelk::screens {
namespace {

TEST_F(WelcomeScreenTest, ReferencePictures) {
  for (const auto& s : ui::testing::kPictureCases) {
    const ui::testing::ScopedLocale language{QString::fromLatin1(s.locale)};
    delete _screen;
    open(s.size);
    QImage first;
    for (const double at : {0.0, 0.5, 1.0}) {
      dragTo(at);
      runFrames();
      waitForShownPicture();
      view::testing::flush();
      const QImage image = test::grab(_screen);
      ui::testing::saveReference(image, QStringLiteral("welcome_frame%1_%2").arg(_screen->frame()).arg(s.name));
      if (at == 0.0) {
        first = image;
      } else {
        EXPECT_NE(image, first) << s.name << " at " << at;
      }
    }
    dragTo(0.0);
    runFrames();
  }
  delete _screen;
  test::Host host;
  auto* start = new DesktopStartingScreen([] {});
  (void)host.navigator->push(start, view::Transition::none());
  ASSERT_TRUE(test::spinUntil([&] { return start->heroReady(); }, 10000));
  // It shows no text: the sizes alone.
  for (const auto& s : ui::testing::kPictureCases) {
    if (QLatin1String(s.locale) != QLatin1String("en")) {
      continue;
    }
    host.show(s.size);
    ui::testing::saveReference(test::grab(start), QStringLiteral("desktop_starting_%1").arg(s.name));
  }
}

}  // namespace
}  // namespace zelk::screens
