#pragma once

#include "foundation/animation/animation_controller.h"
#include "foundation/view/route_table.h"
#include "foundation/view/transition.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace zelk::view {

class Snapshot;
class TickerScope;

// Shows one keyed child over its whole area and cross-fades when the key
// changes: the new child comes in with its transition while the old one leaves
// by its own transition played backwards. The old child is deleted at once and
// a snapshot of it plays its way out, so a widget never lives in two places.
//
//   switcher->setChild("tabs", [this] { return new TabArea(...); });
//   switcher->setChild(QString::number(depth), build, Transition::rise());
//
// Setting the key already shown keeps the current child and builds nothing.
class CrossFadeSwitcher : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    time::Duration duration{300};
    anim::Curve switchIn = anim::curves::easeOutCubic();
    anim::Curve switchOut = anim::curves::easeInCubic();
  };

  explicit CrossFadeSwitcher(QWidget* parent = nullptr);
  CrossFadeSwitcher(Options options, QWidget* parent = nullptr,
                    anim::FrameScheduler& scheduler = anim::FrameScheduler::global());
  ~CrossFadeSwitcher() override;

  // `incoming` chooses the look (fade, rise ...); its duration is the switcher's.
  void setChild(const QString& key, const WidgetBuilder& build, Transition incoming = Transition::fade());

  [[nodiscard]] QString currentKey() const { return _key; }
  [[nodiscard]] QWidget* currentChild() const;
  [[nodiscard]] bool isSwitching() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Outgoing;

  Options _options;
  anim::FrameScheduler& _scheduler;
  QString _key;
  bool _hasChild = false;
  QPointer<TickerScope> _holder;
  Transition _transition;
  std::unique_ptr<anim::AnimationController> _controller;
  async::Subscription _values;
  async::Subscription _statuses;
  std::vector<std::unique_ptr<Outgoing>> _outgoing;
};

}  // namespace zelk::view
