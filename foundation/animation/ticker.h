#pragma once

#include "foundation/time/clock.h"

#include <functional>
#include <memory>
#include <vector>

namespace zelk::anim {

class Ticker;

// The one frame source: while any unmuted ticker runs, it fires every frame
// interval off a clock and hands each ticker its elapsed time. With no clock
// given it follows time::Clock::global() as it stands when frames (re)start, so
// a test that installs a virtual clock steps every animation.
class FrameScheduler {
 public:
  static constexpr time::Duration kFrameInterval{16};

  explicit FrameScheduler(time::Clock* clock = nullptr, time::Duration interval = kFrameInterval);
  FrameScheduler(const FrameScheduler&) = delete;
  FrameScheduler& operator=(const FrameScheduler&) = delete;

  [[nodiscard]] static FrameScheduler& global();
  [[nodiscard]] time::Clock& clock() const;
  [[nodiscard]] time::Duration now() const;
  [[nodiscard]] bool isRunning() const { return _timer.isActive(); }
  [[nodiscard]] std::size_t activeTickers() const { return _tickers.size(); }

 private:
  friend class Ticker;
  void _add(Ticker* ticker);
  void _remove(Ticker* ticker);
  void _onFrame();

  time::Clock* _clock;
  time::Duration _interval;
  std::vector<Ticker*> _tickers;
  // The tickers a frame calls, copied at its start.
  std::vector<Ticker*> _snapshot;
  bool _inFrame = false;
  time::TimerHandle _timer;
};

// Mutes the tickers of a subtree, such as a tab the shell keeps alive out of
// sight: a muted ticker keeps its start time but gets no frames. Modes nest: a
// mode with a parent is in effect enabled only while its parent is, so a tab
// muted inside a page the navigator has covered stays muted when the tab is
// selected again.
class TickerMode {
 public:
  TickerMode() = default;
  ~TickerMode();
  TickerMode(const TickerMode&) = delete;
  TickerMode& operator=(const TickerMode&) = delete;

  void setEnabled(bool enabled);
  // This mode's own switch.
  [[nodiscard]] bool isEnabled() const { return _enabled; }
  // Its own switch and every parent's.
  [[nodiscard]] bool isEffectivelyEnabled() const;

  // The enclosing mode, or none. The parent must outlive the link: a mode that
  // goes away unlinks its children first.
  void setParent(TickerMode* parent);
  [[nodiscard]] TickerMode* parent() const { return _parent; }

 private:
  friend class Ticker;
  void _propagate();

  bool _enabled = true;
  TickerMode* _parent = nullptr;
  std::vector<TickerMode*> _children;
  std::vector<Ticker*> _tickers;
};

// Calls back once per frame with the time since start() while active and unmuted.
class Ticker {
 public:
  using Callback = std::function<void(time::Duration elapsed)>;

  explicit Ticker(Callback onTick, FrameScheduler& scheduler = FrameScheduler::global());
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  void start();
  void stop();
  [[nodiscard]] bool isActive() const { return _active; }
  [[nodiscard]] bool isMuted() const { return _mode && !_mode->isEffectivelyEnabled(); }
  [[nodiscard]] time::Duration elapsed() const;

  void setTickerMode(std::shared_ptr<TickerMode> mode);
  [[nodiscard]] FrameScheduler& scheduler() const { return _scheduler; }

 private:
  friend class FrameScheduler;
  friend class TickerMode;
  void _sync();
  void _tick();

  Callback _onTick;
  FrameScheduler& _scheduler;
  std::shared_ptr<TickerMode> _mode;
  bool _active = false;
  bool _scheduled = false;
  time::Duration _startedAt{0};
};

}  // namespace zelk::anim
