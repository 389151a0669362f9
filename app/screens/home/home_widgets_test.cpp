#include "app/screens/home/home_widgets.h"

#include "app/core/theme/zelk_fonts.h"
#include "testing/support/moving_backdrop.h"
#include "foundation/i18n/translator.h"

#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

namespace zelk::screens {
namespace {

using namespace std::chrono_literals;

TEST(ConnectionTimer, CountsOnTheMonotonicClockFromTheConnectionStart) {
  ui::ZelkFonts::registerFonts();
  time::VirtualClock clock;
  clock.advance(1000h);
  const ui::ResponsiveScale phone(393, 852);
  struct Case {
    time::Duration lasted;
    const char* text;
  };
  for (const Case& c : {Case{100h, "100:00:00"}, Case{59min + 59s, "00:59:59"}, Case{0s, "00:00:00"}}) {
    ConnectionTimer timer(shared::MonotonicInstant::now(clock).before(c.lasted), phone, nullptr, clock);
    EXPECT_EQ(timer.text(), QString::fromLatin1(c.text));
  }
  ConnectionTimer timer(shared::MonotonicInstant::now(clock).before(59min + 58s), phone, nullptr, clock);
  const double width = timer.textWidth();
  clock.advance(1s);
  EXPECT_EQ(timer.text(), QStringLiteral("00:59:59"));
  clock.advance(1s);
  EXPECT_EQ(timer.text(), QStringLiteral("01:00:00"));
  EXPECT_DOUBLE_EQ(timer.textWidth(), width);  // tabular: the line does not change width
  // The wall clock set back changes nothing.
  clock.setNow(clock.now().addSecs(-3600 * 5));
  clock.advance(1s);
  EXPECT_EQ(timer.text(), QStringLiteral("01:00:01"));
  // The same start again keeps the count; a new one restarts it.
  timer.configure(timer.connectedSince(), phone);
  EXPECT_EQ(timer.text(), QStringLiteral("01:00:01"));
  timer.configure(shared::MonotonicInstant::now(clock), phone);
  EXPECT_EQ(timer.text(), QStringLiteral("00:00:00"));
  // Out of sight it does not tick.
  timer.show();
  timer.hide();
  EXPECT_FALSE(timer.isTicking());
  clock.advance(5s);
  timer.show();
  EXPECT_TRUE(timer.isTicking());
  EXPECT_EQ(timer.text(), QStringLiteral("00:00:05"));
}

TEST(HomePills, SelectorAndLatencyShowTheSelectedServer) {
  const ui::ResponsiveScale phone(393, 852);
  LocationSelector selector(phone, {});
  PingButton ping(phone);
  EXPECT_EQ(selector.label(), i18n::tr(QStringLiteral("v2.button.select_location")));
  EXPECT_EQ(ping.valueText(), QStringLiteral("..."));
  servers::Server s;
  s.id = QStringLiteral("a");
  s.country = QStringLiteral("DE");
  s.countryCode = QStringLiteral("DE");
  s.city = QStringLiteral("Frankfurt");
  s.latency = 87;
  selector.configure(phone, s);
  ping.configure(phone, s);
  EXPECT_EQ(selector.label(), s.localizedCountry() + QStringLiteral(", Frankfurt"));
  EXPECT_EQ(ping.valueText(), QStringLiteral("87"));
  EXPECT_EQ(selector.size(), QSize(178, 49));
  EXPECT_EQ(ping.size(), QSize(49, 49));
  const ui::ResponsiveScale desktop(1440, 900);
  selector.configure(desktop, s);
  ping.configure(desktop, s);
  EXPECT_EQ(selector.size(), QSize(275, 75));
  EXPECT_EQ(ping.size(), QSize(74, 75));
  IpRow row(QStringLiteral("203.0.113.7"), phone);
  EXPECT_EQ(row.text(), QStringLiteral("IP: 203.0.113.7"));
}

using ui::testing::MovingBackdrop;

template <class View>
class Exposed : public View {
 public:
  using View::paintContent;
  using View::paintText;
  using View::View;
};

int worstDifference(const QImage& a, const QImage& b, const QRect& area) {
  int worst = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb pa = a.pixel(x, y);
      const QRgb pb = b.pixel(x, y);
      worst = std::max(
          {worst, std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)), std::abs(qBlue(pa) - qBlue(pb))});
    }
  }
  return worst;
}

