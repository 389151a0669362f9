#pragma once

#include "foundation/paint/shade_beneath.h"

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRegion>
#include <QWidget>

#include <array>
#include <memory>
#include <span>
#include <utility>

namespace zelk::screens {

// The radar in its own box, in logical pixels of that box: the two wedges about the centre and
// the three rings (whose centres coincide with it to a hundredth of a design unit).
struct RadarGeometry {
  QSizeF box;
  QPointF centre;
  double wedge1Radius = 0;
  double wedge2Radius = 0;
  std::array<QPointF, 3> ringCentres{};
  std::array<double, 3> ringRadii{};
  double ringStroke = 1;

  bool operator==(const RadarGeometry&) const = default;
};

// Draws the wedges (filled pie sectors from their start angles) and then the rings.
class RadarPainter {
 public:
  RadarPainter(RadarGeometry geometry, double wedge1Angle, double wedge2Angle)
      : _geometry(geometry), _wedge1(wedge1Angle), _wedge2(wedge2Angle) {}

  void paint(QPainter& painter) const;
  // The two wedges alone.
  void paintWedges(QPainter& painter) const;
  // Only the angles move the picture.
  [[nodiscard]] bool shouldRepaint(const RadarPainter& previous) const {
    return previous._wedge1 != _wedge1 || previous._wedge2 != _wedge2;
  }

  [[nodiscard]] double wedge1Angle() const { return _wedge1; }
  [[nodiscard]] double wedge2Angle() const { return _wedge2; }
  // The pixels a move from `previous` to this painter's angles can change: thin bands along
  // the wedges' edges that swept, as rectangles of the radar's box.
  [[nodiscard]] QRegion changedRegion(const RadarPainter& previous) const;
  // Writes the radar with its fade into each of `device` (rectangles of device pixels) of `frame`, which is `dpr`
  // device pixels to the logical one, as paint() and the fade would draw it: the wedges' exact
  // pixel coverage beneath `fadedRings` (the rings already faded), of which `keep` (Alpha8)
  // says what share shows. The wedges are worked out per pixel, so a thin band costs only its
  // own pixels.
  void composeInto(QImage& frame, std::span<const QRect> device, qreal dpr, const QImage& fadedRings,
                   const QImage& keep) const;

 private:
  RadarGeometry _geometry;
  double _wedge1, _wedge2;
};

// The radar, faded out towards its bottom by the mask (destination-in), as one repaint area:
// a new pair of angles repaints only the bands its wedges' edges swept, and each paint draws
// the radar again only inside the region asked for. Takes no input. Hidden (its tab offstage,
// the window in the tray), it keeps none of its pictures: shown again, it draws them afresh.
class RadarView : public QWidget {
 public:
  explicit RadarView(QWidget* parent = nullptr);

  void setGeometryOfRadar(const RadarGeometry& geometry);
  void setAngles(double wedge1, double wedge2);
  [[nodiscard]] const RadarPainter& painter() const { return _painter; }
  [[nodiscard]] const RadarGeometry& geometryOfRadar() const { return _geometry; }
  [[nodiscard]] int paints() const { return _paints; }
  // The area of the radar drawn again since the last call, in logical pixels, for tests.
  [[nodiscard]] qint64 takePaintedArea() { return std::exchange(_paintedArea, 0); }
  // The frame as handed to the background beneath, for tests and figures.
  [[nodiscard]] const paint::ShadeBeneath& laid() const { return *_laid; }
  [[nodiscard]] bool holdsPictures() const { return !_rings.isNull() || !_keep.isNull() || !_frame.isNull(); }

  // What a step that changed `changed` (its exact bands) asks to repaint: a few rectangles
  // that cover the bands, merged while merging costs fewer pixels than a rectangle more does.
  [[nodiscard]] static QRegion repaintAreaOf(const QRegion& changed);
  // What one more rectangle of a paint's region costs, in pixels laid.
  static constexpr qint64 kRectangleCost = 4000;

  // The radar with its fade, as the widget draws it (in one piece).
  [[nodiscard]] static QImage render(const RadarPainter& painter, const QSizeF& box, qreal dpr, QImage* mask);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  RadarGeometry _geometry;
  RadarPainter _painter{{}, 0, 0};
  // The part of the box the fade lets show (logical, of this widget).
  [[nodiscard]] QRect _fadedIn() const;
  // Draws the radar again where it no longer holds, into the kept frame.
  void _composeStale();
  // The kept frame's pixels that `rect` (logical, of this widget) covers.
  [[nodiscard]] QRect _deviceRect(const QRect& rect, qreal dpr) const;

  // The rings, which never move, with the fade: made once per size and written over the
  // wedges; and per pixel the share of the wedges beneath them that the rings and fade leave.
  QImage _rings;
  QImage _keep;
  // The radar as last drawn, and where it no longer holds: frames in which only the background
  // beneath moved copy it.
  QImage _frame;
  QRegion _stale;
  // The frame as the background beneath may lay it with its own pixels.
  std::shared_ptr<paint::ShadeBeneath> _laid = std::make_shared<paint::ShadeBeneath>(this);
  int _paints = 0;
  qint64 _paintedArea = 0;
};

}  // namespace zelk::screens
