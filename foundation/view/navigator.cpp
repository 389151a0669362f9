/*
 * Runs a stack of pages, each inside its own frame, and gives whoever opens one a task that ends
 * with the page's answer. _pushEntry() puts an entry on the stack and starts its way in; _remove()
 * answers it and either moves it to `_leaving` for its way out or discards it at once. `_doomed`
 * holds replaced pages that stay drawn until the new page is in place. One list owns an entry at a
 * time, and _discard() is where its life ends, whether by a finished animation or by the page
 * being deleted.
 */
#include "foundation/view/navigator.h"

#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/process/free_memory.h"
#include "foundation/view/transition_effect.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace zelk::view {

Q_LOGGING_CATEGORY(lcNavigator, "zelk.view.navigator")

void PageAnswerState::complete(PageAnswer value) {
  // The first answer wins. _discard() and the navigator's destructor answer none even for pages
  // that pop() has already answered, and those late calls must change nothing.
  if (done) {
    return;
  }
  done = true;
  answer = std::move(value);
  // Emptied before the loop, so code that resumes right away cannot disturb the list being walked.
  const auto resumeNow = std::exchange(waiters, {});
  for (auto handle : resumeNow) {
    if (auto* app = QCoreApplication::instance()) {
      // Waiting code resumes from the event loop, after the current call has finished. Otherwise a
      // coroutine that opens another page as soon as it has its answer would change the stack in
      // the middle of _remove().
      QMetaObject::invokeMethod(
          app, [handle] { handle.resume(); }, Qt::QueuedConnection);
    } else {
      handle.resume();
    }
  }
}

namespace {

// Waits on the shared state and not on the entry, so the answer can still be read after the entry
// is gone. An answer already given is returned without suspending.
struct AnswerAwaiter {
  std::shared_ptr<PageAnswerState> state;

  [[nodiscard]] bool await_ready() const noexcept { return state->done; }
  void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
  [[nodiscard]] PageAnswer await_resume() const { return state->answer; }
};

}  // namespace

namespace detail {

// Holds one page at the navigator's full size. A modal frame draws the barrier
// behind its page and takes every click its page leaves, so nothing beneath
// gets one.
class PageFrame : public QWidget {
 public:
  PageFrame(Navigator* navigator, QWidget* page, std::optional<ModalOptions> modal)
      : QWidget(navigator), _navigator(navigator), _page(page), _modal(std::move(modal)) {
    setObjectName(QStringLiteral("zelk_page_frame"));
    page->setParent(this);
    page->show();
    if (_modal) {
      // Lets the frame hold the keyboard itself, so Escape reaches it even when nothing inside the
      // page has the focus.
      setFocusPolicy(Qt::StrongFocus);
    }
  }

  [[nodiscard]] bool isModal() const { return _modal.has_value(); }

  void setProgress(double progress) {
    if (progress == _progress) {
      return;
    }
    _progress = progress;
    // The page's own look is changed by the graphics effect; a repaint here is needed just for a
    // barrier that can be seen.
    if (_modal && _modal->barrier.alpha() > 0) {
      update();
    }
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (_page) {
      _page->setGeometry(rect());
    }
  }

  void paintEvent(QPaintEvent*) override {
    if (!_modal || _modal->barrier.alpha() == 0 || _progress <= 0.0) {
      return;
    }
    QColor barrier = _modal->barrier;
    // A barrier of opacity 0.5 at progress 0.5 is drawn at 0.25. The clamp is there for easing
    // curves that overshoot 1.
    barrier.setAlphaF(barrier.alphaF() * std::clamp(_progress, 0.0, 1.0));
    QPainter(this).fillRect(rect(), barrier);
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (!_modal) {
      // An ignored press goes on to the parent widget.
      event->ignore();
      return;
    }
    event->accept();
    if (_modal->dismissOnBarrier && _page) {
      // pop() refuses a page that is not on top, so a press on a page already closing does
      // nothing.
      _navigator->pop(_page);
    }
  }

