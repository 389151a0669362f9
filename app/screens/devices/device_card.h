#pragma once

#include "app/features/devices/device.h"
#include "app/screens/devices/devices_design.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/paint/frame_buffer.h"
#include "foundation/time/clock.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

namespace zelk::screens {

// Paints a slot card in its box (origin at the box's top-left): the frosted panel and its
// border, then a device's name, subtitle and (for another device) the logout icon, or for an
// empty slot the plus and "add device". The panel's shadows reach beyond the box.
class DeviceCardPainter {
 public:
  static void paintPanel(QPainter& painter, const QSizeF& box, const DeviceCardDesign& design, double sf);
  static void paintBorder(QPainter& painter, const QSizeF& box, double sf, double radius);
  static void paintContent(QPainter& painter, const QSizeF& box, const DeviceCardDesign& design, double sf,
                           const std::optional<devices::Device>& slot);
};

// One entry of the devices list: a device, or an empty slot. A tap asks the tap handler first
// (it refuses while the view has an action pending, and the current device's card never asks);
// an accepted tap plays the 600 ms press bounce and runs the action 150 ms later, only if the
// card still exists then.
class DeviceCard : public QWidget {
 public:
  DeviceCard(const DeviceCardDesign& design, QWidget* parent = nullptr,
             anim::FrameScheduler& scheduler = anim::FrameScheduler::global(),
             time::Clock& clock = time::Clock::global());

  void setSlot(std::optional<devices::Device> slot);
  [[nodiscard]] const std::optional<devices::Device>& slot() const { return _slot; }
  [[nodiscard]] bool isEmptySlot() const { return !_slot.has_value(); }
  // Whether a tap does anything: every card but the current device's.
  [[nodiscard]] bool takesTaps() const { return !_slot || !_slot->isCurrent; }

  // Places the card box at `topLeft` (parent coordinates) at scale factor `sf`.
  void placeBox(QPointF topLeft, double sf);
  [[nodiscard]] QRectF box() const;
  [[nodiscard]] double pressScale() const;
  // The blurred pixels its frost keeps between frames (none while it is laid from the background's
  // own picture), for tests and figures.
  [[nodiscard]] qint64 frostBytes() const { return _frost.bytes(); }

  void setTapHandler(std::function<bool()> accept) { _accept = std::move(accept); }
  void setAction(std::function<void()> action) { _action = std::move(action); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  [[nodiscard]] const QImage& _pressedPanel(qreal dpr);
  void _paintShell(QPainter& painter);
  void _tap();
  void _applyObjectName();

  const DeviceCardDesign& _design;
  time::Clock& _clock;
  std::optional<devices::Device> _slot;
  double _sf = 1;
  double _margin = 0;
  std::function<bool()> _accept;
  std::function<void()> _action;
  anim::AnimationController _scaleController;
  anim::TweenSequence _scaleAnimation;
  async::Subscription _onTick;
  time::TimerHandle _pending;
  // The panel's shadows and fill for the pressed bounce, drawn once per scale.
  paint::CachedPicture<double> _panel{this};
  paint::FrameBuffer _frost{this};  // the blurred background beneath, again at each of its steps
  QImage _shape;                    // the box's coverage over the frost's pixels
  QRectF _shapeBox;
  // At rest: the panel, its border and the texts.
  struct FaceKey {
    double sf;
    bool hasSlot;
    QString name;
    QString subtitle;
    bool takesTaps;
    QString locale;
    bool operator==(const FaceKey&) const = default;
  };
  paint::CachedPicture<FaceKey> _face{this};
  bool _pressed = false;
};

}  // namespace zelk::screens