// The pills, the IP row and the timer over the moving background: frames where only the
// background moved copy their pictures, which look as the views drawn straight onto it
// (within the rounding of one blend); a change of their own draws them again.
TEST(HomeViews, FramesWhereOnlyTheBackgroundMovedCopyTheirPictures) {
  ui::ZelkFonts::registerFonts();
  time::VirtualClock clock;
  const ui::ResponsiveScale desktop(1440, 900);
  servers::Server s;
  s.id = QStringLiteral("a");
  s.country = QStringLiteral("DE");
  s.countryCode = QStringLiteral("DE");
  s.city = QStringLiteral("Frankfurt");
  s.latency = 87;
  MovingBackdrop host;
  host.resize(640, 360);
  auto* selector = new Exposed<LocationSelector>(
      desktop, [] {}, &host);
  selector->configure(desktop, s);
  selector->move(10, 10);
  auto* ping = new Exposed<PingButton>(desktop, &host);
  ping->configure(desktop, s);
  ping->move(300, 10);
  auto* row = new Exposed<IpRow>(QStringLiteral("203.0.113.7"), desktop, &host);
  row->move(10, 110);
  auto* timer = new ConnectionTimer(shared::MonotonicInstant::now(clock).before(3599s), desktop, &host, clock);
  timer->setGeometry(10, 150, 500, 100);
  host.show();
  (void)host.grab();
  // The selector and the latency pill keep pictures; the IP row is text alone.
  const std::vector<FadingView*> views{selector, ping};
  std::vector<int> renders;
  for (auto* v : views) {
    renders.push_back(v->pictureRenders());
    EXPECT_GE(renders.back(), 1) << v->objectName().toStdString();
  }
  EXPECT_EQ(row->pictureRenders(), 0);
  const int timerRenders = timer->pictureRenders();
  EXPECT_GE(timerRenders, 1);
  QImage frame;
  for (int shift = 1; shift <= 5; ++shift) {
    host.shift = shift * 3;
    frame = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  for (std::size_t i = 0; i < views.size(); ++i) {
    EXPECT_EQ(views[i]->pictureRenders(), renders[i]) << views[i]->objectName().toStdString();
  }
  EXPECT_EQ(timer->pictureRenders(), timerRenders);

  // Straight onto the background, as the views drew before they kept pictures.
  QImage direct(host.size(), QImage::Format_RGB32);
  {
    QPainter p(&direct);
    MovingBackdrop::paintAt(p, host.rect(), host.shift);
    const auto draw = [&p](QWidget* w, const std::function<void(QPainter&)>& content) {
      p.save();
      p.translate(w->pos());
      p.setRenderHint(QPainter::Antialiasing);
      content(p);
      p.restore();
    };
    draw(selector, [&](QPainter& q) { selector->paintContent(q); });
    draw(ping, [&](QPainter& q) {
      ping->paintContent(q);
      ping->paintText(q);
    });
    draw(row, [&](QPainter& q) { row->paintText(q); });
    draw(timer, [&](QPainter& q) {
      const double size = HomeWidgetsDesign::kTimerText * desktop.scaleFactor();
      const ui::TextStyle style{ui::ZelkFonts::kInter, size, 900, HomeWidgetsDesign::kTimerLineHeight,
                                QColor::fromRgba(HomeWidgetsDesign::kTimerColor)};
      const ui::TabularText line(timer->text(), style, HomeWidgetsDesign::kTimerSpacing * size, timer);
      line.paint(q, QPointF((timer->width() - line.width()) / 2, (timer->height() - line.height()) / 2));
    });
  }
  for (QWidget* w : {static_cast<QWidget*>(selector), static_cast<QWidget*>(ping), static_cast<QWidget*>(row),
                     static_cast<QWidget*>(timer)}) {
    EXPECT_LE(worstDifference(frame, direct, w->geometry()), 2) << w->objectName().toStdString();
  }

  // Their own changes: another server (the selector's picture again, the pill's the same
  // under new text), a fade, the next second.
  s.city = QStringLiteral("Berlin");
  s.latency = 12;
  selector->configure(desktop, s);
  ping->configure(desktop, s);
  row->setFade(0.5);
  const QString before = timer->text();
  clock.advance(1s);
  EXPECT_NE(timer->text(), before);
  const QImage changed = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(timer->pictureRenders(), timerRenders + 1);
  EXPECT_EQ(selector->pictureRenders(), renders[0] + 1);
  EXPECT_EQ(ping->pictureRenders(), renders[1]);
  for (QWidget* w : {static_cast<QWidget*>(ping), static_cast<QWidget*>(row), static_cast<QWidget*>(timer)}) {
    EXPECT_NE(changed.copy(w->geometry()), frame.copy(w->geometry())) << w->objectName().toStdString();
  }
}

// The timer's picture spans the window's width for a line of a few hundred pixels: a frame lays
// only the box its digits cover and leaves the window as laying the whole picture does, before
// and after the next second.
TEST(ConnectionTimer, FramesLayOnlyTheBoxItsDigitsCover) {
  ui::ZelkFonts::registerFonts();
  time::VirtualClock clock;
  const ui::ResponsiveScale desktop(1440, 900);
  MovingBackdrop host;
  host.resize(900, 160);
  auto* timer = new ConnectionTimer(shared::MonotonicInstant::now(clock).before(3599s), desktop, &host, clock);
  timer->setGeometry(0, 30, 900, 100);
  host.show();
  for (int second = 0; second < 2; ++second) {
    clock.advance(1s);
    const QImage frame = host.moveTo(7 + second * 5);
    const QImage& picture = timer->picture();
    ASSERT_FALSE(picture.isNull());
    const QRect inked = timer->inkedPixels();
    ASSERT_FALSE(inked.isEmpty());
    EXPECT_LT(inked.width(), picture.width() / 2);
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        if (!inked.contains(x, y)) {
          ASSERT_EQ(picture.pixel(x, y), 0u) << x << "," << y;
        }
      }
    }
    QImage whole(host.size(), QImage::Format_RGB32);
    {
      QPainter p(&whole);
      MovingBackdrop::paintAt(p, host.rect(), host.shift);
      p.drawImage(QPointF(timer->pos()), picture);
    }
    EXPECT_EQ(frame, whole) << "second " << second;
  }
}

