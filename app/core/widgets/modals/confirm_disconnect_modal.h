#pragma once

#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/glass/liquid_glass_effect.h"
#include "foundation/paint/shadow.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"
#include "foundation/time/clock.h"

#include <QCoroTask>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace zelk::ui {

struct DisconnectModalDesign {
  static constexpr double kDesktopFactor = 1.45;  // on windows wider than 1370
  // Design sizes, times the scale factor and the desktop factor.
  static constexpr double kCardWidth = 319;
  static constexpr double kPaddingX = 24;
  static constexpr double kPaddingY = 28;
  static constexpr double kRadius = 25;
  static constexpr QRgb kCardFill = 0xFF080808;
  static constexpr double kBorderWidth = 0.65;
  static constexpr double kIconSize = 42;
  static constexpr double kIconGap = 16;
  static constexpr double kTitleSize = 18;
  static constexpr double kTitleGap = 10;
  static constexpr double kMessageSize = 14;
  static constexpr QRgb kMessageColour = 0xFF6B6B6B;
  static constexpr double kButtonsGap = 24;
  static constexpr double kButtonHeight = 49;
  static constexpr double kButtonRadius = 35.36;
  static constexpr double kButtonSpacing = 10;
  static constexpr double kLabelSize = 15;
  static constexpr double kShadowUnit = 11.05;  // scaled by the scale factor only
  static constexpr double kGlassWidth = 271;    // glass design units, times the desktop factor
  static constexpr double kGlassRadius = 24.5;
  static constexpr double kBackdropOpacity = 0.5;
  static constexpr double kEnteringScale = 0.95;
  static constexpr time::Duration kEntrance{250};
  static constexpr time::Duration kExit{200};
  static constexpr time::Duration kBounce{600};
  static constexpr time::Duration kActionDelay{150};
  static constexpr double kPressedScale = 0.92;

  static inline const QString kIconAsset = QStringLiteral("assets/icons/octagon_warning.svg");
  // Fixed texts: the same in every interface language.
  static inline const QString kTitle = QStringLiteral("Вы уверены?");
  static inline const QString kMessage = QStringLiteral("Вы собираетесь выйти из VPN\nна устройстве: ");
  static inline const QString kConfirm = QStringLiteral("Подтвердить");
  static inline const QString kCancel = QStringLiteral("Нет");

  // 1.45 on desktops, else 1.
  [[nodiscard]] static double sizeFactor(const ResponsiveScale& scale);

  // The dark button's shadows and glass: the shadows follow the scale factor only, the glass's
  // design sizes the size factor (the glass multiplies them by the scale factor itself).
  [[nodiscard]] static std::vector<paint::BoxShadow> cancelShadows(const ResponsiveScale& scale);
  [[nodiscard]] static LiquidGlassConfig cancelGlass(const ResponsiveScale& scale);

  // Where everything sits, in the page's coordinates, with the card at rest.
  struct Layout {
    double k = 1;  // scale factor times size factor
    QRectF card, icon, title, message, confirm, cancel;
  };
  [[nodiscard]] static Layout layout(const ResponsiveScale& scale, const QSizeF& page, const QString& deviceName,
                                     const QPaintDevice* device = nullptr);
};

