#pragma once

#include "app/core/mixins/lifecycle_animation_mixin.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/animation/app_lifecycle.h"
#include "foundation/async/subscription.h"
#include "foundation/time/clock.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace zelk::screens {

struct TariffCardDesign {
  static constexpr double kWidth = 319;
  static constexpr double kHeight = 417;
  static constexpr double kPlateTop = -80;
  static constexpr double kPlateHeight = 514;
  static constexpr double kBodyTop = -42;
  static constexpr double kBodyHeight = 476;
  static constexpr double kRadius = 25;
  static constexpr QRgb kGold = 0xFFFFCC63;
  static constexpr double kShadow = 11;
  static constexpr double kStroke = 0.65;
  static constexpr double kOutline = 0.5;
  static constexpr double kBandTop = -65;
  static constexpr double kBandCrownWidth = 13;
  static constexpr double kBandCrownHeight = 9.3;
  static constexpr double kBandGap = 8;
  static constexpr double kBandSize = 13;
  // Inside the black body:
  static constexpr QPointF kGlowCentre{60 + 100, 420 + 258.7 / 2};
  static constexpr double kGlowDiameter = 200;
  static constexpr double kGlowSigma = 75;
  static constexpr double kCornerGlow = 50;
  static constexpr double kCornerInset = -25;
  static constexpr double kCornerSigma = 15;
  static constexpr double kCornerOpacity = 0.07;
  static constexpr QPointF kCrown{24, 23};
  static constexpr double kCrownCircle = 45;
  static constexpr double kCrownShadow = 12.375;
  static constexpr double kCrownWidth = 20.39;
  static constexpr double kCrownHeight = 14.54;
  static constexpr QPointF kPriceRow{24, 93};
  static constexpr double kPriceSize = 20;
  static constexpr double kPriceGap = 6;
  static constexpr double kSmallSize = 12.9455;
  static constexpr double kSmallLineHeight = 1.3131976362442548;
  static constexpr QPointF kSubtitle{24, 119};
  static constexpr double kFeatureLeft = 24;
  static constexpr double kFeatureTop = 166;
  static constexpr double kFeatureStep = 23;
  static constexpr double kCheckWidth = 13;
  static constexpr double kCheckHeight = 11;
  static constexpr double kCheckGap = 15;
  static constexpr double kFeatureSize = 10.3275;
  static constexpr double kFeatureLineHeight = 1.2587751149842652;
  static constexpr QRgb kGrey = 0xFF6B6B6B;
  static constexpr double kButtonTop = 397;
  static constexpr double kButtonWidth = 241;
  static constexpr double kButtonHeight = 49;
  static constexpr double kButtonRadius = 35.36;
  static constexpr double kButtonShadow = 11.05;
  static constexpr double kButtonLabelSize = 13;
  static constexpr double kButtonLineHeight = 1.3076923076923077;
  static constexpr time::Duration kGlow{6000};
  static constexpr time::Duration kWave{1400};
  static constexpr time::Duration kWaveFirst{1000};
  static constexpr time::Duration kWaveEvery{15000};
  static constexpr time::Duration kPress{900};
  static constexpr time::Duration kPulse{5000};
  // The drawing reaches beyond the 319 x 417 box: the plate above it, shadows around it.
  static constexpr double kMargin = 30;
};

// The wave's scale of feature row `index` at wave value v.
[[nodiscard]] double tariffWaveScale(int index, double v);

// The black and gold tariff card of the phone and tablet tariff page, with its gold start
// button: the monthly price, the plan's features and a glow that pulses. Every 15 s a wave
// runs over the feature rows (first 1 s after it is shown); like the loops it rests while
// the application is paused. It paints into its host's painter so the host can fade it.
class TariffCard {
 public:
  using Repaint = std::function<void()>;

  TariffCard(QWidget* host, Repaint repaint, anim::FrameScheduler& scheduler = anim::FrameScheduler::global());
  ~TariffCard();
  TariffCard(const TariffCard&) = delete;
  TariffCard& operator=(const TariffCard&) = delete;

  void setUnit(double unit);
  void setContent(const QString& price, const QStringList& features);
  void setOnPressed(std::function<void()> onPressed) { _onPressed = std::move(onPressed); }
  // Starts the wave loop once; the host calls it after its first frame.
  void startWaveLoop();

  // The card's box (319 x 417 units) starts at `origin` in the host's coordinates.
  void paint(QPainter& painter, const QPointF& origin);
  [[nodiscard]] QRectF buttonRect(const QPointF& origin) const;
  [[nodiscard]] QRectF bounds(const QPointF& origin) const;
  void press();

  [[nodiscard]] const anim::AnimationController& glow() const { return _glowController; }
  [[nodiscard]] const anim::AnimationController& wave() const { return _waveController; }
  [[nodiscard]] const anim::AnimationController& pulse() const { return _pulseController; }
  [[nodiscard]] const anim::AnimationController& pressController() const { return _pressController; }
  [[nodiscard]] double buttonScale() const;
  [[nodiscard]] int waveRuns() const { return _waveRuns; }
  [[nodiscard]] const QString& price() const { return _price; }
  [[nodiscard]] const QStringList& features() const { return _features; }
  // Names everything the card's drawing depends on now: a host that keeps the drawing draws
  // it again when this changes.
  [[nodiscard]] QString drawingKey() const;

 private:
  void _renderStatic(qreal dpr);
  void _runWave();
  void _scheduleWave(time::Duration delay);
  void _onLifecycle(anim::AppLifecycleState state);

  QWidget* _host;
  Repaint _repaint;
  anim::FrameScheduler& _scheduler;
  double _unit = 1;
  QString _price;
  QStringList _features;
  std::function<void()> _onPressed;
  anim::AnimationController _glowController;
  anim::AnimationController _waveController;
  anim::AnimationController _pressController;
  anim::AnimationController _pulseController;
  anim::TweenSequence _pressScale;
  std::unique_ptr<ui::LifecycleAnimationMixin> _mixin;
  async::Subscription _ticks[4];
  async::Subscription _lifecycle;
  time::TimerHandle _waveTimer;
  bool _waveStarted = false;
  int _waveRuns = 0;
  QImage _static;
  std::vector<QImage> _rows;
  QImage _button;
  QString _cacheKey;
};

}  // namespace zelk::screens
