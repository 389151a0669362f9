#pragma once

#include <QObject>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace zelk::ui {

// The one way a kit widget or a screen control is tapped: a left press on one of its painted
// targets (the whole widget, a disc, a pill, one of several boxes), then a release on the same
// target. A release elsewhere, the widget disabled or hidden mid-press, or the cursor leaving
// it cancels the press. While the widget has the keyboard focus, Space, Return and Enter tap
// its target 0. It watches the widget's events; the widget keeps only its paint and its
// reactions.
class TapHandler : public QObject {
 public:
  // What a point lands on: a target (0 and up), kNoTarget (the press is taken, so nothing
  // beneath reacts, but taps nothing) or kPassThrough (the press goes to the widgets beneath).
  static constexpr int kNoTarget = -1;
  static constexpr int kPassThrough = -2;
  using HitTest = std::function<int(QPointF)>;

  struct Callbacks {
    // A press landed on `target` at `at` (widget coordinates).
    std::function<void(int target, QPointF at)> pressed;
    // The press was released at `at` on the target it began on, or a key activated the
    // target (`at` is then the widget's centre).
    std::function<void(int target, QPointF at)> tapped;
    // The press ended without a tap.
    std::function<void(int target)> cancelled;
  };

  // Targets: 0 on the whole widget's rectangle, else passes through.
  static HitTest wholeWidget(const QWidget* widget);
  // Target 0 where `inside` holds; elsewhere the press passes through, or is taken when
  // `takeMisses` (so nothing beneath reacts).
  static HitTest area(std::function<bool(QPointF)> inside, bool takeMisses = false);

  TapHandler(QWidget* widget, HitTest hit, Callbacks callbacks);
  // Only a tap on target 0 matters.
  TapHandler(QWidget* widget, HitTest hit, std::function<void()> tapped);

  // The target a press now holds, if any.
  [[nodiscard]] std::optional<int> pressedTarget() const;
  [[nodiscard]] bool isPressed() const { return pressedTarget().has_value(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _cancel();

  QWidget* _widget;
  HitTest _hit;
  Callbacks _callbacks;
  // The target of the press now held; kNoTarget for a press taken on none.
  std::optional<int> _pressed;
};

}  // namespace zelk::ui
