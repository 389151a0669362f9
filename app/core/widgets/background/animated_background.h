#pragma once

#include "app/core/mixins/lifecycle_animation_mixin.h"
#include "app/core/theme/zelk_gradients.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/paint/backdrop_source.h"
#include "foundation/paint/compact_picture.h"
#include "foundation/paint/picture_cache.h"
#include "foundation/paint/shade_beneath.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace zelk::ui {

// The background glow with its centre orbiting an ellipse once per duration.
struct AnimatedBackgroundConfig {
  time::Duration duration{12000};
  double orbitX = 0;
  double orbitY = 0;
  double centerX = 0;
  double centerY = 0;
  RadialGlow glow;  // its own centre is replaced by the orbit's

  bool operator==(const AnimatedBackgroundConfig&) const = default;

  [[nodiscard]] static AnimatedBackgroundConfig mobile();
  [[nodiscard]] static AnimatedBackgroundConfig tablet();
  [[nodiscard]] static AnimatedBackgroundConfig desktop();
  // The preset of a form factor, as the shell picks it.
  [[nodiscard]] static AnimatedBackgroundConfig forFormFactor(FormFactor form);
};

class AnimatedBackgroundPainter {
 public:
  // The glow's centre at orbit time t (0..1): clockwise on screen from the
  // right-hand point of the orbit.
  [[nodiscard]] static QPointF centerAt(const AnimatedBackgroundConfig& config, double t);
  static void paint(QPainter& painter, const QRectF& bounds, const AnimatedBackgroundConfig& config, double t);
};

// The shell's moving background: the child is laid over it and is not rebuilt by
// the orbit. It is also the backdrop glass surfaces above it blur.
//
// The glow only moves, it never changes shape, so it is rendered once per size
// (dithered, at device resolution, reaching past the window by the orbit's
// extent) and every frame copies the window's part of it at the glow's current
// offset, rounded to device pixels. Blurred copies of the same picture serve every
// glass surface above at one cost per sigma, whatever the glow's position.
//
// Each move repaints the whole window with everything on it, so the glow moves in
// kStepsPerSecond steps a second: at each step it stands where the orbit puts it at
// that moment, so the path and the period are the orbit's own. The steps fall on the
// frame clock's grid, so other stepped loops whose rate is a multiple step in the same
// frames. The glow brightens by
// one grey level over some 25 to 40 pixels, and a step moves it at most 3 pixels, so
// no step changes a pixel by more than about a tenth of a grey level.
class AnimatedZelkBackground : public QWidget, public paint::BackdropSource {
 public:
  static constexpr int kStepsPerSecond = 15;

  explicit AnimatedZelkBackground(AnimatedBackgroundConfig config, QWidget* child = nullptr, QWidget* parent = nullptr,
                                  anim::FrameScheduler& scheduler = anim::FrameScheduler::global(),
                                  anim::AppLifecycle& lifecycle = anim::AppLifecycle::instance(),
                                  time::Clock& clock = time::Clock::global());

  [[nodiscard]] const AnimatedBackgroundConfig& config() const { return _config; }
  [[nodiscard]] double orbitValue() const { return _controller.value(); }
  // The orbit value the glow stands at: the controller's at the last step of the grid.
  [[nodiscard]] double shownOrbitValue() const { return _shown; }
  // Steps in one orbit.
  [[nodiscard]] int orbitSteps() const;
  [[nodiscard]] const anim::AnimationController& controller() const { return _controller; }

  void paintBackdrop(QPainter& painter, const QRectF& rect) const override;
  [[nodiscard]] const QWidget* sourceWidget() const override { return this; }
  [[nodiscard]] std::optional<quint64> backdropGeneration() const override { return _generation; }
  [[nodiscard]] QImage blurredBackdrop(const QRectF& rect, double sigma, qreal dpr) const override;
  void blurredBackdropInto(QImage& into, const QRectF& rect, double sigma, qreal dpr) const override;
  [[nodiscard]] std::optional<BlurredPicture> blurredPicture(const QRectF& rect, double sigma,
                                                             qreal dpr) const override;
  // Writes the shade's pixels already shaded where it lies, when writing straight into the window.
  void foldShadeBeneath(const std::weak_ptr<paint::ShadeBeneath>& shade) const override { _shades.add(shade); }

  // How often the glow picture has been rendered, for tests and figures.
  [[nodiscard]] int tileRenders() const { return _tileRenders; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Hidden (the window in the tray), it keeps no picture: the glow is rendered again when shown.
  void hideEvent(QHideEvent* event) override;

 private:
  // The glow's offset from the orbit's middle at orbit value t, in whole device pixels.
  [[nodiscard]] QPoint _offsetPx(double t) const;
  // The offset the window shows: the last one painted, or the current one before the first paint.
  [[nodiscard]] QPoint _shownOffset() const;
  // Renders the glow picture when the size or ratio changed since.
  void _ensureTile() const;
  // The whole picture blurred by `sigma`, made once per size and sigma.
  [[nodiscard]] paint::CompactPicture _blurredTile(double sigma) const;
  // Where the window's top-left lies in the picture at `offset`.
  [[nodiscard]] QPoint _tileOrigin(QPoint offset) const;
  void _onTick(double t);

  AnimatedBackgroundConfig _config;
  anim::FrameScheduler& _scheduler;
  anim::AnimationController _controller;
  LifecycleAnimationMixin _looping;
  async::Subscription _repaint;
  std::optional<QPoint> _paintedOffset;
  double _shown = 0;
  long long _shownStep = -1;
  mutable quint64 _generation = 0;
  mutable paint::CompactPicture _tile;
  mutable QSize _tileWindowPx;
  mutable qreal _tileDpr = 0;
  mutable QPoint _tileMargin;
  // By sigma.
  mutable paint::PictureCache<double> _blurredTiles{3, 160LL * 1024 * 1024};
  mutable int _tileRenders = 0;
  mutable paint::ShadeBeneath::Folding _shades;
};

}  // namespace zelk::ui
