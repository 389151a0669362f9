#pragma once

#include "app/core/widgets/painters/text_block.h"
#include "app/features/subscription_display/subscription_plan.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace zelk::screens {

// One element's entrance over a part of its page's entrance controller: eased out from 0
// before `begin` to 1 after `end`.
struct EntranceInterval {
  double begin = 0;
  double end = 1;

  [[nodiscard]] double at(double t) const;
  bool operator==(const EntranceInterval&) const = default;
};

// The price the offer pages show for a month: the first monthly plan's, else the last
// plan's, else nothing.
[[nodiscard]] QString displayedMonthlyPrice(const QList<plans::SubscriptionPlan>& plans);

// The first plan with that id, or null.
[[nodiscard]] const plans::SubscriptionPlan* findPlan(const QList<plans::SubscriptionPlan>& plans, const QString& id);

// An asset picture (SVG or raster) fitted inside `box` and centred; nothing when it is missing.
void drawAssetPicture(QPainter& painter, const QString& key, const QRectF& box);

// A raster asset decoded once per process; a null image when it is missing.
[[nodiscard]] QImage rasterAsset(const QString& key);

// Places a child widget for one frame of an entrance: moved down by `rise` logical pixels
// and faded to `opacity`. At full opacity the widget paints as it is, with no effect.
void placeWithEntrance(QWidget* widget, const QPoint& place, double opacity, double rise);

// A filled circle blurred by `sigma`, rendered once per size and colour and kept; drawn
// centred on `center` at `opacity`.
void drawBlurredDisc(QPainter& painter, const QPointF& center, double diameter, QRgb color, double sigma,
                     double opacity);

// A transparent premultiplied image of `size` logical pixels at `dpr`.
[[nodiscard]] QImage transparentImage(const QSizeF& size, qreal dpr);

// The baseline of a text in its line box: the glyphs centred in the box, as TextBlock draws.
[[nodiscard]] double baselineIn(const ui::TextStyle& style, const QPaintDevice* device);

// Where the gold offer cards' dark panel has its crown: two gold glows in the upper corners and
// the crown in a glass circle, in design units of the panel.
struct CrownCircleDesign {
  QRgb gold = 0;
  double cornerGlow = 0;   // the glows' diameter
  double cornerInset = 0;  // from the panel's top and sides to the glows' boxes
  double cornerSigma = 0;
  double cornerOpacity = 0;
  QPointF crown;  // the circle's top-left
  double circle = 0;
  double shadow = 0;  // the circle's drop shadow size
  double crownWidth = 0;
  double crownHeight = 0;
};

// Paints the corner glows and the crown circle on a panel `panelWidth` logical pixels wide,
// the painter's origin at its top-left, at `u` logical pixels per design unit.
void paintCrownCircle(QPainter& painter, double panelWidth, const CrownCircleDesign& design, double u);

}  // namespace zelk::screens