// A second drawn anew fills only the characters that changed and lays the others' own pictures:
// the picture is the line filled whole, pixel for pixel, whichever digits changed.
TEST(ConnectionTimer, PictureOfKeptCharactersIsTheLineFilledWhole) {
  ui::ZelkFonts::registerFonts();
  time::VirtualClock clock;
  // Before the hour, and a line of a hundred hours.
  for (const auto& [width, height, lasted] :
       {std::tuple{1440, 900, 3595s}, std::tuple{393, 852, 3595s}, std::tuple{1440, 900, 359995s}}) {
    const ui::ResponsiveScale scale(width, height);
    MovingBackdrop host;
    host.resize(900, 160);
    auto* timer = new ConnectionTimer(shared::MonotonicInstant::now(clock).before(lasted), scale, &host, clock);
    timer->setGeometry(0, 30, 900, 100);
    host.show();
    // The last digit second by second, then the hour's five (or, a character longer, the line).
    QString shown;
    int fills = 0;
    for (const auto step : {0s, 1s, 1s, 1s, 1s, 1s}) {
      clock.advance(step);
      (void)host.grab();
      const QString now = timer->text();
      int changed = 0;
      for (qsizetype i = 0; i < now.size(); ++i) {
        changed += shown.size() != now.size() || shown.at(i) != now.at(i);
      }
      EXPECT_EQ(timer->characterFills() - fills, changed) << shown.toStdString() << " to " << now.toStdString();
      fills = timer->characterFills();
      shown = now;
      const QImage& picture = timer->picture();
      ASSERT_FALSE(picture.isNull());
      const double size = HomeWidgetsDesign::kTimerText * scale.scaleFactor();
      const ui::TextStyle style{ui::ZelkFonts::kInter, size, 900, HomeWidgetsDesign::kTimerLineHeight,
                                QColor::fromRgba(HomeWidgetsDesign::kTimerColor)};
      const ui::TabularText line(timer->text(), style, HomeWidgetsDesign::kTimerSpacing * size, timer);
      QImage whole(picture.size(), QImage::Format_ARGB32_Premultiplied);
      whole.fill(Qt::transparent);
      {
        QPainter p(&whole);
        p.setRenderHint(QPainter::Antialiasing);
        line.paint(p, QPointF((timer->width() - line.width()) / 2, (timer->height() - line.height()) / 2));
      }
      EXPECT_EQ(picture, whole) << width << "x" << height << " " << timer->text().toStdString();
    }
  }
}

}  // namespace
}  // namespace zelk::screens