  void keyPressEvent(QKeyEvent* event) override {
    // Qt hands a key up from the focused widget until one accepts it, so a page that uses Escape
    // itself comes first.
    if (_modal && _modal->dismissOnEscape && event->key() == Qt::Key_Escape && _page) {
      event->accept();
      _navigator->pop(_page);
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  Navigator* _navigator;
  QPointer<QWidget> _page;
  std::optional<ModalOptions> _modal;
  // Starts at full, so a frame shown without a transition draws its whole barrier.
  double _progress = 1.0;
};

// The record of one page from push to discard. Animation callbacks hold its raw address, so it
// lives on the heap and moves between lists by pointer.
struct NavigatorEntry {
  quint64 id = 0;
  QString name;
  QPointer<PageFrame> frame;
  QPointer<QWidget> page;
  const QObject* pageIdentity = nullptr;  // compared only; the page may be mid-destruction
  std::optional<ModalOptions> modal;
  Transition transition;
  // Shared with the task handed to the opener, which may outlive this entry.
  std::shared_ptr<PageAnswerState> answer = std::make_shared<PageAnswerState>();
  std::shared_ptr<anim::TickerMode> mode;
  quint64 ownerId = 0;  // a modal's page beneath
  std::unique_ptr<anim::AnimationController> controller;
  async::Subscription values;
  async::Subscription statuses;
  // True while the way in runs. The page does not yet hide what lies beneath it.
  bool entering = false;
  bool forward = true;
  QMetaObject::Connection destroyedConnection;

  ~NavigatorEntry() {
    QObject::disconnect(destroyedConnection);
    values.cancel();
    statuses.cancel();
  }
};

}  // namespace detail

Navigator::Navigator(QWidget* parent, anim::FrameScheduler& scheduler) : QWidget(parent), _scheduler(scheduler) {
  setObjectName(QStringLiteral("navigator"));
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    _focusConnection =
        connect(app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { _onFocusChanged(now); });
  }
}

Navigator::~Navigator() {
  // Deleting pages can move the focus, and the handler must not run once the lists are going away.
  QObject::disconnect(_focusConnection);
  for (auto* list : {&_stack, &_leaving, &_doomed}) {
    for (auto& entry : *list) {
      // The pages are deleted later as children of this widget, when the lists that the handler
      // searches no longer exist.
      QObject::disconnect(entry->destroyedConnection);
      // Without an answer, coroutines waiting on open pages would stay suspended for good.
      entry->answer->complete(std::nullopt);
    }
  }
  _stack.clear();
  _leaving.clear();
  _doomed.clear();
}

void Navigator::setRoutes(RouteTable routes) { _routes = std::move(routes); }

Navigator* Navigator::of(const QWidget* widget) {
  // The search starts at the parent, so a navigator passed in finds the one around it and not
  // itself.
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(w)) {
      return navigator;
    }
  }
  return nullptr;
}

QCoro::Task<PageAnswer> Navigator::push(QWidget* page, Transition transition) {
  auto* entry = _pushEntry(page, transition, std::nullopt, {});
  // A refused push still gives a task, which ends with no answer, so the caller can await it
  // without checking first.
  return entry ? _answerOf(entry->answer) : _none();
}

QCoro::Task<PageAnswer> Navigator::pushNamed(const QString& name) {
  const auto route = _routes.find(name);
  if (!route) {
    qCWarning(lcNavigator).noquote() << "There is no route named" << name << "; nothing opens";
    return _none();
  }
  auto* entry = _pushEntry(route->build(), route->transition, std::nullopt, name);
  return entry ? _answerOf(entry->answer) : _none();
}

