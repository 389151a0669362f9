#pragma once

#include "foundation/animation/animation_controller.h"
#include "foundation/animation/ticker.h"
#include "foundation/view/route_table.h"
#include "foundation/view/transition.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace zelk::view {

// What a page answers when it closes: a value, or none when it was closed
// without one (Escape, removed beneath a newer stack, its navigator gone).
using PageAnswer = std::optional<QVariant>;

struct ModalOptions {
  // Drawn over the page beneath, faded in and out with the modal page.
  QColor barrier = Qt::transparent;
  // A click that the modal page's own widgets leave answers none.
  bool dismissOnBarrier = false;
  // Escape answers none.
  bool dismissOnEscape = true;
  Transition transition = Transition::fade(time::Duration{150});
};

// Shared between a page's entry and the task that awaits its answer.
struct PageAnswerState {
  bool done = false;
  PageAnswer answer;
  std::vector<std::coroutine_handle<>> waiters;

  // The first answer wins; waiters resume from the event loop.
  void complete(PageAnswer value);
};

namespace detail {
struct NavigatorEntry;
class PageFrame;
}  // namespace detail

// A stack of pages in one host widget; the top one is shown and takes input.
//
// Every push answers with a task that completes once, when that page closes:
//
//   const auto answer = co_await Navigator::of(this)->showModal(new ConfirmPage(name));
//   if (!guard) co_return;                        // a QPointer to `this` taken before the await
//   if (answer && answer->toBool()) ...
//
// The push itself happens at once, in the call; a caller that does not care about
// the answer just drops the task. The answer is delivered from the event loop
// after the close, never inside it.
//
// Rules that make double taps harmless:
//  - pop(page) closes `page` only while it is the top page and not already
//    closing, and never the last page: a second pop from the same page does
//    nothing, and cannot close the page beneath. Pages pop themselves with
//    popPageOf(this).
//  - a page's answer is given exactly once.
//
// Covered pages are hidden once the page over them is in place (so they paint
// nothing) and their tickers are muted; pages under a modal page stay shown but
// take no input and no focus. A closed page is deleted later (deleteLater), so
// "still there?" checks after an await are QPointers.
class Navigator : public QWidget {
  Q_OBJECT

 public:
  explicit Navigator(QWidget* parent = nullptr, anim::FrameScheduler& scheduler = anim::FrameScheduler::global());
  ~Navigator() override;

  void setRoutes(RouteTable routes);
  [[nodiscard]] const RouteTable& routes() const { return _routes; }

  // The nearest navigator above `widget`, or null.
  [[nodiscard]] static Navigator* of(const QWidget* widget);

  // Puts `page` on top (the navigator takes ownership).
  QCoro::Task<PageAnswer> push(QWidget* page, Transition transition = Transition::page());
  // The route's page; a name outside the table is logged and opens nothing (the
  // answer is none at once).
  QCoro::Task<PageAnswer> pushNamed(const QString& name);
  // Puts `page` on top and closes every page beneath it (each answers none).
  QCoro::Task<PageAnswer> pushAndRemoveAll(QWidget* page, Transition transition = Transition::page());
  QCoro::Task<PageAnswer> pushNamedAndRemoveAll(const QString& name);
  // Shows `page` over the current one, which stays visible beneath a barrier.
  // It answers once: by pop(page, answer), Escape (none), or none when the page
  // beneath it goes away.
  QCoro::Task<PageAnswer> showModal(QWidget* page, ModalOptions options = {});

  // Closes `page` with `answer` when it is the top page, not closing and not the
  // last one; otherwise does nothing. Returns whether it closed it.
  bool pop(const QWidget* page, PageAnswer answer = std::nullopt);
  // pop() of the page of the nearest navigator that `inside` lies in.
  static bool popPageOf(const QWidget* inside, PageAnswer answer = std::nullopt);
  // Closes every page above the first (each answers none).
  void popUntilFirst();

  [[nodiscard]] QWidget* top() const;
  [[nodiscard]] int depth() const { return static_cast<int>(_stack.size()); }
  // Pages bottom first, closing ones left out.
  [[nodiscard]] QList<QWidget*> pages() const;
  // The page of this navigator that is or contains `inside`, closing ones included.
  [[nodiscard]] QWidget* pageOf(const QWidget* inside) const;
  // The route name a page was opened by; empty for pages pushed as widgets.
  [[nodiscard]] QString routeNameOf(const QWidget* page) const;
  [[nodiscard]] bool isTransitioning() const;

 Q_SIGNALS:
  // The top page changed (a push, a pop, a removal).
  void topChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  using Entry = detail::NavigatorEntry;

  Entry* _pushEntry(QWidget* page, Transition transition, std::optional<ModalOptions> modal, const QString& name);
  void _startTransition(Entry* entry, bool forward);
  void _onTransitionDone(Entry* entry, bool forward);
  void _remove(Entry* entry, bool animate, PageAnswer answer);
  void _removeModalsOwnedBy(const Entry* owner);
  void _discard(std::unique_ptr<Entry> entry);
  void _onPageDestroyed(QObject* page);
  void _updateVisibility();
  void _onFocusChanged(QWidget* now);
  [[nodiscard]] Entry* _findLive(const QWidget* page) const;
  [[nodiscard]] static QCoro::Task<PageAnswer> _answerOf(std::shared_ptr<PageAnswerState> state);
  [[nodiscard]] static QCoro::Task<PageAnswer> _none();

  anim::FrameScheduler& _scheduler;
  RouteTable _routes;
  std::vector<std::unique_ptr<Entry>> _stack;    // open pages, bottom first
  std::vector<std::unique_ptr<Entry>> _leaving;  // playing their way out, drawn over the stack
  std::vector<std::unique_ptr<Entry>> _doomed;   // removed beneath an incoming page, shown until it is in place
  quint64 _nextId = 1;
  QMetaObject::Connection _focusConnection;
};

}  // namespace zelk::view
