// The devices views on phones, tablets and desktops: slots and counts, logging a device out
// through the dialog, the current device left alone, one action per view, the radar's loops
// off-tab, the desktop card places, and the pictures.

#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/background/animated_background.h"
#include "app/core/widgets/reference_images.h"
#include "app/screens/desktop/desktop_devices_layout.h"
#include "app/screens/desktop/desktop_qr_scanner_layout.h"
#include "app/screens/devices/depth_shadow.h"
#include "app/screens/devices/device_card.h"
#include "app/screens/devices/devices_design.h"
#include "app/screens/devices/devices_mobile_layout.h"
#include "app/screens/devices/devices_screen.h"
#include "app/screens/devices/devices_test_support.h"
#include "app/screens/devices/orbit_dot.h"
#include "app/screens/devices/radar_animation.h"
#include "app/screens/devices/radar_view.h"
#include "app/screens/devices/scan_button.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/picture_cache.h"
#include "foundation/view/ticker_scope.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QPaintEvent>
#include <QScrollArea>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace zelk::screens {
namespace {

using testing::device;
using testing::DevicesViewTest;
using namespace std::chrono_literals;

QString countText(int connected, int max) {
  return i18n::tr(QStringLiteral("v2.devices.available_connections"),
                  {QString::number(connected), QString::number(max)});
}

QPointF boxCentre(const DeviceCard* card) { return card->box().center(); }

class DevicesMobileTest : public DevicesViewTest {
 public:
  DevicesMobileLayout* openPhone(QSize window = {393, 852}) {
    layout = new DevicesMobileLayout(bloc);
    open(layout, window);
    return layout;
  }
  void tapCard(int index) {
    click(layout->cards().at(static_cast<std::size_t>(index)), boxCentre(layout->cards()[index]));
  }

