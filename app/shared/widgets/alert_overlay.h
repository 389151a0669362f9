#pragma once

#include "app/core/services/alert_presenter.h"
#include "app/shared/widgets/alert_card.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

namespace zelk::app {

struct AlertOverlayDesign {
  static constexpr time::Duration kEntrance{400};
  static constexpr double kTopPadding = 20;  // below the top of the safe area
  static constexpr double kSlide = 100;      // the card comes down from this far above its place
};

// One alert on screen: its card across the top of the window, sliding down into place while it
// fades in, and back up while it fades out when dismissed.
class AlertOverlay : public QWidget {
 public:
  AlertOverlay(AlertType type, QString message, std::function<void()> onDismiss, QWidget* host,
               anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  // Runs the entrance backwards, then calls the on-dismiss action. A second call while the card
  // is on its way out changes nothing.
  void dismiss();
  [[nodiscard]] bool isDismissing() const { return _dismissing; }
  [[nodiscard]] AlertCard* card() const { return _card; }
  // -1 (100 px above its place) to 0, and 0 (hidden) to 1, both eased.
  [[nodiscard]] double slide() const;
  [[nodiscard]] double fade() const;
  // Taken off screen: stops, and never calls its on-dismiss action (that would now remove
  // whichever alert replaced this one).
  void abandon();
  // Follows the host's width and the animation's offset.
  void relayout();

 private:
  AlertCard* _card;
  std::function<void()> _onDismiss;
  anim::AnimationController _controller;
  async::Subscription _onTick;
  async::Subscription _onStatus;
  bool _dismissing = false;
};

// The overlay of one window where alert cards are shown above everything else (the navigator's
// pages included). Taps outside a card reach the widgets beneath, as the cards are the only
// widgets it adds.
class AlertOverlayHost : public QObject, public AlertPresenter {
 public:
  explicit AlertOverlayHost(QWidget* window, anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  // The overlay of the window `widget` lies in, made at first use.
  [[nodiscard]] static AlertOverlayHost& of(QWidget* widget);

  EntryId insert(AlertType type, const QString& message, std::function<void()> onDismiss) override;
  void remove(EntryId entry) override;
  DismissResult requestDismiss(EntryId entry) override;

  // The alerts on screen, oldest first.
  [[nodiscard]] QList<AlertOverlay*> alerts() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> _window;
  anim::FrameScheduler& _scheduler;
  std::map<EntryId, QPointer<AlertOverlay>> _entries;
  EntryId _next = 1;
};

}  // namespace zelk::app
