#pragma once

#include "app/core/widgets/navigation/draw_glow_painter.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"
#include "foundation/paint/cached_picture.h"

#include <QWidget>

#include <optional>

namespace zelk::ui {

struct DrawGlowNavIconDesign {
  static constexpr time::Duration kDrawIn{500};
  static constexpr time::Duration kDrawOut{300};
};

// White at 45 % when idle, 500 ms in and 300 ms out at every user.
struct DrawGlowNavIconStyle {
  QColor color = Qt::white;
  double idleOpacity = DrawGlowDesign::kIdleOpacity;
  time::Duration drawInDuration = DrawGlowNavIconDesign::kDrawIn;
  time::Duration drawOutDuration = DrawGlowNavIconDesign::kDrawOut;
};

// A navigation icon that draws itself in when it becomes selected (500 ms, ease-out-cubic) and
// retracts when it is deselected (300 ms, ease-in-cubic, from where it stands). The icon is
// drawn in an icon-size square centred in the widget; the widget's own rectangle is where the
// pen tip's glow may spread, so owners size it to the icon's tap box. It takes no input.
class DrawGlowNavIcon : public QWidget {
 public:
  using Style = DrawGlowNavIconStyle;

  // `size` is the icon's side in logical pixels. An icon created selected shows fully drawn.
  DrawGlowNavIcon(QString iconAsset, bool isSelected, double size, QWidget* parent = nullptr, Style style = {},
                  anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  void setIconAsset(const QString& iconAsset);
  // Selecting restarts the drawing from nothing; deselecting retracts from the current progress.
  void setSelected(bool selected);
  void setIconSize(double size);
  // Places the widget over a box of the parent (fractional, logical pixels) with the icon
  // centred in it exactly, not on the nearest whole pixel.
  void setIconBox(const QRectF& box);

  [[nodiscard]] const QString& iconAsset() const { return _iconAsset; }
  [[nodiscard]] bool isSelected() const { return _selected; }
  [[nodiscard]] double iconSize() const { return _size; }
  [[nodiscard]] bool hasDrawing() const { return _icon != nullptr; }
  // The eased progress the painter draws with: 0 idle, 1 fully drawn.
  [[nodiscard]] double progress() const;
  [[nodiscard]] const anim::AnimationController& controller() const { return _controller; }
  // Where the icon square lies in the widget.
  [[nodiscard]] QRectF iconRect() const;

  [[nodiscard]] QSize sizeHint() const override;
  // How often the icon's picture has been drawn, for tests and figures.
  [[nodiscard]] int pictureRenders() const { return _picture.renders(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QString _iconAsset;
  bool _selected;
  double _size;
  Style _style;
  std::optional<QPointF> _center;  // in widget coordinates, when placed by setIconBox
  std::shared_ptr<const ParsedNavIcon> _icon;
  anim::AnimationController _controller;
  // The curve follows the direction an animation started in from rest, so turning round
  // mid-way continues on the same curve instead of jumping.
  std::optional<anim::AnimationStatus> _curveDirection;
  async::Subscription _repaint;
  async::Subscription _status;
  paint::CachedPicture<> _picture;
};

}  // namespace zelk::ui
