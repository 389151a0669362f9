#pragma once

#include "foundation/paint/picture_cache.h"
#include "foundation/time/clock.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QWidget>

namespace zelk::ui {

// The soft white crescent that rings the home circle: bright towards `angle`
// (radians, clockwise on screen), a weaker counter-glow opposite, the middle
// erased so only the rim shines. Painted in the circle of the shorter side.
class CrescentGlowPainter {
 public:
  explicit CrescentGlowPainter(double angle) : angle(angle) {}
  void paint(QPainter& painter, const QSizeF& size) const;
  bool operator==(const CrescentGlowPainter&) const = default;

  double angle;

 private:
  static void _drawCrescent(QPainter& painter, const QPointF& center, double radius, double direction, double intensity,
                            double extent);
};

struct CrescentGlowDesign {
  static constexpr QRgb kPlaceholder = 0x1AFFFFFF;
  // The process-wide cache is bounded: a window dragged through many sizes must
  // not keep an image for each of them.
  static constexpr std::size_t kCacheEntries = 8;
  static constexpr qint64 kCacheBytes = 48LL * 1024 * 1024;
  // While the size keeps changing, rendering waits until it has been still this long.
  static constexpr time::Duration kResizeSettle{150};
};

// A glow image's key: the logical size truncated and the pixel ratio in tenths.
struct GlowKey {
  long long width = 0;
  long long height = 0;
  int ratioTenths = 0;
  bool operator==(const GlowKey&) const = default;
};
inline size_t qHash(const GlowKey& k, size_t seed = 0) { return qHashMulti(seed, k.width, k.height, k.ratioTenths); }

// Renders the glow once per size and pixel ratio into a process-wide cache and
// afterwards only draws the image. Until the image exists it shows a faint ring. The image
// stays (within the cache's limits) until all pictures are released, the window in the tray:
// made again as the home page slides in it would show late. Hidden, a view keeps no copy.
class CachedCrescentGlow : public QWidget {
 public:
  CachedCrescentGlow(double width, double height, CrescentGlowPainter painter, double devicePixelRatio = 0,
                     QWidget* parent = nullptr, time::Clock& clock = time::Clock::global());
  ~CachedCrescentGlow() override;

  // A new size (or ratio) renders its image after the size has settled; meanwhile
  // the previous image is drawn scaled, or the ring when there is none.
  void setGlowSize(double width, double height, double devicePixelRatio = 0);

  [[nodiscard]] GlowKey cacheKey() const;
  [[nodiscard]] bool hasImage() const;
  [[nodiscard]] QSize sizeHint() const override;

  [[nodiscard]] static GlowKey _cacheKey(double width, double height, double devicePixelRatio);
  // Images of the glow by key: Alpha8 (white with that alpha) when the glow is all white.
  [[nodiscard]] static paint::PictureCache<GlowKey>& _globalCache();
  // A cached image as premultiplied colour, ready to draw.
  [[nodiscard]] static QImage colouredGlow(const QImage& cached);
  [[nodiscard]] static bool _isGenerating(const GlowKey& key);
  // How many images have been rendered (for checks of the once-per-key rule).
  [[nodiscard]] static int renderCount();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  [[nodiscard]] double _ratio() const;
  void _requestImage(time::Duration delay);
  void _generateCachedImage();
  static void _imageReady(const GlowKey& key);

  double _width;
  double _height;
  CrescentGlowPainter _painter;
  double _devicePixelRatio;
  time::Clock& _clock;
  time::TimerHandle _pending;
  QImage _lastShown;
};

}  // namespace zelk::ui
