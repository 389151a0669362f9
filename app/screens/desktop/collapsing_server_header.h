#pragma once

#include "app/core/utils/responsive_scale.h"
#include "app/core/widgets/glass/liquid_glass_effect.h"
#include "app/features/servers/server.h"
#include "app/features/vpn/models/vpn_state.h"
#include "app/shared/utils/monotonic_instant.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/time/clock.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace zelk::screens {

struct CollapsingServerHeaderDesign {
  static constexpr double kCollapseRange = 161;  // 271 expanded, 110 collapsed
  static constexpr double kExpandedHeight = 271;
  static constexpr double kCollapsedHeight = 110;
  static constexpr QRgb kCaptionColour = 0xFFC1C1C1;
  static constexpr double kCaptionSize = 18.2;
  static constexpr QRgb kCardFill = 0x80000000;
  static constexpr double kShadowSize = 11.0036;
  static constexpr QRgb kOuterCircle = 0x05D9D9D9;
  static constexpr QRgb kMiddleCircle = 0x08D9D9D9;
  static constexpr QRgb kActiveCircle = 0xFFD9D9D9;
  static constexpr QRgb kIdleCircle = 0xFF3B3B3B;
  static constexpr QRgb kActiveIconTint = 0xBF000000;
  static constexpr QRgb kIdleIconTint = 0xB3000000;
  static constexpr QRgb kTitleColour = 0xFFC1C1C1;
  static constexpr QRgb kEmptyTextColour = 0xFF4F4F4F;
  static constexpr QRgb kPillFill = 0x634A4A4A;  // 0xFF4A4A4A at 0.39
  static constexpr QRgb kPillText = 0xFF6B6B6B;
  static constexpr double kPillHeight = 25, kPillPadding = 14, kPillRadius = 12.25, kPillTextSize = 13.65;
  static constexpr QRgb kTimerColour = 0xFFC1C1C1;
  static constexpr QRgb kIpColour = 0xFF4F4F4F;
};

// Every position of the header between its expanded (t = 0) and collapsed (t = 1) form,
// in the header's coordinates; the whole layout comes from (t, scale, width, height).
struct CollapsingHeaderLayout {
  double t = 0;
  QRectF caption;
  double captionOpacity = 1;
  QRectF card;
  double cardRadius = 0;
  QRectF circles;  // the outer circle's square
  double middleDiameter = 0, innerDiameter = 0, iconSize = 0;
  QRectF flag;
  QPointF titleTopLeft;
  double titleSize = 0;
  QPointF tagsTopLeft;
  double tagGap = 0;
  QRectF expandedButton, collapsedButton;
  double expandedOpacity = 0, collapsedOpacity = 0;
  double timerRight = 0, timerTop = 0, timerSize = 0;
  double ipRight = 0, ipTop = 0, ipSize = 0;

  [[nodiscard]] static CollapsingHeaderLayout compute(double progress, const ui::ResponsiveScale& scale,
                                                      const QSizeF& box, double topSpacing, double bottomSpacing);
};

// The header's glass button with its press bounce (900 ms: to 0.88 and back on an elastic
// curve); the action runs at once.
class PressAnimatedGlassButton final : public QWidget {
  Q_OBJECT

 public:
  struct Look {
    double borderRadius = 0;
    double fontSize = 0;
    QColor backgroundColor;
    QColor textColor;
    QString label;
    ui::LiquidGlassConfig glass;
    bool operator==(const Look&) const = default;
  };

  PressAnimatedGlassButton(std::function<void()> onTap, QWidget* parent,
                           anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  void setLook(const Look& look, double scaleFactor);
  void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }
  void setOpacity(double opacity);
  [[nodiscard]] const Look& look() const { return _look; }
  [[nodiscard]] double pressScale() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _paintButton(QPainter& painter);

  std::function<void()> _onTap;
  anim::AnimationController _controller;
  async::Subscription _values;
  Look _look;
  quint64 _lookGeneration = 0;
  double _sf = 1;
  double _opacity = 1;
  bool _pressed = false;
  // At rest, by the generation of the look.
  paint::CachedPicture<quint64> _face;
};

// The desktop card of the selected server over the grid, collapsing with the wheel.
class CollapsingServerHeader final : public QWidget {
  Q_OBJECT

 public:
  struct Config {
    double progress = 0;
    ui::ResponsiveScale scale{1440, 900};
    std::optional<servers::Server> server;
    vpn::VpnState vpnState = vpn::VpnInitial{};
    std::function<void()> onConnect;
    std::function<void()> onDisconnect;
    double topSpacing = 15.8;
    double bottomSpacing = 16;
  };

  explicit CollapsingServerHeader(QWidget* parent = nullptr,
                                  anim::FrameScheduler& scheduler = anim::FrameScheduler::global(),
                                  time::Clock& clock = time::Clock::global());
  ~CollapsingServerHeader() override;

  void setConfig(Config config);
  void setProgress(double progress);
  [[nodiscard]] const Config& config() const { return _config; }

  [[nodiscard]] CollapsingHeaderLayout layout() const;
  [[nodiscard]] bool isActive() const;
  // The address of the IP row, none when the row is hidden.
  [[nodiscard]] std::optional<QString> ipAddress() const;
  // "HH:MM:SS", none when the timer is hidden.
  [[nodiscard]] std::optional<QString> timerText() const;
  [[nodiscard]] PressAnimatedGlassButton* button() const { return _button; }
  [[nodiscard]] QStringList tags() const;
  // The timer's second tick runs only while the header is connected and shown.
  [[nodiscard]] bool isTicking() const { return _tick.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void _update();
  void _syncTimer();
  // Marks the picture stale and repaints: every change of what the header shows goes here.
  void _invalidate();
  void _paintContent(QPainter& painter);

  Config _config;
  anim::FrameScheduler& _scheduler;
  time::Clock& _clock;
  QPointer<PressAnimatedGlassButton> _button;
  bool _buttonExpanded = true;
  time::TimerHandle _tick;
  // Where the connection the timer counts began, on the monotonic clock.
  std::optional<shared::MonotonicInstant> _since;
  quint64 _generation = 0;
  // The header at the generation of what it shows.
  paint::CachedPicture<quint64> _picture;
};

}  // namespace zelk::screens
