/*
 * Draws three chevrons that fade and slide in once while a glare keeps sweeping over them. Two
 * controllers drive it: each tick of either asks for a repaint, and paintEvent hands both current
 * values to the static render, which builds the whole row as an image. The row is built apart from
 * the widget because the glare must tint the chevrons alone. The scale factor sets both the fixed
 * widget size and the drawing, so the two have to follow the same formula.
 */
#include "app/screens/entry/welcome_chevron_arrows.h"

#include "app/screens/entry/entry_assets.h"
#include "app/screens/entry/entry_paint.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace zelk::screens {

namespace {
using D = ChevronArrowsDesign;

// One chevron picture per pixel size, rendered from its SVG once.
const QImage& chevronImage(QSize px) {
  // The map has no lock, so calls must stay on one thread. The returned reference holds only until
  // the next call, which may insert or clear.
  static QHash<quint64, QImage> images;
  // Width sits in the upper 32 bits and height in the lower, so 14x24 and 24x14 get different
  // keys.
  const quint64 key = (quint64(px.width()) << 32) | quint64(px.height());
  auto it = images.find(key);
  if (it == images.end()) {
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer svg(entryAssetPath(QStringLiteral("assets/icons/chevron_right.svg")));
    QPainter p(&image);
    svg.render(&p, QRectF(QPointF(0, 0), QSizeF(px)));
    p.end();
    // Sizes pile up while a window is resized. Clearing before the insert keeps the new picture
    // and bounds the map at 17 entries.
    if (images.size() > 16) {
      images.clear();
    }
    it = images.insert(key, image);
  }
  return it.value();
}
}  // namespace

ChevronArrows::ChevronArrows(QWidget* parent, anim::FrameScheduler& scheduler)
    : QWidget(parent), _entranceController(D::kEntrance, scheduler), _glareController(D::kGlare, scheduler) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  _repaints.push_back(_entranceController.addListener([this](double) { update(); }));
  _repaints.push_back(_glareController.addListener([this](double) { update(); }));
  // Only the glare is handed over for looping; the entrance runs forward once.
  _looping = std::make_unique<ui::LifecycleAnimationMixin>(this, std::vector{&_glareController});
  _looping->startLooping();
  // The slide-in starts after the first frame.
  _start = time::Clock::global().singleShot(time::Duration{0}, [this] { _entranceController.forward(); });
  setScaleFactor(1);
}

ChevronArrows::~ChevronArrows() = default;

void ChevronArrows::setScaleFactor(double sf) {
  // kSlide is negative, so subtracting it widens the row: at sf 1 it is 29 + 8 = 37 wide and 12
  // high.
  _sf = sf;
  // Room on the left for the slide-in.
  setFixedSize(static_cast<int>(std::ceil(D::rowWidth() * sf - D::kSlide)),
               static_cast<int>(std::ceil(D::kHeight * sf)));
  update();
}

void ChevronArrows::setOpacity(double opacity) {
  opacity = std::clamp(opacity, 0.0, 1.0);
  if (opacity != _opacity) {
    _opacity = opacity;
    update();
  }
}

QImage ChevronArrows::render(double sf, qreal dpr, double entrance, double glare) {
  const QSizeF size(D::rowWidth() * sf - D::kSlide, D::kHeight * sf);
  QImage row((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  row.setDevicePixelRatio(dpr);
  row.fill(Qt::transparent);
  QPainter p(&row);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSize px = (QSizeF(D::kWidth * sf, D::kHeight * sf) * dpr).toSize();
  for (int i = 0; i < 3; ++i) {
    const auto& c = D::kChevrons[i];
    const double v = EntryPaint::interval(entrance, c.begin, c.end);
    const double opacity = std::clamp(v * c.brightness, 0.0, 1.0);
    if (opacity <= 0) {
      continue;
    }
    const double slide = D::kSlide * (1 - v);
    p.setOpacity(opacity);
    // The first term cancels the slide at v = 0, so a chevron starts at its place in the row and
    // ends 8 pixels to the right. At sf 1 the second one goes from 11 to 19.
    const QRectF box(-D::kSlide + i * (D::kWidth + D::kGap) * sf + slide, 0, D::kWidth * sf, D::kHeight * sf);
    p.drawImage(box, chevronImage(px));
  }
  p.setOpacity(1);
  // The glare: a bright band sweeping from beyond the left end to beyond the right.
  const double x = glare * 1.6 - 0.3;
  // At glare 0 the last stop is -0.075 and at glare 1 the first is 1.075, so the band is wholly
  // outside at both ends and the loop restarts without a jump.
  const double stops[7] = {x - 0.225, x - 0.15, x - 0.075, x, x + 0.075, x + 0.15, x + 0.225};
  const QRgb colours[7] = {0x00FFFFFF, 0x00FFFFFF, 0x80FFFFFF, 0xB3FFFFFF, 0x80FFFFFF, 0x00FFFFFF, 0x00FFFFFF};
  QLinearGradient band(0, 0, size.width(), 0);
  for (int i = 0; i < 7; ++i) {
    // QGradient takes positions from 0 to 1 only, hence the clamp.
    band.setColorAt(std::clamp(stops[i], 0.0, 1.0), QColor::fromRgba(colours[i]));
  }
  // SourceAtop keeps the alpha already in the row, so the band colours the chevrons and leaves the
  // gaps transparent. It must follow the loop that draws them.
  p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  p.fillRect(QRectF(QPointF(0, 0), size), band);
  return row;
}

void ChevronArrows::paintEvent(QPaintEvent*) {
  if (_opacity <= 0) {
    return;
  }
  QPainter painter(this);
  painter.setOpacity(_opacity);
  painter.drawImage(QPointF(0, 0),
                    render(_sf, devicePixelRatioF(), _entranceController.value(), _glareController.value()));
}

}  // namespace zelk::screens
