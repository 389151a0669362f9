/*
 * Swaps keyed children by giving the way in and the way out separate controllers. setChild() first
 * turns the current holder into an Outgoing record that plays a picture backwards, then builds the
 * new holder and runs `_controller` forward on its graphics effect. Quick switches can leave
 * several pictures on their way out at once, and a record removes itself when its controller is
 * dismissed.
 */
#include "foundation/view/cross_fade_switcher.h"

#include "foundation/view/snapshot.h"
#include "foundation/view/ticker_scope.h"
#include "foundation/view/transition_effect.h"

namespace zelk::view {

// Held by pointer in the list, so the raw address kept by its callbacks stays good while the list
// grows or shrinks.
struct CrossFadeSwitcher::Outgoing {
  QPointer<Snapshot> snapshot;
  Transition transition;
  std::unique_ptr<anim::AnimationController> controller;
  async::Subscription values;
  async::Subscription statuses;
};

CrossFadeSwitcher::CrossFadeSwitcher(QWidget* parent) : CrossFadeSwitcher(Options{}, parent) {}

CrossFadeSwitcher::CrossFadeSwitcher(Options options, QWidget* parent, anim::FrameScheduler& scheduler)
    : QWidget(parent), _options(std::move(options)), _scheduler(scheduler) {}

// Listeners are cut and the records dropped while the members they use still exist.
CrossFadeSwitcher::~CrossFadeSwitcher() {
  _values.cancel();
  _statuses.cancel();
  _outgoing.clear();
}

QWidget* CrossFadeSwitcher::currentChild() const { return _holder ? _holder->child() : nullptr; }

bool CrossFadeSwitcher::isSwitching() const {
  return !_outgoing.empty() || (_controller && _controller->isAnimating());
}

void CrossFadeSwitcher::setChild(const QString& key, const WidgetBuilder& build, Transition incoming) {
  // `_hasChild` lets the first call through whatever its key is.
  if (_hasChild && key == _key) {
    return;
  }
  const bool first = !_hasChild;
  _hasChild = true;
  _key = key;

  // The old child leaves as a picture from where its own way in had got to.
  if (_holder) {
    auto out = std::make_unique<Outgoing>();
    out->transition = _transition;
    // A child shown without a transition has no controller and counts as fully in. One replaced at
    // 0.4 of its way in leaves from 0.4.
    const double from = _controller ? _controller->value() : 1.0;
    out->snapshot = Snapshot::of(_holder, this);
    out->snapshot->setGeometry(rect());
    out->snapshot->show();
    // The old listeners act on `_holder`, which will soon be the new child, so they end before it
    // is replaced.
    _values.cancel();
    _statuses.cancel();
    _controller.reset();
    _holder->hide();
    _holder->deleteLater();
    _holder = nullptr;

    out->controller = std::make_unique<anim::AnimationController>(_options.duration, _scheduler);
    out->controller->setValue(from);
    Outgoing* raw = out.get();
    const auto apply = [this, raw](double value) {
      if (raw->snapshot) {
        raw->snapshot->setFrame(raw->transition.at(_options.switchOut.transform(value)));
      }
    };
    // Sets the first frame by hand, so the picture does not show at full strength until the first
    // tick.
    apply(from);
    out->values = out->controller->addListener(apply);
    out->statuses = out->controller->addStatusListener([this, raw](anim::AnimationStatus status) {
      if (status != anim::AnimationStatus::Dismissed) {
        return;
      }
      if (raw->snapshot) {
        raw->snapshot->hide();
        raw->snapshot->deleteLater();
      }
      raw->values.cancel();
      // Inside the controller's own callback: the record goes from the event loop.
      for (auto it = _outgoing.begin(); it != _outgoing.end(); ++it) {
        if (it->get() == raw) {
          std::shared_ptr<Outgoing> later(std::move(*it));
          _outgoing.erase(it);
          QMetaObject::invokeMethod(
              this, [later] {}, Qt::QueuedConnection);
          break;
        }
      }
    });
    // Listed before the reverse starts, so that a dismissal during that call would find its
    // record.
    _outgoing.push_back(std::move(out));
    raw->controller->reverse();
  }

  _transition = incoming;
  _transition.duration = _options.duration;
  _holder = new TickerScope(build ? build() : nullptr, this);
  _holder->setObjectName(QStringLiteral("zelk_switcher_child"));
  _holder->setGeometry(rect());
  _holder->show();
  // Keeps the new child above the pictures still leaving.
  _holder->raise();
  if (first || _transition.isInstant()) {
    return;
  }
  auto* effect = new TransitionEffect(_holder);
  _holder->setGraphicsEffect(effect);
  _controller = std::make_unique<anim::AnimationController>(_options.duration, _scheduler);
  const auto apply = [this](double value) {
    if (!_holder) {
      return;
    }
    if (auto* e = dynamic_cast<TransitionEffect*>(_holder->graphicsEffect())) {
      e->setFrame(_transition.at(_options.switchIn.transform(value)));
    }
  };
  apply(0.0);
  _values = _controller->addListener(apply);
  _statuses = _controller->addStatusListener([this](anim::AnimationStatus status) {
    if (status == anim::AnimationStatus::Completed && _holder) {
      // Qt deletes the effect here; the value listener finds none afterwards and does nothing.
      _holder->setGraphicsEffect(nullptr);
    }
  });
  _controller->forward();
}

void CrossFadeSwitcher::resizeEvent(QResizeEvent*) {
  if (_holder) {
    _holder->setGeometry(rect());
  }
  for (auto& out : _outgoing) {
    if (out->snapshot) {
      out->snapshot->setGeometry(rect());
    }
  }
}

}  // namespace zelk::view
