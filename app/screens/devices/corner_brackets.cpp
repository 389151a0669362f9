/*
 * Draws one corner picture at the four corners of the widget by mirroring it. place() sets the
 * geometry and the bracket's side; each paint then asks the asset cache for the picture in device
 * pixels, so a new pixel ratio is picked up by itself.
 */
#include "app/screens/devices/corner_brackets.h"

#include "foundation/assets/svg_asset_cache.h"
#include "foundation/paint/painter_state.h"

#include <QPainter>

#include <cmath>

namespace zelk::screens {

CornerBrackets::CornerBrackets(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName(QStringLiteral("scanner_corners"));
}

void CornerBrackets::place(const QRectF& frame, double side) {
  _side = side;
  setGeometry(frame.toAlignedRect());
  // A change of side alone leaves the geometry as it was, which repaints nothing.
  update();
}

void CornerBrackets::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  const int px = static_cast<int>(std::ceil(_side * dpr));
  QImage corner =
      assets::SvgAssetCache::instance().image(QStringLiteral("assets/icons/scanner_corner.svg"), QSize(px, px));
  if (corner.isNull()) {
    return;
  }
  corner.setDevicePixelRatio(dpr);
  QPainter p(this);
  paint::ScopedHighQuality hq(p);
  const double k = _side;
  const struct {
    double x, y;
    bool mirrorX, mirrorY;
  } corners[] = {{0, 0, false, false},
                 {width() - k, 0, true, false},
                 {0, height() - k, false, true},
                 {width() - k, height() - k, true, true}};
  for (const auto& c : corners) {
    paint::PainterSaver saver(p);
    // With the origin at the bracket's centre, a scale of -1 flips it in place: for width 200 and
    // k 20, the top right one is centred at x = 190 and covers 180 to 200.
    p.translate(c.x + k / 2, c.y + k / 2);
    p.scale(c.mirrorX ? -1 : 1, c.mirrorY ? -1 : 1);
    p.drawImage(QRectF(-k / 2, -k / 2, k, k), corner);
  }
}

}  // namespace zelk::screens
