#include "app/screens/entry/pictures/onboarding_pictures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelk::screens::pictures {

namespace {

constexpr double kPi = std::numbers::pi;

double smooth(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

QColor grey(int level, double alpha) {
  QColor c(level, level, level);
  c.setAlphaF(std::clamp(alpha, 0.0, 1.0));
  return c;
}

// A wire globe of radius r about c, turned by `turn` (radians), lit from the upper left.
void paintGlobe(QPainter& p, QPointF c, double r, double turn, double light) {
  // The body: a dark sphere with a soft rim.
  QRadialGradient body(c + QPointF(-0.35 * r, -0.4 * r), 1.35 * r);
  body.setColorAt(0.0, grey(70 + static_cast<int>(60 * light), 1.0));
  body.setColorAt(0.45, grey(24, 1.0));
  body.setColorAt(1.0, grey(6, 1.0));
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  p.drawEllipse(c, r, r);

  p.save();
  QPainterPath clip;
  clip.addEllipse(c, r, r);
  p.setClipPath(clip);
  // Meridians: ellipses whose width follows the turn, brighter on the near side.
  constexpr int kMeridians = 12;
  for (int i = 0; i < kMeridians; ++i) {
    const double a = turn + i * kPi / kMeridians;
    const double w = std::cos(a) * r;
    const double near = std::sin(a) > 0 ? 1.0 : 0.35;
    p.setPen(QPen(grey(210, (0.10 + 0.22 * light) * near), std::max(1.0, r / 180)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, std::abs(w), r);
  }
  // Parallels.
  for (int j = -3; j <= 3; ++j) {
    const double y = c.y() + j * r / 4;
    const double half = std::sqrt(std::max(0.0, r * r - (y - c.y()) * (y - c.y())));
    p.setPen(QPen(grey(210, 0.08 + 0.18 * light), std::max(1.0, r / 200)));
    p.drawEllipse(QPointF(c.x(), y), half, half * 0.12);
  }
  // Points of light on the turning surface: cities coming on as the slide goes on.
  for (int k = 0; k < 40; ++k) {
    const double lon = turn * 1.0 + k * 2.399963;  // golden angle spreads them evenly
    const double lat = std::asin(std::fmod(k * 0.618034, 1.0) * 1.6 - 0.8);
    const double z = std::cos(lat) * std::sin(lon);
    if (z <= 0) {
      continue;
    }
    const QPointF at(c.x() + r * std::cos(lat) * std::cos(lon), c.y() - r * std::sin(lat));
    const double on = smooth(light * 1.6 - (k % 10) * 0.06);
    if (on <= 0) {
      continue;
    }
    const double size = r * (0.012 + 0.018 * z);
    QRadialGradient dot(at, size * 4);
    dot.setColorAt(0, grey(255, 0.85 * on * z));
    dot.setColorAt(1, grey(255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(at, size * 4, size * 4);
  }
  p.restore();

  // The lit crescent along the upper-left rim.
  QPainterPath rim;
  rim.addEllipse(c, r, r);
  QPainterPath inner;
  inner.addEllipse(c + QPointF(r * 0.06, r * 0.06), r * 0.985, r * 0.985);
  QLinearGradient rimLight(c + QPointF(-r, -r), c + QPointF(r, r));
  rimLight.setColorAt(0, grey(240, 0.55 + 0.4 * light));
  rimLight.setColorAt(0.5, grey(200, 0.05));
  rimLight.setColorAt(1, grey(200, 0));
  p.setBrush(rimLight);
  p.drawPath(rim.subtracted(inner));
}

// Orbit rings that widen with the slide.
void paintOrbits(QPainter& p, QPointF c, double r, double t) {
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < 3; ++i) {
    const double spread = 1.18 + 0.16 * i + 0.12 * smooth(t);
    const double tilt = -18 + 10 * i + 25 * t;
    p.save();
    p.translate(c);
    p.rotate(tilt);
    QLinearGradient fade(-r * spread, 0, r * spread, 0);
    fade.setColorAt(0, grey(230, 0));
    fade.setColorAt(0.5, grey(230, 0.16 + 0.2 * t));
    fade.setColorAt(1, grey(230, 0));
    p.setPen(QPen(QBrush(fade), std::max(1.0, r / 140)));
    p.drawEllipse(QPointF(0, 0), r * spread, r * spread * 0.26);
    // A satellite on each ring.
    const double a = t * 2 * kPi * (0.5 + 0.25 * i) + i * 2.1;
    const QPointF s(std::cos(a) * r * spread, std::sin(a) * r * spread * 0.26);
    QRadialGradient glow(s, r * 0.05);
    glow.setColorAt(0, grey(255, 0.9));
    glow.setColorAt(1, grey(255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(s, r * 0.05, r * 0.05);
    p.restore();
  }
}

// Alpha rises from 0 at the left, top and right edges to full `sides` of the width and `top`
// of the height in; `bottom` likewise from the bottom edge (0: the bottom stays as drawn).
void fadeEdges(QPainter& p, const QRect& rect, double sides, double top, double bottom) {
  p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  QLinearGradient across(rect.left(), 0, rect.right() + 1, 0);
  across.setColorAt(0, Qt::transparent);
  across.setColorAt(sides, Qt::black);
  across.setColorAt(1 - sides, Qt::black);
  across.setColorAt(1, Qt::transparent);
  p.fillRect(rect, across);
  QLinearGradient down(0, rect.top(), 0, rect.bottom() + 1);
  down.setColorAt(0, Qt::transparent);
  down.setColorAt(top, Qt::black);
  down.setColorAt(1 - bottom, Qt::black);
  down.setColorAt(1, bottom > 0 ? QColor(Qt::transparent) : QColor(Qt::black));
  p.fillRect(rect, down);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

}  // namespace

QImage renderOnboardingFrame(int n, QSize size) {
  const double t = std::clamp((n - 1) / 96.0, 0.0, 1.0);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = size.width();
  const double h = size.height();
  const QPointF c(w / 2, h * 0.52);
  const double r = w * (0.30 + 0.04 * smooth(t));

  // The halo behind the globe grows brighter as the slide goes on.
  QRadialGradient halo(c, r * (1.6 + 0.5 * t));
  halo.setColorAt(0, grey(200, 0.10 + 0.22 * t));
  halo.setColorAt(0.55, grey(140, 0.05 + 0.08 * t));
  halo.setColorAt(1, grey(60, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(halo);
  p.drawEllipse(c, r * 2.2, r * 2.2);

  paintOrbits(p, c, r, t);
  paintGlobe(p, c, r, -0.4 + t * kPi * 0.9, t);
  // The halo and the rings fade out before the picture's edges, so no edge shows on screen.
  fadeEdges(p, image.rect(), 0.1, 0.14, 0.0);
  return image;
}

QImage renderDesktopHero(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = size.width();
  const double h = size.height();
  // A planet rising over the bottom edge, seen from orbit.
  const QPointF c(w / 2, h * 1.05);
  const double r = w * 0.55;
  QRadialGradient halo(c, r * 1.25);
  halo.setColorAt(0.75, grey(200, 0.18));
  halo.setColorAt(0.82, grey(160, 0.08));
  halo.setColorAt(1, grey(80, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(halo);
  p.drawEllipse(c, r * 1.25, r * 1.25);
  paintGlobe(p, c, r, 0.9, 0.7);
  // Stars.
  for (int k = 0; k < 90; ++k) {
    const double x = std::fmod(k * 0.754877666 * w, w);
    const double y = std::fmod(k * 0.569840291 * h, h * 0.6);
    const double s = 0.6 + std::fmod(k * 0.37, 1.2);
    p.setBrush(grey(230, 0.25 + std::fmod(k * 0.13, 0.5)));
    p.drawEllipse(QPointF(x, y), s, s);
  }
  // Laid over the application's background: no edge of the picture may show there.
  fadeEdges(p, image.rect(), 0.12, 0.16, 0.12);
  return image;
}

QImage renderCreditBadge(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const double w = size.width();
  const double h = size.height();
  // A thin pill with a shield glyph and two short lines.
  const QRectF pill(w * 0.08, h * 0.3, w * 0.84, h * 0.4);
  p.setPen(QPen(grey(193, 0.35), h / 120.0));
  p.setBrush(grey(10, 0.5));
  p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
  const double g = pill.height() * 0.55;
  const QPointF gc(pill.left() + pill.height() * 0.55, pill.center().y());
  QPainterPath shield;
  shield.moveTo(gc + QPointF(0, -g / 2));
  shield.cubicTo(gc + QPointF(g * 0.3, -g * 0.42), gc + QPointF(g * 0.42, -g * 0.4), gc + QPointF(g * 0.42, -g * 0.3));
  shield.cubicTo(gc + QPointF(g * 0.42, g * 0.1), gc + QPointF(g * 0.2, g * 0.38), gc + QPointF(0, g / 2));
  shield.cubicTo(gc + QPointF(-g * 0.2, g * 0.38), gc + QPointF(-g * 0.42, g * 0.1), gc + QPointF(-g * 0.42, -g * 0.3));
  shield.cubicTo(gc + QPointF(-g * 0.42, -g * 0.4), gc + QPointF(-g * 0.3, -g * 0.42), gc + QPointF(0, -g / 2));
  p.setPen(QPen(grey(193, 0.8), h / 80.0));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shield);
  QFont top(QStringLiteral("Raleway"));
  top.setPixelSize(static_cast<int>(pill.height() * 0.2));
  top.setWeight(QFont::DemiBold);
  top.setLetterSpacing(QFont::AbsoluteSpacing, pill.height() * 0.03);
  QFont bottom = top;
  bottom.setPixelSize(static_cast<int>(pill.height() * 0.26));
  bottom.setWeight(QFont::Bold);
  const QRectF text(gc.x() + g * 0.8, pill.top(), pill.right() - gc.x() - g * 1.2, pill.height());
  // Whatever font serves, the lines fit the pill.
  for (QFont* font : {&top, &bottom}) {
    const QString line = font == &top ? QStringLiteral("END-TO-END") : QStringLiteral("PRIVATE BY DESIGN");
    while (font->pixelSize() > 6 && QFontMetricsF(*font).horizontalAdvance(line) > text.width()) {
      font->setPixelSize(font->pixelSize() - 1);
    }
  }
  p.setPen(grey(107, 1.0));
  p.setFont(top);
  p.drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("END-TO-END"));
  p.setPen(grey(193, 1.0));
  p.setFont(bottom);
  p.drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
             QStringLiteral("PRIVATE BY DESIGN"));
  return image;
}

}  // namespace zelk::screens::pictures
