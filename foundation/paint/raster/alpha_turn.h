#pragma once

#include <QImage>
#include <QRegion>

namespace zelk::paint {

// `source` (Alpha8) stretched over a square of `side` logical pixels and turned by `turns`
// (clockwise on screen) about its centre, faded by `opacity` (0..1), written into `target`
// (Alpha8, or premultiplied ARGB32 as white with that alpha, which is drawn without widening;
// `ratio` device pixels to the logical one) over the device pixels of `region`
// (logical) only. Sampled at each pixel's centre without filtering, in 16.16 fixed point along
// each row: for pictures blurred by several pixels, which look the same as a filtered turn.
void turnAlpha(const QImage& source, QImage& target, const QRegion& region, double side, double ratio, double turns,
               double opacity);

// The turn turnAlpha writes at the device pixels `area` of the square (clipped to it), laid as white with that
// alpha over `target` (premultiplied ARGB32 or RGB32) with the square's top-left pixel at `at`:
// the pixels lightenByAlpha leaves from such a frame, without writing the frame and reading it
// back.
void turnAlphaLightening(const QImage& source, QImage& target, const QPoint& at, const QRegion& area, double side,
                         double ratio, double turns, double opacity);

}  // namespace zelk::paint
