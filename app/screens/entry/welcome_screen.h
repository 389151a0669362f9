#pragma once

#include "app/core/utils/responsive_scale.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"
#include "foundation/time/clock.h"

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

namespace zelk::screens {

class SlideToStart;
class WelcomeFrames;

struct WelcomeDesign {
  static constexpr time::Duration kEntrance{4000};
  static constexpr time::Duration kFrameTick{33};
  static constexpr int kFrames = 97;
  struct Interval {
    double begin, end;
  };
  static constexpr Interval kHero{0, 0.325};
  static constexpr Interval kSubtitle{0.34, 0.55};
  static constexpr Interval kSlider{0.42, 0.6};
  static constexpr Interval kBadge{0.45, 0.62};
  [[nodiscard]] static constexpr Interval word(int k) { return {0.1 + 0.04 * k, 0.22 + 0.04 * k}; }
  static constexpr double kBadgeWidth = 214.5;
  static constexpr double kBadgeHeight = 119.72;
  static constexpr double kTabletBadgeLift = 15;  // logical pixels
  static constexpr double kColumnWidth = 278;
  static constexpr double kTitleSize = 30;
  static constexpr double kSubtitleSize = 12.95;
  static constexpr double kTrackBottom = 209.0 / 852;  // of the height, above the bottom
  static constexpr double kPhoneHeroWidth = 451.95;
  static constexpr double kPhoneHeroBottom = 320.0 / 852;  // of the height, above the bottom

  // Frame n's file in `folder`: frame_01.webp .. frame_97.webp.
  [[nodiscard]] static QString framePath(const QString& folder, int n);
  // The frame the sequence heads for at a thumb fraction: 1..97.
  [[nodiscard]] static int targetFrame(double progress);
};

// The onboarding screen: a sequence of 97 pictures follows the slide-to-start thumb, and a
// release at 80 % or more plays it on to the last picture and completes onboarding: the
// preference "onboarding_complete" is stored, then the completion callback runs, or without
// one the navigation stack is replaced by "/home".
class WelcomeScreen : public QWidget {
 public:
  explicit WelcomeScreen(std::function<void()> onComplete = {}, QWidget* parent = nullptr);
  ~WelcomeScreen() override;

  [[nodiscard]] int frame() const { return _frame; }
  [[nodiscard]] double progress() const { return _progress; }
  [[nodiscard]] bool isLoaded() const { return _loaded; }
  [[nodiscard]] bool isFrameTimerActive() const { return _frameTimer.isActive(); }
  [[nodiscard]] bool completionRequested() const { return _completionRequested; }
  [[nodiscard]] int frameTicks() const { return _ticks; }
  [[nodiscard]] SlideToStart* slider() const { return _slider; }
  [[nodiscard]] anim::AnimationController& entrance() { return _entrance; }
  // The folder of the form factor the sequence was loaded for.
  [[nodiscard]] QString folder() const { return _folder; }
  // The decoded pictures, while the sequence plays; null once onboarding completed.
  [[nodiscard]] const WelcomeFrames* frames() const { return _frames.get(); }
  // Where the pictures are drawn: all a frame step repaints.
  [[nodiscard]] QRect frameRect() const;
  // The pictures' box before the entrance's rise.
  [[nodiscard]] QRectF heroRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Geometry;
  [[nodiscard]] Geometry _geometry() const;
  void _layout();
  void _load();
  void _frameDecoded(int n, const QImage& image);
  void _setProgress(double progress);
  void _syncFrameTimer();
  void _stepFrame();
  void _scheduleCompletion();
  void _completeOnboarding();
  [[nodiscard]] QImage _frameImage();
  void _paintOver(QPainter& painter, const Geometry& g, double t);

  std::function<void()> _onComplete;
  anim::AnimationController _entrance;
  async::Subscription _entranceTick;
  async::Subscription _lifecycle;
  time::TimerHandle _frameTimer;
  time::TimerHandle _loadStart;
  SlideToStart* _slider;
  QString _folder;
  QString _folderPath;  // resolved once
  double _progress = 0;
  int _frame = 1;
  int _ticks = 0;
  bool _loaded = false;
  bool _completionRequested = false;
  bool _completionPending = false;
  bool _completed = false;
  std::unique_ptr<WelcomeFrames> _frames;
  QElapsedTimer _sinceFirstPaint;
  QImage _shownFrame;  // kept on screen until the next one is decoded
  int _shownNumber = 0;
  QImage _badge;
  // What lies under and over the pictures once the entrance is done, kept per size: a frame
  // step then only copies three images.
  QImage _under;
  QImage _over;
  QSize _layersFor;
};

}  // namespace zelk::screens