  QPointer<DevicesMobileLayout> layout;
};

TEST_F(DevicesMobileTest, SlotsAndCountsFollowTheHolder) {
  openPhone();
  // Before the load answers: no cards, 0 of 3.
  EXPECT_TRUE(layout->cards().empty());
  EXPECT_EQ(layout->subtitleText(), countText(0, 3));

  load({device("other"), device("this", true)});
  ASSERT_EQ(layout->cards().size(), 2u);
  EXPECT_EQ(layout->subtitleText(), countText(2, 2));
  EXPECT_EQ(layout->cards()[0]->slot()->id, QStringLiteral("other"));
  EXPECT_TRUE(layout->cards()[1]->slot()->isCurrent);

  bloc->add(devices::DisconnectDevice{QStringLiteral("other")});
  run(50ms);
  ASSERT_EQ(layout->cards().size(), 2u);
  EXPECT_TRUE(layout->cards()[0]->isEmptySlot()) << "the logged-out slot empties in place";
  EXPECT_FALSE(layout->cards()[1]->isEmptySlot());
  EXPECT_EQ(layout->subtitleText(), countText(1, 2));
}

TEST_F(DevicesMobileTest, CardsAreCentredAndSpacedInTheList) {
  openPhone({834, 1194});
  load({device("a"), device("b"), device("c", true)});
  const double sf = ui::ResponsiveScale(834, 1194).scaleFactor();
  const auto& d = DeviceCardDesign::phone();
  for (std::size_t i = 0; i < layout->cards().size(); ++i) {
    const auto* card = layout->cards()[i];
    const QRectF box = card->box().translated(card->pos());
    EXPECT_NEAR(box.center().x(), 834 / 2.0, 1.0);
    EXPECT_NEAR(box.top(), (8 + static_cast<double>(i) * (d.height + 15)) * sf, 1.0);
    EXPECT_NEAR(box.width(), d.width * sf, 1.0);
  }
  // The list starts below the header.
  auto* list = layout->findChild<QScrollArea*>(QStringLiteral("devices_list"));
  ASSERT_NE(list, nullptr);
  EXPECT_NEAR(list->y(), DevicesMobileDesign::kHeaderHeight * sf, 1.0);
}

struct Way {
  const char* name;
  std::function<void(DevicesMobileTest&)> choose;
  bool sent;
};

class DevicesLogoutWayTest : public DevicesMobileTest, public ::testing::WithParamInterface<Way> {};

TEST_P(DevicesLogoutWayTest, OnlyAConfirmationLogsTheDeviceOut) {
  openPhone();
  load({device("other"), device("this", true)});
  tapCard(0);
  run(100ms);
  EXPECT_EQ(dialog(), nullptr) << "the dialog waits for the bounce's first 150 ms";
  run(100ms);
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->deviceName(), QStringLiteral("Device OTHER"));
  run(300ms);
  GetParam().choose(*this);
  run(800ms);
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(repository->disconnected, GetParam().sent ? QStringList{QStringLiteral("other")} : QStringList{});
  EXPECT_EQ(layout->cards()[0]->isEmptySlot(), GetParam().sent);
  EXPECT_FALSE(layout->hasPendingAction()) << "the view is free again once the dialog answered";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DevicesLogoutWayTest,
    ::testing::Values(Way{"confirm",
                          [](DevicesMobileTest& t) {
                            t.click(t.dialog()->confirmButton(), t.dialog()->confirmButton()->rect().center());
                          },
                          true},
                      Way{"no",
                          [](DevicesMobileTest& t) {
                            t.click(t.dialog()->cancelButton(), t.dialog()->cancelButton()->rect().center());
                          },
                          false},
                      Way{"backdrop", [](DevicesMobileTest& t) { t.click(t.dialog(), QPointF(10, 10)); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevicesMobileTest, TheCurrentDeviceHasNoLogoutAndIgnoresTaps) {
  openPhone();
  load({device("this", true)});
  tapCard(0);
  EXPECT_EQ(layout->cards()[0]->pressScale(), 1.0) << "no bounce either";
  run(600ms);
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_FALSE(layout->hasPendingAction());

  // Its picture has no logout icon where another device's card has one.
  const auto& d = DeviceCardDesign::phone();
  const QRectF icon(d.iconLeft, d.iconTop, d.iconSize, d.iconSize);
  auto inkIn = [&](const devices::Device& dev) {
    QImage image(QSize(319, 64), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    DeviceCardPainter::paintContent(p, QSizeF(319, 64), d, 1.0, dev);
    p.end();
    int lit = 0;
    for (int y = static_cast<int>(icon.top()); y < icon.bottom(); ++y) {
      for (int x = static_cast<int>(icon.left()); x < icon.right(); ++x) {
        lit += qGray(image.pixel(x, y)) > 100;
      }
    }
    return lit;
  };
  EXPECT_EQ(inkIn(device("this", true)), 0);
  EXPECT_GT(inkIn(device("other")), 10);
}

TEST_F(DevicesMobileTest, ADoubleTapOnACardOpensOneDialog) {
  openPhone();
  load({device("other"), device("second"), device("this", true)});
  tapCard(0);
  tapCard(0);
  tapCard(1);
  run(400ms);
  EXPECT_EQ(navigator->depth(), 2) << "one dialog over the page";
  click(dialog(), QPointF(10, 10));
  run(800ms);
  EXPECT_EQ(navigator->depth(), 1);
  tapCard(1);
  run(400ms);
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->deviceName(), QStringLiteral("Device SECOND"));
}

TEST_F(DevicesMobileTest, TheScanButtonThePillAndAnEmptySlotOpenOneScannerPage) {
  openPhone();
  load({device("other"), device("this", true)});
  bloc->add(devices::DisconnectDevice{QStringLiteral("other")});
  run(50ms);
  auto* button = layout->findChild<QWidget*>(QStringLiteral("devices_scan_button"));
  auto* pill = layout->findChild<QWidget*>(QStringLiteral("devices_scan_pill"));
  ASSERT_TRUE(button && pill);
  click(button, button->rect().center());
  click(button, button->rect().center());
  click(pill, pill->rect().center());
  tapCard(0);
  run(600ms);
  EXPECT_EQ(scannerPages, 1);
  EXPECT_EQ(navigator->depth(), 2);

  // Closed: each way opens it again, once.
  navigator->pop(navigator->top());
  run(600ms);
  EXPECT_FALSE(layout->hasPendingAction());
  tapCard(0);
  tapCard(0);
  run(600ms);
  EXPECT_EQ(scannerPages, 2);
}

TEST_F(DevicesMobileTest, AFailedLogoutLeavesTheCard) {
  openPhone();
  load({device("other"), device("this", true)});
  repository->failDisconnect = true;
  bloc->add(devices::DisconnectDevice{QStringLiteral("other")});
  run(50ms);
  EXPECT_FALSE(layout->cards()[0]->isEmptySlot());
  EXPECT_EQ(layout->subtitleText(), countText(2, 2));
}

TEST_F(DevicesMobileTest, ClosingTheViewWhileTheDialogIsUpCrashesNothing) {
  openPhone();
  load({device("other"), device("this", true)});
  tapCard(0);
  run(500ms);
  ASSERT_NE(dialog(), nullptr);
  delete layout.data();
  run(50ms);
  if (auto* modal = dialog()) {
    click(modal->confirmButton(), modal->confirmButton()->rect().center());
  }
  run(800ms);
  // The holder was taken before the dialog opened: the user's yes still reaches it.
  EXPECT_EQ(repository->disconnected, QStringList{QStringLiteral("other")});
}

TEST_F(DevicesMobileTest, TheLoopsRunOnlyOnTheDevicesTab) {
  offerShell(1);
  openPhone();
  EXPECT_TRUE(layout->animation().isRunning());
  run(1000ms);
  tabIndex->setValue(0);
  EXPECT_FALSE(layout->animation().wedge1().isAnimating());
  EXPECT_FALSE(layout->animation().wedge2().isAnimating());
  EXPECT_FALSE(layout->animation().dots().isAnimating());
  const double stopped = layout->animation().wedge1().value();
  EXPECT_GT(stopped, 0.0);
  run(2000ms);
  EXPECT_EQ(layout->animation().wedge1().value(), stopped);
  const int paints = layout->radar()->paints();
  run(500ms);
  EXPECT_EQ(layout->radar()->paints(), paints) << "a stopped radar does not repaint";

  tabIndex->setValue(1);
  EXPECT_TRUE(layout->animation().isRunning());
  run(160ms);
  EXPECT_GT(layout->animation().wedge1().value(), stopped) << "resumes from where it stopped";
  EXPECT_LT(layout->animation().wedge1().value(), stopped + 0.05);
}

TEST_F(DevicesMobileTest, TheLoopsStopWhileTheApplicationIsPaused) {
  openPhone();
  ASSERT_TRUE(layout->animation().isRunning());
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Paused);
  EXPECT_FALSE(layout->animation().isRunning());
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Resumed);
  EXPECT_TRUE(layout->animation().isRunning());
}

TEST(RadarMotionTest, WedgeAnglesAndDotsFollowTheirFormulas) {
  using D = RadarMotionDesign;
  constexpr double pi = std::numbers::pi;
  struct Case {
    double p, wedge1;
  };
  for (const Case& c :
       {Case{0, 3 * pi / 2}, Case{0.25, 3 * pi / 2 + 2 * pi / 3}, Case{0.75, 3 * pi / 2 - 2 * pi / 3}}) {
    EXPECT_NEAR(D::wedge1Angle(c.p), c.wedge1, 1e-9) << c.p;
  }
  EXPECT_NEAR(D::wedge2Angle(0), 7 * pi / 6 + std::sin(1.3) * 5 * pi / 9, 1e-9);
  for (int dot = 0; dot < 3; ++dot) {
    double lo = 10, hi = -10;
    for (int i = 0; i <= 1000; ++i) {
      const double a = D::dotAngle(dot, i / 1000.0) - D::kDots[static_cast<std::size_t>(dot)].baseAngle;
      lo = std::min(lo, a);
      hi = std::max(hi, a);
    }
    EXPECT_LE(hi, 0.4 + 1e-9);
    EXPECT_GE(lo, -0.4 - 1e-9);
    EXPECT_GT(hi - lo, 0.3) << "the dot rocks, it does not sit still";
  }
}

// Rings about one centre, the wedges as long as the outer and the inner ring.
RadarGeometry concentricRadar(QSizeF box, QPointF centre, double outer, double middle, double inner) {
  RadarGeometry g;
  g.box = box;
  g.centre = centre;
  g.wedge1Radius = outer;
  g.wedge2Radius = inner;
  g.ringRadii = {outer, middle, inner};
  g.ringCentres = {centre, centre, centre};
  return g;
}

TEST(RadarViewTest, TheRadarFadesOutTowardsItsBottom) {
  const RadarGeometry g = concentricRadar(QSizeF(393, 368), QPointF(196.5, 187.75), 179.845, 133.22, 91.875);
  // Both wedges pointing up, so the top is lit and the bottom has only rings.
  const RadarPainter painter(g, 3 * std::numbers::pi / 2 - 0.48, 3 * std::numbers::pi / 2 - 0.5);
  QImage mask;
  const QImage image = RadarView::render(painter, g.box, 1.0, &mask);
  const auto alphaAt = [&](double x, double y) {
    return qAlpha(image.pixel(static_cast<int>(x), static_cast<int>(y)));
  };
  EXPECT_GT(alphaAt(196.5, 187.75 - 60), 30) << "the wedges near the top stand out";
  // The outer ring at the top, where the mask is nearly opaque, and at the bottom, where it is clear.
  int top = 0, bottom = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    top = std::max(top, alphaAt(196.5, 187.75 - 179.845 + dy));
    bottom = std::max(bottom, alphaAt(196.5, std::min(367.0, 187.75 + 179.845 + dy)));
  }
  EXPECT_GT(top, 100);
  EXPECT_EQ(bottom, 0);
  ui::testing::saveReference(ui::testing::overBlack(image), QStringLiteral("devices_radar_phone"));
}

