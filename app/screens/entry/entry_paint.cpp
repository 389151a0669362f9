/*
 * Stateless drawing helpers that work on the caller's painter. The hero and the title are composed
 * on a transparent layer first, since their masks use composition modes that would also act on
 * whatever the target already holds; the finished layer is then drawn once. The spinner and the
 * desktop frame draw directly and restore the painter's state through a saver.
 */
#include "app/screens/entry/entry_paint.h"

#include "foundation/animation/curves.h"
#include "foundation/paint/painter_state.h"

#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace zelk::screens {

double EntryPaint::interval(double t, double begin, double end) {
  static const anim::Curve ease = anim::curves::easeOutCubic();
  // Both ends are settled before the division, so an interval with begin equal to end never
  // divides by zero. For 0.2 to 0.6, t = 0.4 hands 0.5 to the curve.
  if (t <= begin) {
    return 0;
  }
  if (t >= end) {
    return 1;
  }
  return ease.transform((t - begin) / (end - begin));
}

void EntryPaint::paintHero(QPainter& painter, const QImage& image, const QRectF& box, double opacity, double rise,
                           bool cover, bool desktopMasks) {
  if (image.isNull() || opacity <= 0 || box.isEmpty()) {
    return;
  }
  const qreal dpr = painter.device()->devicePixelRatioF();
  const QSize px = (box.size() * dpr).toSize();
  // A box that is not empty can still round to no pixels: 0.4 wide at pixel ratio 1 gives 0.
  if (px.isEmpty()) {
    return;
  }
  QImage layer(px, QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 200 x 100 image in a 100 x 100 box becomes 200 x 100 with cover, starting at x = -50 with
    // the overhang cut by the layer. With contain it becomes 100 x 50, starting at y = 25.
    const QSizeF fitted =
        image.deviceIndependentSize().scaled(box.size(), cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    p.drawImage(target, image);
    // From here on a fill only multiplies the alpha of what is drawn, so the masks' alpha counts
    // and their colours do not.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    const QRectF local(QPointF(0, 0), box.size());
    if (desktopMasks) {
      QLinearGradient first(0, 0, 0, box.height());
      first.setColorAt(0.5, Qt::white);
      first.setColorAt(1.0, Qt::transparent);
      p.fillRect(local, first);
      QLinearGradient second(0, 0, 0, box.height());
      second.setColorAt(kHeroMaskStart, QColor::fromRgba(kHeroMaskFrom));
      second.setColorAt(0.9563, Qt::transparent);
      // The second fill multiplies with the first. At three quarters of the height they let
      // through 0.5 and about 0.24, which leaves about 0.12.
      p.fillRect(local, second);
    } else {
      QLinearGradient mask(0, 0, 0, box.height());
      mask.setColorAt(kHeroMaskStart, QColor::fromRgba(kHeroMaskFrom));
      mask.setColorAt(kHeroMaskEnd, QColor::fromRgba(kHeroMaskTo));
      p.fillRect(local, mask);
    }
  }
  // Opacity and rise apply to the finished layer, so the mask moves along with the picture.
  paint::ScopedOpacity faded(painter, std::clamp(opacity, 0.0, 1.0));
  painter.drawImage(box.topLeft() + QPointF(0, rise), layer);
}

void EntryPaint::paintTitle(QPainter& painter, const std::vector<Word>& words, const ui::TextStyle& style,
                            const QRectF& box) {
  if (box.isEmpty()) {
    return;
  }
  const qreal dpr = painter.device()->devicePixelRatioF();
  // Room below for the words' rise, and to the right for a word longer than the column.
  const QRectF area = box.adjusted(0, 0, box.width() / 2, kRiseElement);
  QImage layer((area.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const Word& word : words) {
      if (word.opacity <= 0) {
        continue;
      }
      p.setOpacity(std::clamp(word.opacity, 0.0, 1.0));
      // The huge width keeps a word on one line. Its position is given in the target's coordinates
      // and shifted to the layer's origin.
      const ui::TextBlock block(word.text, style, 100000, Qt::AlignLeft, &layer);
      block.paint(p, word.topLeft - box.topLeft() + QPointF(0, word.rise));
    }
    // Otherwise the last drawn word's opacity would fade the gradient, and with it the whole
    // title.
    p.setOpacity(1);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // Alignment (-0.17, -1) to (0.17, 1) of the title's box.
    const double cx = box.width() / 2;
    // For a box 400 wide the line runs from x = 166 to x = 234, a slight slant. Below the box the
    // end colour simply continues.
    QLinearGradient gradient(QPointF(cx - 0.17 * cx, 0), QPointF(cx + 0.17 * cx, box.height()));
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, QColor::fromRgba(kTitleTo));
    // Fills the enlarged area, not just the box, so that risen or overlong words do not keep the
    // style's own colour.
    p.fillRect(QRectF(QPointF(0, 0), area.size()), gradient);
  }
  painter.drawImage(area.topLeft(), layer);
}

void EntryPaint::paintSpinner(QPainter& painter, const QRectF& box, QColor color, double stroke, double phase) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, stroke);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // Inset by half the stroke, so the line's outer edge stays within the box.
  const QRectF ring = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  // The arc breathes between a quarter and three quarters of the ring as it turns.
  const double span = 90 + 180 * (0.5 - 0.5 * std::cos(phase * 2 * 3.14159265358979));
  // Qt counts arcs in sixteenths of a degree, with negative values clockwise. The start makes two
  // whole turns per phase cycle, so it also meets itself at the wrap.
  const int start = static_cast<int>(-phase * 360 * 16 * 2);
  painter.drawArc(ring, start, static_cast<int>(-span * 16));
}

void EntryPaint::paintDesktopFrame(QPainter& painter, const QRectF& bounds, double sf) {
  // Done before the rounded clip is set, so the corners outside it are filled as well and the
  // bounds end up fully opaque.
  painter.fillRect(bounds, QColor::fromRgba(0xFF040404));
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(bounds, 20 * sf, 20 * sf);
  painter.setClipPath(clip);
  painter.fillRect(bounds, QColor::fromRgba(0xFF040404));
  // At 1440 x 900 the glow ends 630 from the centre; beyond that its last colour carries on into
  // the corners.
  const double radius = 0.7 * std::min(bounds.width(), bounds.height());
  QRadialGradient glow(bounds.center(), radius);
  auto at35 = [](QRgb rgb) {
    QColor c = QColor::fromRgb(rgb);
    c.setAlphaF(0.35);
    return c;
  };
  glow.setColorAt(0, at35(0xFF0B0B0B));
  glow.setColorAt(0.45, at35(0xFF131313));
  glow.setColorAt(1, at35(0xFF040404));
  painter.fillRect(bounds, glow);
}

}  // namespace zelk::screens
