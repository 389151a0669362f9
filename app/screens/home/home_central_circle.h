#pragma once

#include "app/core/mixins/lifecycle_animation_mixin.h"
#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/effects/crescent_glow_painter.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"
#include "foundation/paint/picture_cache.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zelk::screens {

struct CentralCircleDesign {
  // Phone and tablet, then desktop (design units).
  static constexpr double kCircle[2] = {340, 471.75};
  static constexpr double kCrescent[2] = {262.5, 374.85};
  static constexpr double kLogo[2] = {253, 361.675};
  static constexpr double kRingStroke[2] = {3, 4};
  static constexpr double kRingBlur[2] = {8, 7.371};
  // White at these alphas around the ring, at the stops 0, 1/8 .. 1.
  static constexpr double kRingAlphas[9] = {0.5, 0.35, 0, 0, 0.2, 0.2, 0, 0.01, 0.4};
  static constexpr double kCrescentAngle = 4.15159;
  static constexpr double kBoostOpacity = 0.45;
  static constexpr double kPulseAmplitude = 0.02;
  static constexpr time::Duration kPulse{4000};
  static constexpr time::Duration kRotation{30000};
  static constexpr time::Duration kOuterGlow{8000};
  // The ring cache is bounded like the crescent's: a window dragged through many
  // sizes must not keep a ring image for each of them.
  static constexpr std::size_t kRingCacheEntries = 8;
  static constexpr qint64 kRingCacheBytes = 32LL * 1024 * 1024;
  static constexpr const char* kLogoAsset = "assets/images/main_logo.webp";
};

// The geometry of one circle: its side S, the blur margin m and the ring image's side D.
struct RingGeometry {
  double side = 0;
  double stroke = 0;
  double blur = 0;
  [[nodiscard]] double margin() const;
  [[nodiscard]] double imageSide() const { return side + 2 * margin(); }
  [[nodiscard]] static RingGeometry of(const ui::ResponsiveScale& scale);
};

// A thin circle inside the square of the shorter side, its colour swept clockwise from
// the positive x axis through nine stops.
class CircularGradientBorderPainter {
 public:
  CircularGradientBorderPainter(double strokeWidth, std::vector<QColor> colors)
      : _strokeWidth(strokeWidth), _colors(std::move(colors)) {}
  void paint(QPainter& painter, const QSizeF& size) const;

 private:
  double _strokeWidth;
  std::vector<QColor> _colors;
};

// A ring image's key: the side truncated and the ratio in tenths.
struct RingKey {
  long long side = 0;
  int ratioTenths = 0;
  bool operator==(const RingKey&) const = default;
};
inline size_t qHash(const RingKey& k, size_t seed = 0) { return qHashMulti(seed, k.side, k.ratioTenths); }

// The blurred ring images (alpha only: the ring is white), rendered once per size and pixel
// ratio off the UI thread and shared by every circle of the process. They stay until all
// pictures are released (the window in the tray): made again as the home page slides in, the
// ring would show late.
class RingImageCache {
 public:
  using Renderer = std::function<QImage(const RingGeometry&, double devicePixelRatio)>;

  [[nodiscard]] static RingKey key(const RingGeometry& geometry, double devicePixelRatio);
  [[nodiscard]] static std::optional<QImage> find(const RingKey& key);
  [[nodiscard]] static bool contains(const RingKey& key);
  [[nodiscard]] static bool isGenerating(const RingKey& key);
  // Starts rendering unless the image is cached or on its way; `ready` runs on the UI
  // thread once it is stored. A failed rendering stores nothing and frees the key, so
  // the next request tries again.
  static void ensure(const RingGeometry& geometry, double devicePixelRatio, QObject* context,
                     std::function<void()> ready);

  [[nodiscard]] static QImage render(const RingGeometry& geometry, double devicePixelRatio);
  [[nodiscard]] static int renderCount();
  [[nodiscard]] static std::size_t size();
  // For tests: another renderer (empty restores the real one), an empty cache.
  static void setRenderer(Renderer renderer);
  static void clear();
};

// The emblem: two crescent glows and the logo, scaled about its centre by the pulse.
class CircleEmblem : public ui::CachedCrescentGlow {
 public:
  CircleEmblem(double crescentSide, double logoSide, double devicePixelRatio, QWidget* parent);
  void setPulse(double scale);
  void setSides(double crescentSide, double logoSide, double devicePixelRatio);
  [[nodiscard]] bool holdsPictures() const { return !_composite.isNull() || !_scaled.isNull(); }
  // Room around the crescent for the pulse's growth.
  static constexpr double kRoom = 1.0 + CentralCircleDesign::kPulseAmplitude;
  // Device rows per strip of the scaling, below Qt's threshold for splitting it over threads.
  static constexpr int kStripRows = 64;
  // Runs per draw of the scaling clipped to the ink, below the same threshold in spans.
  static constexpr int kStripSpans = 80;
  // For tests: whether the scaling is clipped to the pixels the composite's ink can reach (the
  // default) or covers the whole composite.
  static void setScalesInkOnly(bool inkOnly);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Hidden, it keeps neither the composite nor its scaled copy.
  void hideEvent(QHideEvent* event) override;

 private:
  // Whether the pulse has moved the rim half a pixel or more since the scale `from`.
  [[nodiscard]] bool _rimMoved(double from) const;
  // The composite scaled by the pulse into the cleared copy, only where its ink can reach.
  void _scaleInk(QPainter& layer, const QRectF& box);
  // The scaled copy laid by its runs where the painter's pixels can be written straight.
  [[nodiscard]] bool _layRuns(QPainter& painter, const QRegion& region) const;