// The largest difference in alpha or red between two pictures of one size, and where.
std::pair<int, QPoint> worstDifference(const QImage& a, const QImage& b) {
  int worst = 0;
  QPoint at;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      const int d = std::max(std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)));
      if (d > worst) {
        worst = d;
        at = QPoint(x, y);
      }
    }
  }
  return {worst, at};
}

// The widget works its wedges out per pixel and draws again only the bands a move swept; at
// every pair of angles what it shows is the radar drawn whole with paths, edges and tips
// included: wedges overlapping, apart, edges along an axis, a wedge across the start of the
// circle, and a jump of half a turn.
TEST(RadarViewTest, WhatTheWidgetKeepsIsTheRadarDrawnWholeAtEveryAngle) {
  RadarGeometry g = concentricRadar(QSizeF(726.26, 680.06), QPointF(363, 346.97), 332.355, 246.19, 169.785);
  g.ringStroke = 1.848;
  constexpr double pi = std::numbers::pi;
  const std::pair<double, double> angles[] = {
      {-2.2, 3.1},  {-2.19, 3.09},  {-2.15, 3.0},        {-pi / 2, -pi / 2},     {0, pi / 2},
      {-0.3, -0.2}, {pi - 0.2, pi}, {2 * pi - 0.4, 0.1}, {-pi / 2 + pi, pi / 2}, {1.234, -1.5}};
  RadarView radar;
  radar.resize(g.box.toSize() + QSize(1, 1));
  radar.setGeometryOfRadar(g);
  QImage mask;
  for (const auto& [a1, a2] : angles) {
    radar.setAngles(a1, a2);
    const QImage whole = RadarView::render(radar.painter(), g.box, 1.0, &mask);
    QImage kept(whole.size(), QImage::Format_ARGB32_Premultiplied);
    kept.fill(Qt::transparent);
    static_cast<QWidget&>(radar).render(&kept, QPoint(), QRegion(), QWidget::DrawChildren);
    const auto [worst, at] = worstDifference(whole, kept);
    // Qt's path fill misses the exact area by up to a fifth of a pixel on shallow edges, which is
    // 3 levels at the wedges' opacity; the widget's areas are exact.
    EXPECT_LE(worst, 3) << "angles " << a1 << ", " << a2 << " at " << at.x() << "," << at.y();
  }
}

// Below the line where the fade clears, the wedges change no pixel: a move of wedges pointing
// down asks for no paint there, so nothing beneath the radar (the cards, the title) is drawn again.
TEST(RadarViewTest, WedgesTurningBelowTheFadeAskForNoPaintThere) {
  struct Recorder : RadarView {
    QRegion painted;
    void paintEvent(QPaintEvent* event) override {
      painted += event->region();
      RadarView::paintEvent(event);
    }
  };
  RadarGeometry g = concentricRadar(QSizeF(726.26, 680.06), QPointF(363, 346.97), 332.355, 246.19, 169.785);
  g.ringStroke = 1.848;
  Recorder radar;
  radar.resize(g.box.toSize() + QSize(1, 1));
  radar.setGeometryOfRadar(g);
  constexpr double down = std::numbers::pi / 2;
  radar.setAngles(down - 0.6, down - 0.6);
  radar.show();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  radar.painted = QRegion();
  for (int step = 1; step <= 6; ++step) {
    radar.setAngles(down - 0.6 + step * 0.1, down - 0.6 + step * 0.1);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
  }
  const double clearY = (RadarMotionDesign::kMaskClearY + 1) / 2 * g.box.height();
  ASSERT_FALSE(radar.painted.isEmpty()) << "the wedges above the line are drawn again";
  EXPECT_LE(radar.painted.boundingRect().bottom(), std::ceil(clearY) + 1);
  EXPECT_LT(clearY, g.centre.y() + g.wedge1Radius - 100) << "the wedges reach well below the line";
}