QCoro::Task<PageAnswer> Navigator::pushAndRemoveAll(QWidget* page, Transition transition) {
  // _pushEntry() makes the same checks, but by then the old pages would be off the stack and a
  // refusal would leave it empty.
  if (!page || pageOf(page)) {
    qCWarning(lcNavigator) << "pushAndRemoveAll needs a new page";
    return _none();
  }
  // Every open page answers none now and stays drawn until the new page is in place.
  while (!_stack.empty()) {
    auto entry = std::move(_stack.back());
    _stack.pop_back();
    entry->answer->complete(std::nullopt);
    if (entry->frame) {
      entry->frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    _doomed.push_back(std::move(entry));
  }
  auto* entry = _pushEntry(page, transition, std::nullopt, {});
  return entry ? _answerOf(entry->answer) : _none();
}

QCoro::Task<PageAnswer> Navigator::pushNamedAndRemoveAll(const QString& name) {
  const auto route = _routes.find(name);
  if (!route) {
    qCWarning(lcNavigator).noquote() << "There is no route named" << name << "; nothing opens";
    return _none();
  }
  auto task = pushAndRemoveAll(route->build(), route->transition);
  if (!_stack.empty()) {
    _stack.back()->name = name;
  }
  return task;
}

QCoro::Task<PageAnswer> Navigator::showModal(QWidget* page, ModalOptions options) {
  // Copied before the call, because `options` is moved from in the same argument list.
  const auto transition = options.transition;
  auto* entry = _pushEntry(page, transition, std::move(options), {});
  return entry ? _answerOf(entry->answer) : _none();
}

bool Navigator::pop(const QWidget* page, PageAnswer answer) {
  auto* entry = _findLive(page);
  // _findLive() searches the stack alone, so a page on its way out is not popped twice. A page
  // beneath a modal is not on top and is refused as well.
  if (!entry || entry != _stack.back().get()) {
    qCDebug(lcNavigator) << "pop of a page that is not on top (or is already closing) is ignored";
    return false;
  }
  if (_stack.size() == 1) {
    // An empty navigator is a blank window with no way back.
    qCWarning(lcNavigator) << "the last page is not popped";
    return false;
  }
  _remove(entry, true, std::move(answer));
  return true;
}

bool Navigator::popPageOf(const QWidget* inside, PageAnswer answer) {
  // The nearest navigator above the widget decides. In nested navigators the inner page is popped,
  // and if the inner one refuses, the outer one is not asked.
  for (const QWidget* w = inside; w; w = w->parentWidget()) {
    auto* navigator = qobject_cast<Navigator*>(w->parentWidget());
    if (!navigator) {
      continue;
    }
    // w is a frame of that navigator.
    if (QWidget* page = navigator->pageOf(inside)) {
      return navigator->pop(page, std::move(answer));
    }
    return false;
  }
  return false;
}

void Navigator::popUntilFirst() {
  if (_stack.size() < 2) {
    return;
  }
  // The pages between go at once (the top one covers them); the top one plays out.
  while (_stack.size() > 2) {
    // Takes the page just under the top. With four pages, indexes 2 and then 1 go, leaving the
    // first and the last.
    _remove(_stack[_stack.size() - 2].get(), false, std::nullopt);
  }
  // The size is checked again because a page takes its modals with it. With a first page, a second
  // and a modal opened over the second, removing the second also removes the modal, and one page
  // is left.
  if (_stack.size() == 2) {
    _remove(_stack.back().get(), true, std::nullopt);
  }
}

QWidget* Navigator::top() const { return _stack.empty() ? nullptr : _stack.back()->page.data(); }

QList<QWidget*> Navigator::pages() const {
  QList<QWidget*> result;
  for (const auto& entry : _stack) {
    result.append(entry->page.data());
  }
  return result;
}

QWidget* Navigator::pageOf(const QWidget* inside) const {
  if (!inside) {
    return nullptr;
  }
  // Pages on their way out count too, so their widgets still find their page and _pushEntry()
  // refuses a page that has not finished leaving.
  for (const auto* list : {&_stack, &_leaving, &_doomed}) {
    for (const auto& entry : *list) {
      if (entry->page && (entry->page == inside || entry->page->isAncestorOf(inside))) {
        return entry->page;
      }
    }
  }
  return nullptr;
}

QString Navigator::routeNameOf(const QWidget* page) const {
  for (const auto* list : {&_stack, &_leaving, &_doomed}) {
    for (const auto& entry : *list) {
      // Compares addresses without touching the page, so it also works while the page is being
      // destroyed.
      if (entry->pageIdentity == page) {
        return entry->name;
      }
    }
  }
  return {};
}

bool Navigator::isTransitioning() const {
  return !_leaving.empty() || std::any_of(_stack.begin(), _stack.end(), [](const auto& e) { return e->entering; });
}

void Navigator::resizeEvent(QResizeEvent*) {
  for (auto* list : {&_stack, &_leaving, &_doomed}) {
    for (auto& entry : *list) {
      if (entry->frame) {
        entry->frame->setGeometry(rect());
      }
    }
  }
}

Navigator::Entry* Navigator::_pushEntry(QWidget* page, Transition transition, std::optional<ModalOptions> modal,
                                        const QString& name) {
  if (!page) {
    qCWarning(lcNavigator) << "push of no page";
    return nullptr;
  }
  // pageOf() matches widgets inside a page as well, so part of an open page cannot be pushed as a
  // page of its own.
  if (pageOf(page)) {
    qCWarning(lcNavigator) << "a page is pushed that is already in the stack; ignored";
    return nullptr;
  }
  // The new page takes the keyboard: whatever had the focus below lets it go.
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
    focused->clearFocus();
  }
  auto entry = std::make_unique<Entry>();
  entry->id = _nextId++;
  entry->name = name;
  entry->page = page;
  entry->pageIdentity = page;
  entry->transition = transition;
  // A copy, since `modal` itself is moved into the frame below.
  entry->modal = modal;
  if (modal && !_stack.empty()) {
    // A modal belongs to whatever is on top when it opens, which may be another modal, and closes
    // along with it. On an empty stack the owner stays 0.
    entry->ownerId = _stack.back()->id;
  }
  // The frame becomes the page's parent, so from here on the page is deleted together with the
  // frame.
  auto* frame = new detail::PageFrame(this, page, std::move(modal));
  entry->frame = frame;
  frame->setGeometry(rect());
  entry->mode = anim::installTickerMode(frame);
  entry->destroyedConnection =
      connect(page, &QObject::destroyed, this, [this](QObject* gone) { _onPageDestroyed(gone); });
  Entry* raw = entry.get();
  _stack.push_back(std::move(entry));
  frame->show();
  frame->raise();
  if (raw->modal) {
    // Must follow the push onto the stack: with the old page still on top, _onFocusChanged() would
    // hand the focus straight back to it.
    frame->setFocus(Qt::OtherFocusReason);
  }
  // With no animation there is no end to wait for, so the replaced pages go now; otherwise
  // _onTransitionDone() clears them.
  if (transition.isInstant()) {
    frame->setProgress(1.0);
    while (!_doomed.empty()) {
      auto doomed = std::move(_doomed.back());
      _doomed.pop_back();
      _discard(std::move(doomed));
    }
  } else {
    // Set before _updateVisibility(), which would otherwise hide the pages beneath while this one
    // is still coming in.
    raw->entering = true;
    _startTransition(raw, true);
  }
  _updateVisibility();
  // Sent last, so that receivers see the new page on top with visibility already settled.
  Q_EMIT topChanged();
  return raw;
}

