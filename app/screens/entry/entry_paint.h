#pragma once

#include "app/core/widgets/painters/text_block.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <vector>

namespace zelk::screens {

// Pieces the entry screens draw alike.
struct EntryPaint {
  static constexpr QRgb kTitleTo = 0xFF999999;
  static constexpr QRgb kSubtitle = 0xFF6B6B6B;
  static constexpr QRgb kHeroMaskFrom = 0xFFD9D9D9;
  static constexpr QRgb kHeroMaskTo = 0x00737373;
  static constexpr double kHeroMaskStart = 0.0874;
  static constexpr double kHeroMaskEnd = 0.72;
  static constexpr double kRiseElement = 24;  // logical pixels, not scaled
  static constexpr double kRiseWord = 10;

  // The value of an entrance interval at controller value t: ease-out-cubic inside it.
  [[nodiscard]] static double interval(double t, double begin, double end);

  // `image` drawn into `box` (contain or cover), masked top to bottom by the hero gradient.
  static void paintHero(QPainter& painter, const QImage& image, const QRectF& box, double opacity, double rise,
                        bool cover = false, bool desktopMasks = false);

  // The white-to-grey title: each word drawn at its place with its own opacity and rise, then
  // the gradient laid over what was drawn (source-in) across `box`.
  struct Word {
    QString text;
    QPointF topLeft;
    double opacity = 1;
    double rise = 0;
  };
  static void paintTitle(QPainter& painter, const std::vector<Word>& words, const ui::TextStyle& style,
                         const QRectF& box);

  // A circular spinner in `box`: an arc turning with `phase` (0..1 per turn).
  static void paintSpinner(QPainter& painter, const QRectF& box, QColor color, double stroke, double phase);

  // The desktop screens' framed background: a dark card with a faint radial glow.
  static void paintDesktopFrame(QPainter& painter, const QRectF& bounds, double sf);
};

}  // namespace zelk::screens