// A step of the wedges asks to repaint a few rectangles that cover every band it changed, not
// the many thin bands themselves: each rectangle of a paint's region costs every widget beneath
// and above the radar (the background, the shadow, the dots, the button) a pass of its own and
// the window a copy to the screen. Steps at the wedges' own speeds, round the whole turn.
TEST(RadarViewTest, AStepAsksToRepaintAFewRectanglesCoveringWhatItChanged) {
  struct Recorder : RadarView {
    std::vector<QRegion> paints;
    void paintEvent(QPaintEvent* event) override {
      paints.push_back(event->region());
      RadarView::paintEvent(event);
    }
  };
  RadarGeometry g = concentricRadar(QSizeF(726.26, 680.06), QPointF(363, 346.97), 332.355, 246.19, 169.785);
  g.ringStroke = 1.848;
  Recorder radar;
  radar.resize(g.box.toSize() + QSize(1, 1));
  radar.setGeometryOfRadar(g);
  radar.show();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  const double clearY = (RadarMotionDesign::kMaskClearY + 1) / 2 * g.box.height();
  const QRect fadedIn(0, 0, static_cast<int>(std::ceil(g.box.width())), static_cast<int>(std::ceil(clearY)) + 1);
  constexpr int kSteps = 16 * RadarAnimation::kStepsPerSecond;
  int checked = 0;
  for (int step = 1; step <= kSteps; step += 7) {
    const RadarPainter before(g, RadarMotionDesign::wedge1Angle(double(step - 1) / kSteps),
                              RadarMotionDesign::wedge2Angle(std::fmod(double(step - 1) * 16 / 12 / kSteps, 1.0)));
    radar.setAngles(before.wedge1Angle(), before.wedge2Angle());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    radar.paints.clear();
    const RadarPainter after(g, RadarMotionDesign::wedge1Angle(double(step) / kSteps),
                             RadarMotionDesign::wedge2Angle(std::fmod(double(step) * 16 / 12 / kSteps, 1.0)));
    radar.setAngles(after.wedge1Angle(), after.wedge2Angle());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    const QRegion changed = after.changedRegion(before) & fadedIn;
    if (changed.isEmpty()) {
      continue;
    }
    ASSERT_EQ(radar.paints.size(), 1u) << "step " << step;
    const QRegion& asked = radar.paints.front();
    EXPECT_TRUE((changed - asked).isEmpty()) << "step " << step << ": every changed band is repainted";
    EXPECT_LE(asked.rectCount(), 12) << "step " << step << ": " << changed.rectCount() << " bands";
    qint64 bands = 0, pixels = 0;
    for (const QRect& r : changed) bands += static_cast<qint64>(r.width()) * r.height();
    for (const QRect& r : asked) pixels += static_cast<qint64>(r.width()) * r.height();
    EXPECT_LE(pixels, 2 * bands + asked.rectCount() * RadarView::kRectangleCost) << "step " << step;
    ++checked;
  }
  EXPECT_GT(checked, kSteps / 7 / 2) << "most steps change the part above the fade";
}

// The rectangles a step asks for are those of joining, first pair in order first and then again
// from the start, every pair that costs fewer pixels joined than apart: worked out with the
// search cut short, for the bands of steps round the whole turn and for scattered bands.
TEST(RadarViewTest, TheRepaintAreaIsThePlainGreedyJoining) {
  const auto plain = [](const QRegion& changed) {
    std::vector<QRect> merged(changed.begin(), changed.end());
    const auto area = [](const QRect& r) { return static_cast<qint64>(r.width()) * r.height(); };
    std::vector<qint64> covered;
    for (const QRect& r : merged) covered.push_back(area(r));
    for (bool joined = true; joined && merged.size() > 1;) {
      joined = false;
      for (std::size_t i = 0; i < merged.size() && !joined; ++i) {
        for (std::size_t j = i + 1; j < merged.size() && !joined; ++j) {
          if (area(merged[i] | merged[j]) <= 2 * (covered[i] + covered[j]) + RadarView::kRectangleCost) {
            merged[i] |= merged[j];
            covered[i] += covered[j];
            merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(j));
            covered.erase(covered.begin() + static_cast<std::ptrdiff_t>(j));
            joined = true;
          }
        }
      }
    }
    QRegion region;
    for (const QRect& r : merged) region += r;
    return region;
  };
  RadarGeometry g = concentricRadar(QSizeF(726.26, 680.06), QPointF(363, 346.97), 332.355, 246.19, 169.785);
  std::vector<QRegion> cases;
  constexpr int kSteps = 16 * RadarAnimation::kStepsPerSecond;
  for (int step = 1; step <= kSteps; step += 5) {
    const RadarPainter before(g, RadarMotionDesign::wedge1Angle(double(step - 1) / kSteps),
                              RadarMotionDesign::wedge2Angle(std::fmod(double(step - 1) * 16 / 12 / kSteps, 1.0)));
    const RadarPainter after(g, RadarMotionDesign::wedge1Angle(double(step) / kSteps),
                             RadarMotionDesign::wedge2Angle(std::fmod(double(step) * 16 / 12 / kSteps, 1.0)));
    cases.push_back(after.changedRegion(before));
  }
  std::mt19937 random(5);
  std::uniform_int_distribution<int> place(0, 700), side(1, 90);
  for (int n = 0; n < 40; ++n) {
    QRegion scattered;
    for (int k = 0; k < n; ++k) scattered += QRect(place(random), place(random), side(random), side(random));
    cases.push_back(scattered);
  }
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const QRegion asked = RadarView::repaintAreaOf(cases[c]);
    const QRegion want = plain(cases[c]);
    EXPECT_EQ(std::vector<QRect>(asked.begin(), asked.end()), std::vector<QRect>(want.begin(), want.end()))
        << "case " << c << " of " << cases[c].rectCount() << " bands";
  }
}

// --- Desktop

class DesktopDevicesTest : public DevicesViewTest {
 public:
  DesktopDevicesLayout* openDesktop(QSize window = {1440, 900}) {
    layout = new DesktopDevicesLayout(bloc);
    open(layout, window);
    // Beside the 80-wide sidebar.
    const double sidebar = ui::ResponsiveScale(window.width(), window.height()).sidebarWidth();
    layout->setGeometry(static_cast<int>(sidebar), 0, window.width() - static_cast<int>(sidebar), window.height());
    run(20ms);
    return layout;
  }
  void tapCard(int index) {
    click(layout->cards().at(static_cast<std::size_t>(index)), boxCentre(layout->cards()[index]));
  }
  [[nodiscard]] QPointF cardTopLeft(int index) const {
    const DeviceCard* card = layout->cards().at(static_cast<std::size_t>(index));
    return card->mapTo(layout.data(), card->box().topLeft().toPoint());
  }

  QPointer<DesktopDevicesLayout> layout;
};

