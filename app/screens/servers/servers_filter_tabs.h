#pragma once

#include "app/core/utils/responsive_scale.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/paint/frame_buffer.h"
#include "foundation/paint/rounded_mask.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zelk::screens {

// The three filter tabs with a sliding white indicator: all, favourites, premium. The bar
// changes nothing itself on a tap; its owner passes the new selection back, and the
// indicator then glides there (200 ms, stretching by a quarter half-way).
class FilterTabsBase : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTabCount = 3;

  FilterTabsBase(int selectedIndex, std::function<void(int)> onChanged, QWidget* parent,
                 anim::FrameScheduler& scheduler);

  // The labels, translated at each call.
  [[nodiscard]] static QStringList tabs();

  void setScale(const ui::ResponsiveScale& scale);
  // A rebuild: a different index starts the move from wherever the indicator is.
  void setSelectedIndex(int index);
  [[nodiscard]] int selectedIndex() const { return _selected; }
  [[nodiscard]] double position() const { return _position; }
  [[nodiscard]] bool isMoving() const { return _controller.isAnimating(); }
  // How often the bar, indicator and labels were drawn, for tests.
  [[nodiscard]] int faceRenders() const { return _face.renders(); }

  // Indicator geometry in the tab area; label colour of tab i.
  [[nodiscard]] QRectF indicatorRect() const;
  [[nodiscard]] QColor labelColour(int i) const;
  [[nodiscard]] QRectF tabRect(int i) const;

 protected:
  // The area the tabs split, and the indicator's and labels' look.
  [[nodiscard]] virtual QRectF tabArea() const = 0;
  [[nodiscard]] virtual double indicatorRadius() const = 0;
  [[nodiscard]] virtual double labelSize() const = 0;
  // What changes with each step of the background beneath, drawn on every frame.
  virtual void paintBackdrop(QPainter& painter) { Q_UNUSED(painter); }
  // The bar's own surface, kept with the indicator and labels.
  virtual void paintBar(QPainter& painter) { Q_UNUSED(painter); }

  void paintEvent(QPaintEvent* event) override;

  ui::ResponsiveScale _scale{393, 852};

 private:
  void _animateTo(int target);
  void _paintFace(QPainter& painter);

  int _selected;
  std::function<void(int)> _onChanged;
  anim::AnimationController _controller;
  double _position;
  double _from = 0;
  double _to = 0;
  async::Subscription _values;
  // The bar, indicator and labels at the current position: frames where only the background
  // moved copy it.
  paint::CachedPicture<> _face;
};

// The phone and tablet bar: a glass pill 35 sf high.
class ServersFilterTabs final : public FilterTabsBase {
  Q_OBJECT

 public:
  struct Design {
    static constexpr double kHeight = 35;
    static constexpr double kRadius = 35.2116;
    static constexpr double kBlurSigma = 11.0036;
    static constexpr double kShadowSize = 11.0036;
    static constexpr QRgb kFill = 0x80000000;
    static constexpr double kLabelSize = 13;
  };

  ServersFilterTabs(int selectedIndex, std::function<void(int)> onChanged, QWidget* parent = nullptr,
                    anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

 protected:
  [[nodiscard]] QRectF tabArea() const override;
  [[nodiscard]] double indicatorRadius() const override;
  [[nodiscard]] double labelSize() const override;
  void paintBackdrop(QPainter& painter) override;
  void paintBar(QPainter& painter) override;

 private:
  paint::RoundedMask _mask{this};
  paint::FrameBuffer _glass{this};
};

}  // namespace zelk::screens