void Navigator::_startTransition(Entry* entry, bool forward) {
  // A page popped during its way in keeps its controller, so from 0.4 it runs back to 0 without
  // first jumping to 1. A fresh controller starts at 0 on the way in and at 1 on the way out.
  if (!entry->controller) {
    entry->controller = std::make_unique<anim::AnimationController>(entry->transition.duration, _scheduler);
    entry->controller->setValue(forward ? 0.0 : 1.0);
  }
  // The callbacks read the direction from the entry, so it is set before they can run.
  entry->forward = forward;
  // An interrupted way in has left its effect on the frame, and that one is reused. A completed
  // one removed it, so leaving then needs a new effect.
  if (entry->frame && entry->transition.kind != Transition::Kind::None && !entry->frame->graphicsEffect()) {
    entry->frame->setGraphicsEffect(new TransitionEffect(entry->frame));
  }
  const auto apply = [entry](double value) {
    const double eased =
        entry->forward ? entry->transition.curve.transform(value) : entry->transition.reverseCurve.transform(value);
    if (!entry->frame) {
      return;
    }
    if (auto* effect = dynamic_cast<TransitionEffect*>(entry->frame->graphicsEffect())) {
      effect->setFrame(entry->transition.at(eased));
    }
    entry->frame->setProgress(eased);
  };
  entry->values = entry->controller->addListener(apply);
  entry->statuses = entry->controller->addStatusListener([this, entry](anim::AnimationStatus status) {
    // The end status must match the direction: completed ends a way in, dismissed ends a way out.
    if ((entry->forward && status == anim::AnimationStatus::Completed) ||
        (!entry->forward && status == anim::AnimationStatus::Dismissed)) {
      _onTransitionDone(entry, entry->forward);
    }
  });
  // Sets the first frame before a tick arrives, so a new page does not flash at full strength.
  apply(entry->controller->value());
  if (forward) {
    entry->controller->forward();
  } else {
    entry->controller->reverse();
  }
}