TEST_F(DesktopDevicesTest, CardsSitAtTheirThreePlacesAndFollowTheHeight) {
  struct Case {
    QSize window;
    double cardsTop;
    double centreY;
  };
  load({device("a"), device("b"), device("c", true)});
  openDesktop();
  for (const Case& c : {Case{{1440, 900}, 660.92, 388.97}, Case{{1440, 1800}, 1321.84, 777.94}}) {
    SCOPED_TRACE(c.window.height());
    navigator->resize(c.window);
    page->resize(c.window);
    layout->setGeometry(80, 0, 1360, c.window.height());
    run(20ms);
    ASSERT_EQ(layout->cards().size(), 3u);
    const double lefts[] = {57, 477, 897};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(cardTopLeft(i).x(), lefts[i], 1.0);
      EXPECT_NEAR(cardTopLeft(i).y(), c.cardsTop, 1.0);
      EXPECT_NEAR(layout->cards()[static_cast<std::size_t>(i)]->box().width(), 405, 1.0);
    }
    const QRect radar = layout->radar()->geometry();
    EXPECT_NEAR(radar.x() + 363, 680, 1.0);
    EXPECT_NEAR(radar.y() + 346.97, c.centreY, 1.0);
    EXPECT_NEAR(layout->radar()->width(), 726.26, 1.0);
  }
}

TEST_F(DesktopDevicesTest, OneDeviceSitsLeftAndAFourthGoesOnARowBelow) {
  load({device("a")});
  openDesktop();
  ASSERT_EQ(layout->cards().size(), 1u);
  EXPECT_NEAR(cardTopLeft(0).x(), 57, 1.0);

  load({device("a"), device("b"), device("c"), device("d"), device("e", true)});
  ASSERT_EQ(layout->cards().size(), 5u);
  EXPECT_NEAR(layout->cardPosition(3).x(), 57, 0.01);
  EXPECT_NEAR(layout->cardPosition(4).x(), 477, 0.01);
  EXPECT_GT(layout->cardPosition(3).y(), layout->cardPosition(0).y() + 116);
  // The fourth card can be reached and logged out.
  auto* area = layout->findChild<QScrollArea*>(QStringLiteral("devices_cards"));
  ASSERT_NE(area, nullptr);
  area->ensureWidgetVisible(layout->cards()[3]);
  run(20ms);
  tapCard(3);
  run(500ms);
  ASSERT_NE(dialog(), nullptr);
  click(dialog()->confirmButton(), dialog()->confirmButton()->rect().center());
  run(800ms);
  EXPECT_EQ(repository->disconnected, QStringList{QStringLiteral("d")});
  EXPECT_TRUE(layout->cards()[3]->isEmptySlot());
}

TEST_F(DesktopDevicesTest, LoggingOutTheMiddleDeviceLeavesAnEmptySlotInItsPlace) {
  load({device("a"), device("b"), device("c", true)});
  openDesktop();
  tapCard(2);
  run(500ms);
  EXPECT_EQ(dialog(), nullptr) << "the current device ignores taps";
  tapCard(1);
  run(500ms);
  ASSERT_NE(dialog(), nullptr);
  click(dialog()->confirmButton(), dialog()->confirmButton()->rect().center());
  run(800ms);
  EXPECT_FALSE(layout->cards()[0]->isEmptySlot());
  EXPECT_TRUE(layout->cards()[1]->isEmptySlot());
  EXPECT_FALSE(layout->cards()[2]->isEmptySlot());
  EXPECT_NEAR(cardTopLeft(1).x(), 477, 1.0);
}

TEST_F(DesktopDevicesTest, ScanButtonAddPillAndEmptySlotOpenOneQrView) {
  offerShell(1);
  load({device("a"), device("b", true)});
  bloc->add(devices::DisconnectDevice{QStringLiteral("a")});
  openDesktop();
  auto* button = layout->findChild<QWidget*>(QStringLiteral("devices_scan_button"));
  auto* pill = layout->findChild<QWidget*>(QStringLiteral("devices_add_pill"));
  ASSERT_TRUE(button && pill);
  click(button, button->rect().center());
  click(pill, pill->rect().center());
  tapCard(0);
  run(500ms);
  EXPECT_EQ(desktopPushes, 1);
  EXPECT_NE(dynamic_cast<DesktopQrScannerLayout*>(pushedPage.get()), nullptr);

  // Each of them opens that view.
  for (QWidget* w : {static_cast<QWidget*>(pill), static_cast<QWidget*>(layout->cards()[0])}) {
    layout->hide();
    layout->show();
    run(20ms);
    if (auto* card = dynamic_cast<DeviceCard*>(w)) {
      click(card, card->box().center());
    } else {
      click(w, w->rect().center());
    }
    run(500ms);
  }
  EXPECT_EQ(desktopPushes, 3);
}

TEST_F(DesktopDevicesTest, OutsideTheShellTheScanButtonDoesNothing) {
  openDesktop();
  auto* button = layout->findChild<QWidget*>(QStringLiteral("devices_scan_button"));
  click(button, button->rect().center());
  run(300ms);
  EXPECT_EQ(desktopPushes, 0);
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_FALSE(layout->hasPendingAction());
}

TEST_F(DesktopDevicesTest, TheRadarStepsThirtyTimesASecondAndDrawsAgainOnlyWhatItsWedgesSwept) {
  openDesktop();
  run(500ms);
  RadarView* radar = layout->radar();
  (void)radar->takePaintedArea();
  const int before = radar->paints();
  run(1000ms);
  const int paints = radar->paints() - before;
  EXPECT_GE(paints, RadarAnimation::kStepsPerSecond - 4) << "the wedges keep moving";
  EXPECT_LE(paints, RadarAnimation::kStepsPerSecond + 1) << "not once per display frame";
  const QSizeF box = radar->geometryOfRadar().box;
  const qint64 drawn = radar->takePaintedArea();
  EXPECT_GT(drawn, 0);
  EXPECT_LT(drawn, static_cast<qint64>(box.width() * box.height()) * paints / 8)
      << "a step draws the bands its edges swept, not the whole radar";

  // What was kept and drawn again band by band is the radar drawn whole at the angles shown.
  QImage mask;
  const QImage whole = RadarView::render(radar->painter(), box, radar->devicePixelRatioF(), &mask);
  QImage kept(whole.size(), QImage::Format_ARGB32_Premultiplied);
  kept.setDevicePixelRatio(whole.devicePixelRatio());
  kept.fill(Qt::transparent);
  static_cast<QWidget*>(radar)->render(&kept, QPoint(), QRegion(), QWidget::DrawChildren);
  const auto [worst, at] = worstDifference(whole, kept);
  EXPECT_LE(worst, 2) << "at " << at.x() << "," << at.y();
}

