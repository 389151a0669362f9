/*
 * Draws a white rounded pill with shadows and a centred label, and calls back on a tap. place()
 * sizes the widget to the pill plus the margin its shadows need, and pill() gives the rectangle
 * that painting and taps share. Nothing is kept between paints, so place() and setLabel() just ask
 * for a repaint.
 */
#include "app/screens/devices/white_pill_button.h"

#include "app/core/widgets/buttons/tap_handler.h"
#include "app/screens/devices/scan_button.h"
#include "foundation/paint/painter_state.h"

#include <QPainter>

namespace zelk::screens {

WhitePillButton::WhitePillButton(QString label, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _label(std::move(label)), _onTap(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  new ui::TapHandler(this, ui::TapHandler::area([this](QPointF at) { return pill().contains(at); }, true), [this] {
    if (_onTap) {
      _onTap();
    }
  });
}

void WhitePillButton::place(const QRectF& pill, double radius, ui::TextStyle style,
                            std::vector<paint::BoxShadow> shadows) {
  _size = pill.size();
  _radius = radius;
  _style = std::move(style);
  _shadows = std::move(shadows);
  // Set before the geometry, which is grown by it; pill() later starts at the same margin.
  _margin = shadowReach(_shadows);
  setGeometry(pill.adjusted(-_margin, -_margin, _margin, _margin).toAlignedRect());
  update();
}

QRectF WhitePillButton::pill() const { return QRectF(QPointF(_margin, _margin), _size); }

// Leaves the geometry alone: the pill's width comes from place(), however long the label is.
void WhitePillButton::setLabel(QString label) {
  _label = std::move(label);
  update();
}

void WhitePillButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint::ScopedHighQuality hq(p);
  const QRectF box = pill();
  paint::paintOuterShadows(p, box, _radius, _shadows);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(box, _radius, _radius);
  const ui::TextBlock text(_label, _style, box.width(), Qt::AlignHCenter, this);
  text.paint(p, QPointF(box.left(), box.center().y() - text.height() / 2));
}

}  // namespace zelk::screens