void Navigator::_onTransitionDone(Entry* entry, bool forward) {
  if (forward) {
    entry->entering = false;
    if (entry->frame) {
      entry->frame->setGraphicsEffect(nullptr);
      entry->frame->setProgress(1.0);
    }
    // The pages removed beneath an incoming page go once it is in place.
    if (!_stack.empty() && _stack.back().get() == entry) {
      while (!_doomed.empty()) {
        auto doomed = std::move(_doomed.back());
        _doomed.pop_back();
        _discard(std::move(doomed));
      }
    }
    // The page now counts as in place, so this can hide what it covers.
    _updateVisibility();
    return;
  }
  const auto it = std::find_if(_leaving.begin(), _leaving.end(), [entry](const auto& e) { return e.get() == entry; });
  if (it != _leaving.end()) {
    auto leaving = std::move(*it);
    _leaving.erase(it);
    _discard(std::move(leaving));
  }
}

void Navigator::_remove(Entry* entry, bool animate, PageAnswer answer) {
  // Done before the lookup, because removing modals changes the stack and would spoil an iterator
  // taken earlier.
  _removeModalsOwnedBy(entry);
  const auto it = std::find_if(_stack.begin(), _stack.end(), [entry](const auto& e) { return e.get() == entry; });
  if (it == _stack.end()) {
    return;
  }
  auto owned = std::move(*it);
  _stack.erase(it);
  // The answer is given before the way out plays, so the opener does not wait for the animation.
  owned->answer->complete(std::move(answer));
  // isVisibleTo() looks at the frame within this navigator, so a page hidden under another one
  // goes without an animation.
  const bool shown = owned->frame && owned->frame->isVisibleTo(this);
  if (animate && shown && !owned->transition.isInstant()) {
    // The leaving page is still drawn on top, but clicks pass through to the page being uncovered.
    owned->frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    owned->entering = false;
    Entry* raw = owned.get();
    _leaving.push_back(std::move(owned));
    _startTransition(raw, false);
  } else {
    _discard(std::move(owned));
  }
  _updateVisibility();
  Q_EMIT topChanged();
}

void Navigator::_removeModalsOwnedBy(const Entry* owner) {
  // Searches from the start after a removal, since _remove() changes the stack and may take
  // further modals with it. If a page has a modal and that has its own, the innermost goes first.
  for (;;) {
    const auto it = std::find_if(_stack.begin(), _stack.end(),
                                 [owner](const auto& e) { return e->modal && e->ownerId == owner->id; });
    if (it == _stack.end()) {
      return;
    }
    _remove(it->get(), false, std::nullopt);
  }
}

