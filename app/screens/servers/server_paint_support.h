#pragma once

#include "foundation/paint/frame_buffer.h"
#include "foundation/paint/rounded_mask.h"
#include "foundation/paint/shadow.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <vector>

class QWidget;

namespace zelk::screens {

// Pieces every server row, grid card and header paints, rendered once per size and
// pixel ratio and shared.
class ServerPaintSupport {
 public:
  // A rounded fill with its drop shadows, drawn so that the shape fills `box`. A surface of a
  // size only passed through (a header collapsing) is drawn the same way but not kept.
  enum class Keep { Yes, No };
  static void paintCardSurface(QPainter& painter, const QRectF& box, double radius, QRgb fill,
                               const std::vector<paint::BoxShadow>& shadows, Keep keep = Keep::Yes);
  // The surface with its selection border over it (see paintSelectionBorder). At rest
  // (selection 0 or 1) the whole is one shared picture per size; in between it is drawn.
  static void paintCardChrome(QPainter& painter, const QRectF& box, double radius, QRgb fill,
                              const std::vector<paint::BoxShadow>& shadows, double borderWidth, double selection);
  // The star picture ("assets/icons/star_filled.svg" or "star_outline.svg") contained and
  // centred in `box`; nothing when the picture is missing.
  static void paintStar(QPainter& painter, const QRectF& box, bool filled);
  // The round flag of an ISO code, `box` being its square.
  static void paintFlag(QPainter& painter, const QRectF& box, const QString& countryCode);
  // A picture of the application's assets as a path to load, or "" when it is not found.
  [[nodiscard]] static QString assetFile(const QString& relative);
  // Rendered SVG asset contained in `size` at `dpr`, cached; null when missing.
  [[nodiscard]] static QImage svgImage(const QString& relative, const QSizeF& size, qreal dpr);
  // The blurred pixels beneath `local` (a rect of `self`), clipped to its rounded shape, when
  // an ancestor of `self` is a backdrop source; nothing otherwise. With a mask the pixels are
  // cut by it instead of clipped, which costs a plain blend on each frame of a moving backdrop;
  // with a buffer too, the pixels are blurred into it, so that such a frame allocates nothing.
  static void paintBackdropBlur(QPainter& painter, const QWidget* self, const QRectF& local, double radius,
                                double sigma, paint::RoundedMask* mask = nullptr, paint::FrameBuffer* buffer = nullptr);
  // An SVG asset in `box` with its colours replaced by `tint`; nothing when missing.
  static void paintTintedSvg(QPainter& painter, const QString& relative, const QRectF& box, QColor tint);
  // Cached images, for tests.
  [[nodiscard]] static int cachedSurfaces();
};

// round(a + (b - a) t), halves away from zero, clamped to 0..255.
[[nodiscard]] int lerpAlpha(int a, int b, double t);

// The selection border of rows and grid cards: an even line brightening with
// `selection`, and a glint from the top-right to the bottom-left.
void paintSelectionBorder(QPainter& painter, const QSizeF& size, double radius, double width, double selection);

}  // namespace zelk::screens
