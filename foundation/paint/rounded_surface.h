#pragma once

#include "foundation/paint/shadow.h"

#include <QImage>
#include <QSizeF>

#include <vector>

namespace zelk::paint {

// A rounded rectangle of `size` filled with `fill` over its outer shadows, in a picture of the
// rectangle grown by `margin` (logical pixels, enough for the shadows) on every side, the shape at
// (margin, margin). Away from the corners by more than the shadows reach, every column of such a
// picture is the same, and so is every row: a big one is drawn at a smaller size with the same
// fractions of a pixel at its edges, and its middle column and row repeated out to the size. The
// blur of the shadows over the whole area, most of a header's frame while it changes its height,
// then covers the corners only.
[[nodiscard]] QImage renderRoundedSurface(const QSizeF& size, double radius, QRgb fill,
                                          const std::vector<BoxShadow>& shadows, double margin, qreal dpr);

}  // namespace zelk::paint
