#pragma once

#include "app/core/utils/responsive_scale.h"
#include "app/features/servers/server.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"
#include "foundation/paint/cached_picture.h"

#include <QImage>
#include <QPainter>
#include <QRectF>

#include <functional>
#include <memory>

namespace zelk::screens {

// The phone and tablet row, design units (times the scale factor).
struct ServerCardDesign {
  static constexpr double kHeight = 49;
  static constexpr double kGap = 15;  // below each row; a row with its gap is the list's item extent
  static constexpr double kRadius = 35.2116;
  static constexpr double kShadowSize = 11.0036;
  static constexpr QRgb kFill = 0x80000000;
  static constexpr double kFlagLeft = 15;
  static constexpr double kFlagSize = 28;
  static constexpr double kNameGap = 12;
  static constexpr double kTextSize = 12.9455;
  static constexpr QRgb kLatencyColour = 0xFF6B6B6B;
  static constexpr double kStarGap = 6;
  static constexpr double kStarSize = 14.35;
  static constexpr double kStarBox = 2.5;  // times the star size, the star's tap area
  static constexpr double kEndGap = 10;
  static constexpr double kBorderWidth = 0.65;
  static constexpr double kSelectedScale = 1.02;
};

// The star pop and halo shared by rows and grid cards: 750 ms, played when a server
// becomes a favourite.
class StarPop {
 public:
  explicit StarPop(anim::FrameScheduler& scheduler);
  void play() { _controller.forward(0.0); }
  [[nodiscard]] double scale() const;
  [[nodiscard]] double glow() const;
  [[nodiscard]] bool isAnimating() const { return _controller.isAnimating(); }
  [[nodiscard]] anim::AnimationController& controller() { return _controller; }

  // The halo (while glow > 0.01) and the star picture scaled about `starBox`'s centre.
  void paint(QPainter& painter, const QRectF& starBox, bool filled, double scaleFactor) const;

 private:
  anim::AnimationController _controller;
};

// One row of the phone and tablet lists: its server, whether it is selected, and the
// selection and star animations of its position. Painted by the list that owns it.
class ServerCard {
 public:
  ServerCard(servers::Server server, bool isSelected, std::function<void()> repaint,
             anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  // A rebuild with the row's (maybe new) server; a changed selection animates.
  void update(servers::Server server, bool isSelected);
  [[nodiscard]] const servers::Server& server() const { return _server; }
  [[nodiscard]] bool isSelected() const { return _isSelected; }

  // The star was tapped: the pop plays only when the server becomes a favourite.
  void onStarTap();

  // Scale about the centre: 1.02 at rest when selected, 1.0 otherwise.
  [[nodiscard]] double cardScale() const;
  // The border's selection value 0..1.
  [[nodiscard]] double borderSelection() const;
  [[nodiscard]] bool isAnimating() const;
  [[nodiscard]] const StarPop& star() const { return _star; }

  // The star's tap area inside a row of `rowSize`.
  [[nodiscard]] static QRectF starBox(const QSizeF& rowSize, double sf);

  // Draws the row into `rect` (the 49 sf card, unscaled). At rest and unscaled the row is
  // drawn once into a picture on whole device pixels and then only copied; the picture goes
  // when the list that paints the row (see paint::DrawingFor) hides.
  void paint(QPainter& painter, const QRectF& rect, const ui::ResponsiveScale& scale) const;

 private:
  void _paintDirect(QPainter& painter, const QRectF& rect, const ui::ResponsiveScale& scale) const;

  servers::Server _server;
  bool _isSelected;
  anim::AnimationController _selection;
  anim::AnimationController _deselect;
  StarPop _star;
  async::Subscription _a, _b, _c;
  // What the picture shows: its size, ratio and scale, the border's selection and the server
  // with its translated country name.
  struct PictureKey {
    double width;
    double height;
    qreal dpr;
    double scaleFactor;
    double selection;
    size_t server;
    QString country;
    bool operator==(const PictureKey&) const = default;
  };
  mutable paint::CachedPicture<PictureKey> _picture;
};

}  // namespace zelk::screens
