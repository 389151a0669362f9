#pragma once

#include "foundation/paint/compact_picture.h"
#include "foundation/paint/straight_target.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace zelk::paint {

// A black shade (Alpha8, laid as QPainter lays such an image: each channel kept by 255 minus
// the alpha) that a widget lays over an opaque source it lies straight on, with nothing painted
// between them and no graphics effect (the devices views' soft disc over the moving background). Rather than the source
// writing its pixels and the shade reading and writing them again, the source writes them
// already shaded in the same pass; the widget then shades only what the source did not.
//
// Either side may go first: the source folds a shade only where the widget would lay it in this
// very paint (its place worked out from the widgets' geometry, on whole device pixels), and the
// widget takes back what was folded only from a paint of the same target.
//
// A widget lying on such shades with nothing else painted between (the radar over the disc) may
// hand over its kept translucent picture the same way: the source lays it over what it wrote
// and shaded, in the same pass, wherever every shown shade was folded too.
class ShadeBeneath {
 public:
  explicit ShadeBeneath(const QWidget* widget) : _widget(widget) {}

  // The shade the widget lays: `alpha` (Alpha8) with its top-left at `origin` (the widget's
  // logical coordinates), at the alpha's own ratio. A null image lays nothing.
  void setShade(QImage alpha, QPointF origin);
  [[nodiscard]] const QImage& shade() const { return _alpha; }
  // Instead, the picture the widget lays over the shades: `*picture` (premultiplied ARGB32, kept
  // by the widget) with its top-left at the widget's, within `within` (the widget's logical
  // coordinates), at the picture's own ratio; `update` brings it up to date before the source
  // lays it. Null lays nothing.
  void setPicture(const QImage* picture, QRect within, std::function<void()> update);
  [[nodiscard]] const QImage* picture() const { return _picture; }

  // For the widget's paint: of `device` (pixels of `target`), what it still has to shade itself.
  // What the source folded is forgotten, so that it is taken back once.
  [[nodiscard]] QRegion takeUnfolded(const QImage& target, const QRegion& device);
  // The pixels the source has written shaded, all told, for tests and figures.
  [[nodiscard]] qint64 foldedArea() const { return _foldedArea; }

  // The source's side: the shades lying straight on one source, folded into its writes.
  class Folding {
   public:
    // A shade to fold; kept while its widget keeps it (weakly held).
    void add(const std::weak_ptr<ShadeBeneath>& shade);

    // One shade in one paint of the source: its pixels and where they land in the target.
    struct Placed {
      std::shared_ptr<ShadeBeneath> shade;
      CompactPicture::Shade laid;
    };
    // Starts a paint of `source` into `target` at `ratio`: the shades whose widgets show and
    // whose places fall on whole device pixels, none overlapping another (those are laid by
    // their widgets, in their own order).
    void begin(const QWidget& source, const StraightTarget& target, qreal ratio);
    // The shade over `piece` (device pixels of the target), if one is: the source writes the
    // piece shaded by it and the shade marks that part as folded.
    [[nodiscard]] const Placed* over(const QRect& piece);
    // A picture laid over the shades in one paint of the source.
    struct PlacedPicture {
      std::shared_ptr<ShadeBeneath> widget;
      CompactPicture::Over laid;
    };
    // The picture over `piece`, if one is, marked as folded there as over() marks a shade.
    [[nodiscard]] const PlacedPicture* pictureOver(const QRect& piece);

   private:
    std::vector<std::weak_ptr<ShadeBeneath>> _shades;
    std::vector<Placed> _placed;
    std::vector<PlacedPicture> _pictures;
    const uchar* _target = nullptr;
  };

 private:
  QPointer<const QWidget> _widget;
  QImage _alpha;
  QPointF _origin;
  const QImage* _picture = nullptr;
  QRect _within;
  std::function<void()> _update;
  // What the last paint of the source folded, and into which target.
  const uchar* _foldedTarget = nullptr;
  QRegion _folded;
  qint64 _foldedArea = 0;
};

}  // namespace zelk::paint
