#pragma once

#include "app/core/widgets/painters/text_block.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"

#include <QImage>
#include <QWidget>

#include <functional>

namespace zelk::screens {

class ChevronArrows;

struct SlideToStartDesign {
  static constexpr double kWidth = 278;
  static constexpr double kHeight = 65;
  static constexpr double kRadius = 35.36;
  static constexpr double kThumb = 48.4;
  static constexpr double kInset = 8;
  static constexpr double kLabelSize = 20;
  static constexpr QRgb kLabel = 0xFF6B6B6B;
  static constexpr double kChevronsRight = 25;
  // The label is centred in the track and stays clear of the resting thumb and the chevrons
  // by this much, shrinking to no less than kLabelMinSize and elided below that.
  static constexpr double kLabelClearance = 6;
  static constexpr double kLabelMinSize = 12;
  static constexpr double kCompleteAt = 0.8;
  static constexpr time::Duration kReset{300};
  static constexpr QRgb kLoadingThumb = 0xFFC1C1C1;
  static constexpr double kLoadingRadius = 35.2;
  static constexpr double kSpinner = 20;
  static constexpr double kSpinnerStroke = 2;
  // The stroke of the border reaches past the track by half its width.
  static constexpr int kMargin = 2;
  // The thumb's travel.
  [[nodiscard]] static constexpr double maxDrag(double sf) { return (kWidth - kThumb - 2 * kInset) * sf; }
  // The widest the centred label may be.
  [[nodiscard]] static double labelRoom(double sf);
};

// The thumb of the track: the arrow picture, or a spinner once the release has completed.
class SliderThumb : public QWidget {
 public:
  explicit SliderThumb(QWidget* parent = nullptr);

  void setScaleFactor(double sf);
  void setLoading(bool loading);
  [[nodiscard]] bool isLoading() const { return _loading; }

  std::function<void()> onDragStart;
  std::function<void(double dx)> onDragUpdate;
  std::function<void()> onDragEnd;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  double _sf = 1;
  bool _loading = false;
  bool _dragging = false;
  double _lastX = 0;
  anim::AnimationController _spin;
  async::Subscription _spinRepaint;
};

// The slide-to-start track: the thumb is dragged to the right; a release at 80 % of the travel
// or more completes (once), a shorter one springs back over 300 ms. Reports the thumb's
// fraction of the travel at every move.
//
// Once a release has completed, the thumb turns into a spinner at once and takes no more
// drags.
class SlideToStart : public QWidget {
 public:
  SlideToStart(std::function<void()> onComplete, std::function<void(double)> onProgress, QWidget* parent = nullptr,
               anim::FrameScheduler& scheduler = anim::FrameScheduler::global());
  ~SlideToStart() override;

  void setScaleFactor(double sf);
  // Completion was requested (by the owner): the loading thumb, no drags.
  void setCompleting(bool completing);
  [[nodiscard]] bool isCompleting() const { return _completing; }

  [[nodiscard]] double drag() const { return _drag; }
  [[nodiscard]] double progress() const;
  [[nodiscard]] double maxDrag() const { return SlideToStartDesign::maxDrag(_sf); }
  [[nodiscard]] SliderThumb* thumb() const { return _thumb; }
  [[nodiscard]] ChevronArrows* chevrons() const { return _chevrons; }
  [[nodiscard]] const anim::AnimationController& resetController() const { return _resetController; }

  // The drag steps as the thumb reports them.
  void dragUpdate(double dx);
  void dragEnd();
  void setLabel(const QString& label);
  // The label as it is drawn: its text and size.
  [[nodiscard]] ui::FittedLine fittedLabel() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _setDrag(double drag);
  void _placeChildren();
  [[nodiscard]] QRectF _track() const;

  std::function<void()> _onComplete;
  std::function<void(double)> _onProgress;
  double _sf = 1;
  double _drag = 0;
  bool _completing = false;
  anim::AnimationController _resetController;
  double _resetFrom = 0;
  async::Subscription _resetTick;
  SliderThumb* _thumb;
  ChevronArrows* _chevrons;
  QString _label;
  mutable QImage _surface;  // fill, border and inner shadows: they never move
  mutable QSize _surfaceSize;
};

}  // namespace zelk::screens