  double _crescent;
  double _logo;
  double _pulse = 1.0;
  double _paintedPulse = 1.0;
  // Both glows and the logo flattened at rest, then scaled once per pulse step: a frame
  // that only repaints what lies over the moving background copies it.
  struct CompositeKey {
    ui::GlowKey glow;
    double logo;
    double ratio;
    bool operator==(const CompositeKey&) const = default;
  };
  QImage _composite;
  std::optional<CompositeKey> _compositeKey;
  // Each row of the composite, the runs of columns [from, to) holding ink in it or in the rows
  // beside it, a column wider on either side: what a filtered sample of the row can read from.
  // Three quarters of the composite are clear, and scaling them only writes clear pixels.
  std::vector<int> _reachStart;
  std::vector<std::pair<int, int>> _reach;
  QImage _scaled;
  // The scaled copy's rows (device pixels) as runs that hold all its ink, one rectangle a row
  // (_scaledRuns[_scaledRowStart[y] .. _scaledRowStart[y + 1])): it is scaled and laid there alone.
  std::vector<int> _scaledRowStart;
  std::vector<QRect> _scaledRuns;
  double _scaledPulse = 0;
};

// The rotating, breathing ring, drawn from the cached image.
class CircleRing : public QWidget {
 public:
  explicit CircleRing(QWidget* parent);
  // The ring's alpha (any image is taken as white with its alpha).
  void setImage(QImage image);
  void setMotion(double turns, double opacity);
  // Where the ring draws: the band between `innerRadius` and the widget's edge.
  void setInnerRadius(double innerRadius);
  [[nodiscard]] const QRegion& band() const { return _band; }
  // Rows per band of the annulus's rectangles.
  static constexpr int kBandRows = 2;
  // The turn the ring is drawn at.
  [[nodiscard]] double shownTurns() const { return _turns; }
  [[nodiscard]] bool hasImage() const { return !_image.isNull(); }
  [[nodiscard]] bool holdsFrame() const { return !_frame.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Hidden, it keeps neither the ring nor its turned frame: its circle sets the ring again
  // when shown.
  void hideEvent(QHideEvent* event) override;

 private:
  void _updateBand();

  QImage _image;
  double _turns = 0;
  double _opacity = 1;
  // The ring's alpha at the current turn and fade where it cannot be laid straight into the
  // window's pixels, turned once per step and laid again as white on repaints for other reasons.
  QImage _frame;
  bool _frameValid = false;
  double _innerRadius = 0;
  // The nearest and farthest the image's pixels lie from its centre (logical pixels of the image).
  std::optional<std::pair<double, double>> _reach;
  QRegion _band;
  // The band's device pixels at the ratio they were found for (0: none yet).
  QRegion _bandPixels;
  double _bandPixelsRatio = 0;
};

// The large emblem in the middle of the home screen. Its circle is S x S; the widget is
// the ring image's side D, so that the blurred ring can spill past the circle: place it
// with circleRect().
//
// The ring and the pulse move in the moving background's steps, on the same grid of the frame
// clock: each of their repaints falls in a frame that repaints the window anyway. A step turns
// the rim by some 3 pixels of a ring blurred by 7, and the pulse by under one.
class CentralCircle : public QWidget {
 public:
  explicit CentralCircle(const ui::ResponsiveScale& scale, QWidget* parent = nullptr,
                         anim::FrameScheduler& scheduler = anim::FrameScheduler::global());
  ~CentralCircle() override;

  void setScale(const ui::ResponsiveScale& scale);
  [[nodiscard]] const RingGeometry& geometry() const { return _geometry; }
  // The S x S circle within the widget.
  [[nodiscard]] QRectF circleRect() const;
  [[nodiscard]] RingKey ringKey() const;
  [[nodiscard]] bool showsRing() const { return _ring->hasImage(); }
  [[nodiscard]] double pulseScale() const;
  [[nodiscard]] double ringTurns() const { return _rotation.value(); }
  [[nodiscard]] double ringOpacity() const;
  [[nodiscard]] const std::vector<anim::AnimationController*>& loopingControllers() const { return _looping; }
  [[nodiscard]] CircleEmblem* emblem() const { return _emblem; }
  [[nodiscard]] const CircleRing* ring() const { return _ring; }

 protected:
  bool event(QEvent* event) override;

 private:
  void _build();
  void _ensureRing();
  void _showRing();
  void _onTick();
  // Whether a tick of `loop` falls in a step of the grid not yet shown (always, for a loop that
  // stands still).
  [[nodiscard]] bool _isNewStep(const anim::AnimationController& loop, long long& shownStep) const;

  ui::ResponsiveScale _scale;
  anim::FrameScheduler& _scheduler;
  long long _ringStep = -1;
  long long _pulseStep = -1;
  RingGeometry _geometry;
  double _devicePixelRatio = 1.0;
  anim::AnimationController _pulse;
  anim::AnimationController _rotation;
  anim::AnimationController _outerGlow;
  std::vector<anim::AnimationController*> _looping;
  std::vector<async::Subscription> _ticks;
  CircleRing* _ring;
  CircleEmblem* _emblem;
  std::unique_ptr<ui::LifecycleAnimationMixin> _mixin;
};

}  // namespace zelk::screens
