#pragma once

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

}  // namespace zelk::screens