// Paints the whole dialog page from its layout and animation values: the dimmed backdrop and the
// card with its column (faded by t and scaled about its centre), each button at its own bounce.
class DisconnectModalPainter {
 public:
  struct State {
    double t = 1;  // eased entrance progress
    double confirmScale = 1;
    double cancelScale = 1;
  };
  static void paint(QPainter& painter, const ResponsiveScale& scale, const QSizeF& page,
                    const DisconnectModalDesign::Layout& layout, const QString& deviceName, const State& state);
  // The parts, at rest and in page coordinates: the card with its column but the buttons, and one
  // button (the dark one's shadows reach beyond its rectangle by buttonMargin).
  static void paintCard(QPainter& painter, const DisconnectModalDesign::Layout& layout, const QString& deviceName);
  static void paintButton(QPainter& painter, const ResponsiveScale& scale, const QRectF& rect, double k, bool dark,
                          const QString& label);
  [[nodiscard]] static double buttonMargin(const ResponsiveScale& scale);
  // The page from layers of the card and the buttons rendered at rest, moved and faded as one
  // frame of the entrance or a bounce asks: what the page draws on every frame.
  struct Layers {
    QImage card, confirm, cancel;
    QRectF cardRect, confirmRect, cancelRect;  // where each layer lies at rest
  };
  [[nodiscard]] static Layers renderLayers(const ResponsiveScale& scale, const DisconnectModalDesign::Layout& layout,
                                           const QString& deviceName, qreal dpr);
  static void paintLayers(QPainter& painter, const QSizeF& page, const DisconnectModalDesign::Layout& layout,
                          const Layers& layers, const State& state);
};

// One of the dialog's two buttons as a tap target: a 600 ms press bounce, and its action 150 ms
// after the tap. The page paints it.
class ModalButton : public QWidget {
 public:
  ModalButton(QString label, bool dark, std::function<void()> action, QWidget* parent,
              anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  [[nodiscard]] const QString& label() const { return _label; }
  [[nodiscard]] bool isDark() const { return _dark; }
  [[nodiscard]] double pressScale() const;
  // Asked at each tap; false refuses it (no bounce, no action).
  void setTapGate(std::function<bool()> gate) { _gate = std::move(gate); }
  // Called on every tick of the bounce.
  void setOnFrame(std::function<void()> onFrame) { _onFrame = std::move(onFrame); }

 private:
  void _handleTap();

  QString _label;
  bool _dark;
  std::function<void()> _action;
  std::function<void()> _onFrame;
  std::function<bool()> _gate;
  anim::FrameScheduler& _scheduler;
  anim::AnimationController _scaleController;
  anim::TweenSequence _scaleAnimation;
  async::Subscription _onTick;
  time::TimerHandle _pending;
};

// The dialog's page: it enters as it is made and answers through the navigator that shows it.
// The first choice is the answer: later taps, on a button or the backdrop, change nothing.
class DisconnectModalContent : public QWidget {
 public:
  explicit DisconnectModalContent(QString deviceName, QWidget* parent = nullptr,
                                  anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  [[nodiscard]] const QString& deviceName() const { return _deviceName; }
  [[nodiscard]] double progress() const;  // t: the eased entrance
  [[nodiscard]] bool isClosing() const { return _closing; }
  [[nodiscard]] const DisconnectModalDesign::Layout& currentLayout() const { return _layout; }
  [[nodiscard]] ModalButton* confirmButton() const { return _confirm; }
  [[nodiscard]] ModalButton* cancelButton() const { return _cancel; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Runs the entrance backwards, then closes the page with the answer.
  void _dismiss(bool result);
  void _relayout();

  QString _deviceName;
  anim::AnimationController _controller;
  async::Subscription _onTick;
  async::Subscription _onStatus;
  ModalButton* _confirm;
  ModalButton* _cancel;
  DisconnectModalDesign::Layout _layout;
  DisconnectModalPainter::Layers _layers;  // rendered again when the layout or pixel ratio change
  qreal _layersRatio = 0;
  bool _chosen = false;  // a button was tapped: its answer is on its way
  bool _closing = false;
  bool _result = false;
};

// Asks to log the VPN out on another device, naming it: true for "Подтвердить", false for "Нет"
// or a tap on the backdrop, none when the dialog closes any other way (Escape, the page beneath
// going away, no navigator above `context`). Shown over the outermost navigator above `context`.
[[nodiscard]] QCoro::Task<std::optional<bool>> showDisconnectConfirmation(
    QWidget* context, QString deviceName, anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

}  // namespace zelk::ui