void Navigator::_discard(std::unique_ptr<Entry> entry) {
  // Deleting the frame deletes the page too, and that must not lead back into _onPageDestroyed().
  QObject::disconnect(entry->destroyedConnection);
  entry->answer->complete(std::nullopt);
  entry->values.cancel();
  entry->statuses.cancel();
  if (entry->controller) {
    entry->controller->stop();
  }
  if (entry->frame) {
    // Hidden now, because deleteLater() leaves the frame in place until the event loop gets to it.
    entry->frame->hide();
    entry->frame->deleteLater();
    // A page's pictures are large: once it is gone, its memory goes back to the system.
    process::FreeMemory::releaseSoon(_scheduler.clock());
  }
  // May run inside the entry's own animation callback: the entry goes from the event loop.
  std::shared_ptr<Entry> later(std::move(entry));
  // The shared pointer lets the callable be copied. If the navigator goes first, Qt drops the
  // queued call and the entry is freed with it.
  QMetaObject::invokeMethod(
      this, [later] {}, Qt::QueuedConnection);
}

// Handles a page deleted from outside. By this time guarded pointers to it are already null, so it
// is matched by the plain address kept in `pageIdentity`.
void Navigator::_onPageDestroyed(QObject* page) {
  for (auto* list : {&_leaving, &_doomed}) {
    const auto it = std::find_if(list->begin(), list->end(), [page](const auto& e) { return e->pageIdentity == page; });
    if (it != list->end()) {
      auto gone = std::move(*it);
      list->erase(it);
      _discard(std::move(gone));
      return;
    }
  }
  const auto it = std::find_if(_stack.begin(), _stack.end(), [page](const auto& e) { return e->pageIdentity == page; });
  if (it != _stack.end()) {
    // Unlike pop(), this also removes the last page, since there is no widget left to show.
    _remove(it->get(), false, std::nullopt);
  }
}

// Walks from the top down. For two pages under a modal, the modal and the upper page are shown and
// the lower page is hidden; while the upper page is still entering, the lower one stays visible
// too.
void Navigator::_updateVisibility() {
  bool covered = false;
  for (auto it = _stack.rbegin(); it != _stack.rend(); ++it) {
    auto& entry = *it;
    const bool visible = !covered;
    if (entry->frame && entry->frame->isVisibleTo(this) != visible) {
      entry->frame->setVisible(visible);
    }
    if (entry->mode) {
      entry->mode->setEnabled(visible);
    }
    // A page in place that is not modal hides everything beneath it.
    if (!entry->modal && !entry->entering) {
      covered = true;
    }
  }
}

void Navigator::_onFocusChanged(QWidget* now) {
  if (!now || _stack.empty() || !isAncestorOf(now)) {
    return;
  }
  auto& top = _stack.back();
  // This also stops the echo: the setFocus() below raises the signal again, this time with the top
  // frame itself.
  if (!top->frame || top->frame == now || top->frame->isAncestorOf(now)) {
    return;
  }
  // A page beneath a modal one is shown but must not take the keyboard.
  top->frame->setFocus(Qt::OtherFocusReason);
}

Navigator::Entry* Navigator::_findLive(const QWidget* page) const {
  if (!page) {
    return nullptr;
  }
  for (const auto& entry : _stack) {
    if (entry->pageIdentity == page) {
      return entry.get();
    }
  }
  return nullptr;
}

// Takes the state by value, so the coroutine keeps it alive until the answer has been read.
QCoro::Task<PageAnswer> Navigator::_answerOf(std::shared_ptr<PageAnswerState> state) {
  AnswerAwaiter awaiter{std::move(state)};
  co_return co_await awaiter;
}

QCoro::Task<PageAnswer> Navigator::_none() { co_return std::nullopt; }

}  // namespace zelk::view