// The background steps 15 times a second and the radar 30, each on the frame clock's grid: a
// frame in which both move is one paint, however far apart the two loops were started.
TEST_F(DesktopDevicesTest, TheBackgroundStepsInFramesTheRadarPaintsAnyway) {
  auto* background = new ui::AnimatedZelkBackground(ui::AnimatedBackgroundConfig::desktop());
  clock.advance(23ms);
  layout = new DesktopDevicesLayout(bloc, background);
  open(background, {1440, 900});
  layout->setGeometry(80, 0, 1360, 900);
  struct Frames : QObject {
    ui::AnimatedZelkBackground* background;
    std::vector<double> shown;
    explicit Frames(ui::AnimatedZelkBackground* b) : background(b) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) {
        shown.push_back(background->shownOrbitValue());
      }
      return false;
    }
  } frames(background);
  run(500ms);
  background->installEventFilter(&frames);
  const int radarBefore = layout->radar()->paints();
  run(1000ms);
  background->removeEventFilter(&frames);
  const int radarPaints = layout->radar()->paints() - radarBefore;
  const auto paints = static_cast<int>(frames.shown.size());
  int moves = 0;
  for (std::size_t i = 1; i < frames.shown.size(); ++i) {
    moves += frames.shown[i] != frames.shown[i - 1];
  }
  EXPECT_GE(moves, ui::AnimatedZelkBackground::kStepsPerSecond - 3) << "the background keeps moving";
  EXPECT_GE(radarPaints, RadarAnimation::kStepsPerSecond - 4) << "the radar keeps moving";
  EXPECT_LE(paints, RadarAnimation::kStepsPerSecond + 1) << "a background step is a frame of its own";
}

TEST_F(DesktopDevicesTest, AHiddenTabsMutedTickersStopTheRadar) {
  // The desktop shell keeps hidden tabs in a ticker scope that it mutes.
  auto* scope = new view::TickerScope();
  layout = new DesktopDevicesLayout(bloc);
  scope->setChild(layout);
  open(scope, {1440, 900});
  run(500ms);
  ASSERT_TRUE(layout->animation().isRunning());
  const int paints = layout->radar()->paints();
  EXPECT_GT(paints, 0);
  scope->setTickersEnabled(false);
  run(50ms);
  const double stopped = layout->animation().dots().value();
  const QPointF dot = layout->dots()[0]->centre();
  const int mutedPaints = layout->radar()->paints();
  run(2000ms);
  EXPECT_EQ(layout->animation().dots().value(), stopped);
  EXPECT_EQ(layout->dots()[0]->centre(), dot);
  EXPECT_EQ(layout->radar()->paints(), mutedPaints) << "a muted radar paints nothing";
  scope->setTickersEnabled(true);
  run(500ms);
  EXPECT_NE(layout->animation().dots().value(), stopped);
}

// Offstage (its tab hidden, the window in the tray) the view keeps none of its pictures: the
// radar's rings, fade and frame, the disc's shadow, the cards' panels and the scan button; shown
// again it draws the same pixels. The clock stands still between the two frames.
TEST_F(DesktopDevicesTest, HiddenItKeepsNoPicturesAndShownAgainDrawsTheSame) {
  load({device("laptop-2f9a"), device("phone-b71c"), device("this", true)});
  openDesktop();
  auto* radar = layout->findChild<RadarView*>(QStringLiteral("devices_radar"));
  auto* shadow = layout->findChild<DepthShadow*>(QStringLiteral("devices_depth_shadow"));
  ASSERT_TRUE(radar && shadow);
  const QImage before = layout->grab().toImage();
  EXPECT_TRUE(radar->holdsPictures());
  EXPECT_TRUE(shadow->holdsPicture());
  EXPECT_GT(paint::PictureCacheBase::allBytesFor(layout), 0);

  layout->hide();
  EXPECT_FALSE(radar->holdsPictures());
  EXPECT_FALSE(shadow->holdsPicture());
  EXPECT_EQ(paint::PictureCacheBase::allBytesFor(layout), 0);

  layout->show();
  EXPECT_EQ(layout->grab().toImage(), before);
  EXPECT_TRUE(radar->holdsPictures());
}

// The disc's shadow lies straight on the moving background, which writes the pixels beneath it
// already shaded when it writes into the window's pixels: the same pixels as the shadow laid
// over the background through QPainter, in place, with the view sliding in part off the window,
// and for a part of the window rendered at an offset. The clock stands still between the two.
TEST_F(DesktopDevicesTest, TheBackgroundWritesThePixelsBeneathTheDiscAsTheShadowShadesThem) {
  load({device("laptop-2f9a"), device("this", true)});
  auto* background = new ui::AnimatedZelkBackground(ui::AnimatedBackgroundConfig::desktop());
  auto* holder = new QWidget(background);
  layout = new DesktopDevicesLayout(bloc, holder);
  open(background, {1440, 900});
  holder->setGeometry(80, 0, 1360, 900);
  layout->setGeometry(0, 0, 1360, 900);
  run(300ms);
  auto* shadow = layout->findChild<DepthShadow*>(QStringLiteral("devices_depth_shadow"));
  ASSERT_NE(shadow, nullptr);
  struct Case {
    const char* name;
    QRect holder;  // the view's parent, which cuts it
    QPoint view;   // the view's place in it
    QPoint at;     // where the part lands in the image
    QRect part;    // of the window
  };
  const Case cases[] = {
      {"in place", {80, 0, 1360, 900}, {0, 0}, {0, 0}, {0, 0, 1440, 900}},
      {"sliding in", {0, 0, 1440, 900}, {1000, 0}, {0, 0}, {0, 0, 1440, 900}},
      {"cut by a narrower parent", {80, 30, 640, 900}, {0, -30}, {0, 0}, {0, 0, 1440, 900}},
      {"a part at an offset", {80, 0, 1360, 900}, {0, 0}, {13, 7}, {500, 150, 420, 333}},
  };
  for (const Case& c : cases) {
    holder->setGeometry(c.holder);
    layout->move(c.view);
    QImage folded(1460, 920, QImage::Format_ARGB32_Premultiplied);
    folded.fill(Qt::red);
    const qint64 before = shadow->shade().foldedArea();
    background->render(&folded, c.at, QRegion(c.part));
    const qint64 written = shadow->shade().foldedArea();
    EXPECT_GT(written, before) << c.name << ": the background shaded the pixels";
    // Into an image of straight alpha every widget is drawn through QPainter.
    QImage drawn(folded.size(), QImage::Format_ARGB32);
    drawn.fill(Qt::red);
    background->render(&drawn, c.at, QRegion(c.part));
    EXPECT_EQ(shadow->shade().foldedArea(), written) << c.name;
    const auto [worst, where] = worstDifference(folded, drawn.convertToFormat(folded.format()));
    EXPECT_EQ(worst, 0) << c.name << " at " << where.x() << "," << where.y();
  }
}

// The background lays the radar's kept frame over its pixels and the disc's shade in the same
// pass, leaving what the radar laying it through QPainter leaves, wherever the view sits and
// whatever part is drawn; and a step taken just before the paint is in the frame it lays.
TEST_F(DesktopDevicesTest, TheBackgroundLaysTheRadarWithItsPixelsAsTheRadarLaysIt) {
  load({device("laptop-2f9a"), device("this", true)});
  auto* background = new ui::AnimatedZelkBackground(ui::AnimatedBackgroundConfig::desktop());
  auto* holder = new QWidget(background);
  layout = new DesktopDevicesLayout(bloc, holder);
  open(background, {1440, 900});
  holder->setGeometry(80, 0, 1360, 900);
  layout->setGeometry(0, 0, 1360, 900);
  run(300ms);
  RadarView* radar = layout->radar();
  struct Case {
    const char* name;
    QRect holder;  // the view's parent, which cuts it
    QPoint view;   // the view's place in it
    QPoint at;     // where the part lands in the image
    QRect part;    // of the window
    double turn;   // how far the wedges step just before
  };
  const Case cases[] = {
      {"in place", {80, 0, 1360, 900}, {0, 0}, {0, 0}, {0, 0, 1440, 900}, 0},
      {"a step before the paint", {80, 0, 1360, 900}, {0, 0}, {0, 0}, {0, 0, 1440, 900}, 0.02},
      {"sliding in", {0, 0, 1440, 900}, {1000, 0}, {0, 0}, {0, 0, 1440, 900}, 0.3},
      {"cut by a narrower parent", {80, 30, 640, 900}, {0, -30}, {0, 0}, {0, 0, 1440, 900}, 0.01},
      {"a part at an offset", {80, 0, 1360, 900}, {0, 0}, {13, 7}, {500, 150, 420, 333}, 1.1},
  };
  for (const Case& c : cases) {
    holder->setGeometry(c.holder);
    layout->move(c.view);
    radar->setAngles(radar->painter().wedge1Angle() + c.turn, radar->painter().wedge2Angle() - c.turn);
    QImage folded(1460, 920, QImage::Format_ARGB32_Premultiplied);
    folded.fill(Qt::red);
    const qint64 before = radar->laid().foldedArea();
    background->render(&folded, c.at, QRegion(c.part));
    const qint64 written = radar->laid().foldedArea();
    EXPECT_GT(written, before) << c.name << ": the background laid the radar";
    // Into an image of straight alpha every widget is drawn through QPainter.
    QImage drawn(folded.size(), QImage::Format_ARGB32);
    drawn.fill(Qt::red);
    background->render(&drawn, c.at, QRegion(c.part));
    EXPECT_EQ(radar->laid().foldedArea(), written) << c.name;
    const auto [worst, where] = worstDifference(folded, drawn.convertToFormat(folded.format()));
    EXPECT_EQ(worst, 0) << c.name << " at " << where.x() << "," << where.y();
  }
}

// While the disc's shade is to be made again (its size changed), its widget lays it in the very
// paint: the radar over it is then laid by the radar, after it, and not beneath it by the background.
TEST_F(DesktopDevicesTest, TheRadarIsNotLaidBeneathAShadeStillToBeMade) {
  load({device("this", true)});
  auto* background = new ui::AnimatedZelkBackground(ui::AnimatedBackgroundConfig::desktop());
  layout = new DesktopDevicesLayout(bloc, background);
  open(background, {1440, 900});
  layout->setGeometry(80, 0, 1360, 900);
  run(300ms);
  auto* shadow = layout->findChild<DepthShadow*>(QStringLiteral("devices_depth_shadow"));
  ASSERT_NE(shadow, nullptr);
  const QPointF centre = QRectF(shadow->geometry()).center();
  shadow->place(centre, 400, 150);
  QImage laid(1440, 900, QImage::Format_ARGB32_Premultiplied);
  const qint64 before = layout->radar()->laid().foldedArea();
  background->render(&laid);
  EXPECT_EQ(layout->radar()->laid().foldedArea(), before);
  QImage drawn(1440, 900, QImage::Format_ARGB32);
  background->render(&drawn);
  const auto [worst, where] = worstDifference(laid, drawn.convertToFormat(laid.format()));
  EXPECT_EQ(worst, 0) << "at " << where.x() << "," << where.y();
}

// While the view fades in or out (an effect between it and the background), it is drawn into
// the effect's picture, which is laid at its opacity: neither the disc's shade nor the radar is
// laid by the background beneath, and the window is what QPainter draws.
TEST_F(DesktopDevicesTest, NothingIsLaidBeneathAViewDrawnThroughAnEffect) {
  load({device("laptop-2f9a"), device("this", true)});
  auto* background = new ui::AnimatedZelkBackground(ui::AnimatedBackgroundConfig::desktop());
  auto* holder = new QWidget(background);
  layout = new DesktopDevicesLayout(bloc, holder);
  open(background, {1440, 900});
  holder->setGeometry(80, 0, 1360, 900);
  layout->setGeometry(0, 0, 1360, 900);
  run(300ms);
  auto* shadow = layout->findChild<DepthShadow*>(QStringLiteral("devices_depth_shadow"));
  ASSERT_NE(shadow, nullptr);
  auto* fade = new QGraphicsOpacityEffect(holder);
  fade->setOpacity(0.5);
  holder->setGraphicsEffect(fade);
  QImage laid(1440, 900, QImage::Format_ARGB32_Premultiplied);
  const qint64 shaded = shadow->shade().foldedArea();
  const qint64 radarLaid = layout->radar()->laid().foldedArea();
  background->render(&laid);
  EXPECT_EQ(shadow->shade().foldedArea(), shaded);
  EXPECT_EQ(layout->radar()->laid().foldedArea(), radarLaid);
  QImage drawn(1440, 900, QImage::Format_ARGB32);
  background->render(&drawn);
  const auto [worst, where] = worstDifference(laid, drawn.convertToFormat(laid.format()));
  EXPECT_LE(worst, 2) << "at " << where.x() << "," << where.y();
}

// --- Pictures

class DevicesPicturesTest : public DevicesViewTest, public ::testing::WithParamInterface<ui::testing::PictureCase> {
 protected:
  struct Shown {
    ui::AnimatedZelkBackground* background;
    DevicesScreen* screen;
  };
  // The screen over the moving background in a window of the case's size, beside the sidebar
  // on desktops, shown for a while.
  Shown showOverTheBackground() {
    const QSize window = GetParam().size;
    const ui::ResponsiveScale scale(window.width(), window.height());
    auto* background = new ui::AnimatedZelkBackground(ui::AnimatedBackgroundConfig::forFormFactor(scale.formFactor()));
    auto* screen = new DevicesScreen(background);
    open(background, window);
    const int left = scale.isDesktop() ? static_cast<int>(scale.sidebarWidth()) : 0;
    screen->setGeometry(left, 0, window.width() - left, window.height());
    run(100ms);
    return {background, screen};
  }
};

TEST_P(DevicesPicturesTest, ThreeSlotsOverTheBackground) {
  const struct {
    const char* name;
    QSize window;
  } shot{GetParam().name, GetParam().size};
  const ui::testing::ScopedLocale language{QString::fromLatin1(GetParam().locale)};
  load({device("laptop-2f9a"), device("phone-b71c"), device("this", true)});
  bloc->add(devices::DisconnectDevice{QStringLiteral("phone-b71c")});
  run(50ms);
  const ui::ResponsiveScale scale(shot.window.width(), shot.window.height());
  auto* screen = showOverTheBackground().screen;
  ASSERT_NE(screen->content(), nullptr);
  EXPECT_EQ(dynamic_cast<DesktopDevicesLayout*>(screen->content()) != nullptr, scale.isDesktop());
  const QImage image = navigator->grab().toImage();
  ui::testing::saveReference(image, QStringLiteral("devices_%1_%2x%3")
                                        .arg(QLatin1String(shot.name))
                                        .arg(shot.window.width())
                                        .arg(shot.window.height()));
  // The scan button is a white disc; the empty slot reads "add device".
  auto* button = screen->findChild<ScanButton*>(QStringLiteral("devices_scan_button"));
  ASSERT_NE(button, nullptr);
  const QRectF disc = button->disc().translated(button->mapTo(navigator, QPoint(0, 0)));
  EXPECT_GT(image.pixelColor(QPointF(disc.center().x(), disc.top() + 3).toPoint()).lightness(), 230);
  EXPECT_TRUE(screen->findChild<DeviceCard*>(QStringLiteral("device_card_empty")));
}

// At every size, the window drawn with the background laying the radar in its own pass is the
// window drawn through QPainter, pixel for pixel.
TEST_P(DevicesPicturesTest, TheBackgroundLaysTheRadarAsQPainterDrawsIt) {
  const ui::testing::ScopedLocale language{QString::fromLatin1(GetParam().locale)};
  load({device("laptop-2f9a"), device("phone-b71c"), device("this", true)});
  run(50ms);
  const QSize window = GetParam().size;
  const auto [background, screen] = showOverTheBackground();
  auto* radar = screen->findChild<RadarView*>(QStringLiteral("devices_radar"));
  ASSERT_NE(radar, nullptr);
  QImage laid(window, QImage::Format_ARGB32_Premultiplied);
  const qint64 before = radar->laid().foldedArea();
  background->render(&laid);
  EXPECT_GT(radar->laid().foldedArea(), before) << "the background laid the radar";
  QImage drawn(window, QImage::Format_ARGB32);
  background->render(&drawn);
  const auto [worst, where] = worstDifference(laid, drawn.convertToFormat(laid.format()));
  EXPECT_EQ(worst, 0) << "at " << where.x() << "," << where.y();
  ui::testing::saveReference(laid, QStringLiteral("devices_laid_%1_%2x%3")
                                       .arg(QLatin1String(GetParam().name))
                                       .arg(window.width())
                                       .arg(window.height()));
}

// The frost of the cards and the dots is cut and laid from the background's own blurred picture
// where it is: frames written straight copy none of its pixels, and lay what QPainter draws from
// a copy.
TEST_P(DevicesPicturesTest, TheFrostIsLaidFromTheBackgroundsBlurredPicture) {
  const ui::testing::ScopedLocale language{QString::fromLatin1(GetParam().locale)};
  load({device("laptop-2f9a"), device("phone-b71c"), device("this", true)});
  run(50ms);
  const QSize window = GetParam().size;
  const auto [background, screen] = showOverTheBackground();
  // The views' classes have no meta-object of their own: told apart by their types.
  std::vector<const DeviceCard*> cards;
  std::vector<const OrbitDot*> dots;
  for (const QWidget* w : screen->findChildren<QWidget*>()) {
    if (const auto* card = dynamic_cast<const DeviceCard*>(w)) {
      cards.push_back(card);
    } else if (const auto* dot = dynamic_cast<const OrbitDot*>(w)) {
      dots.push_back(dot);
    }
  }
  ASSERT_EQ(cards.size(), 3u);
  ASSERT_EQ(dots.size(), 3u);
  const auto frostBytes = [&] {
    qint64 bytes = 0;
    for (const auto* card : cards) {
      bytes += card->frostBytes();
    }
    for (const auto* dot : dots) {
      bytes += dot->frostBytes();
    }
    return bytes;
  };
  QImage laid(window, QImage::Format_ARGB32_Premultiplied);
  background->render(&laid);
  EXPECT_EQ(frostBytes(), 0) << "shown and rendered straight, no frost is copied";
  QImage drawn(window, QImage::Format_ARGB32);
  background->render(&drawn);
  EXPECT_GT(frostBytes(), 0) << "through QPainter the frost is drawn from a copy";
  const auto [worst, where] = worstDifference(laid, drawn.convertToFormat(laid.format()));
  EXPECT_EQ(worst, 0) << "at " << where.x() << "," << where.y();
}

INSTANTIATE_TEST_SUITE_P(Sizes, DevicesPicturesTest, ::testing::ValuesIn(ui::testing::kPictureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelk::screens
