/*
 * Drives all registered tickers of a scheduler from one periodic timer. Starting, stopping, muting
 * and changing modes all end in Ticker::_sync(), which enters the ticker in the scheduler's list
 * or takes it out; an entry starts the timer if it is idle, and the last removal cancels it. Modes
 * form a tree, and a change in it walks down to re-sync the tickers below. The lists hold plain
 * pointers, so destructors must unlink their objects.
 */
#include "foundation/animation/ticker.h"

#include <algorithm>

namespace zelk::anim {

FrameScheduler::FrameScheduler(time::Clock* clock, time::Duration interval) : _clock(clock), _interval(interval) {}

FrameScheduler& FrameScheduler::global() {
  static FrameScheduler scheduler;
  return scheduler;
}

time::Clock& FrameScheduler::clock() const { return _clock ? *_clock : time::Clock::global(); }

time::Duration FrameScheduler::now() const { return std::chrono::duration_cast<time::Duration>(clock().elapsed()); }

void FrameScheduler::_add(Ticker* ticker) {
  if (std::find(_tickers.begin(), _tickers.end(), ticker) == _tickers.end()) {
    _tickers.push_back(ticker);
  }
  if (!_timer.isActive()) {
    _timer = clock().periodic(_interval, [this] { _onFrame(); });
  }
}

void FrameScheduler::_remove(Ticker* ticker) {
  std::erase(_tickers, ticker);
  if (_tickers.empty()) {
    _timer.cancel();
  }
}

void FrameScheduler::_onFrame() {
  // A ticker may stop itself or others from its callback: work on a copy and
  // skip the ones no longer registered. The copy is kept for the next frame, so
  // a frame allocates nothing, unless a callback runs a frame of its own (a
  // nested event loop), which copies afresh.
  std::vector<Ticker*> nested;
  std::vector<Ticker*>& snapshot = _inFrame ? nested : _snapshot;
  snapshot.assign(_tickers.begin(), _tickers.end());
  // Only the outermost frame clears the flag. If a nested one did, the next nested frame would
  // refill _snapshot while the outer loop is still walking it.
  const bool outer = !_inFrame;
  _inFrame = true;
  for (Ticker* ticker : snapshot) {
    // Only the pointer value is compared, so a ticker destroyed by an earlier callback is not
    // touched: its destructor has removed it from _tickers. One added during the frame waits for
    // the next.
    if (std::find(_tickers.begin(), _tickers.end(), ticker) != _tickers.end()) {
      ticker->_tick();
    }
  }
  if (outer) {
    _inFrame = false;
  }
}

TickerMode::~TickerMode() {
  setParent(nullptr);
  // A copy, because each setParent(nullptr) erases the child from _children.
  const auto children = _children;
  for (TickerMode* child : children) {
    child->setParent(nullptr);
  }
}

void TickerMode::setEnabled(bool enabled) {
  if (_enabled == enabled) {
    return;
  }
  _enabled = enabled;
  _propagate();
}

bool TickerMode::isEffectivelyEnabled() const {
  for (const TickerMode* mode = this; mode; mode = mode->_parent) {
    if (!mode->_enabled) {
      return false;
    }
  }
  return true;
}

void TickerMode::setParent(TickerMode* parent) {
  if (parent == _parent) {
    return;
  }
  // A cycle would make every lookup endless.
  for (const TickerMode* p = parent; p; p = p->_parent) {
    // Reaching this mode means the new parent is the mode itself or lies below it; the call is
    // then ignored and the old link stays.
    if (p == this) {
      return;
    }
  }
  if (_parent) {
    std::erase(_parent->_children, this);
  }
  _parent = parent;
  if (_parent) {
    _parent->_children.push_back(this);
  }
  _propagate();
}

void TickerMode::_propagate() {
  const auto tickers = _tickers;
  for (Ticker* ticker : tickers) {
    ticker->_sync();
  }
  const auto children = _children;
  for (TickerMode* child : children) {
    child->_propagate();
  }
}

Ticker::Ticker(Callback onTick, FrameScheduler& scheduler) : _onTick(std::move(onTick)), _scheduler(scheduler) {}

Ticker::~Ticker() {
  // Stopping first leaves _active false, so the sync inside setTickerMode() cannot schedule the
  // ticker again.
  stop();
  setTickerMode(nullptr);
}

void Ticker::start() {
  _active = true;
  // Starting a running ticker restarts its time but keeps its place in the scheduler. A muted one
  // counts from here too, so its first callback after unmuting includes the muted time.
  _startedAt = _scheduler.now();
  _sync();
}

void Ticker::stop() {
  _active = false;
  _sync();
}

time::Duration Ticker::elapsed() const { return _active ? _scheduler.now() - _startedAt : time::Duration{0}; }

void Ticker::setTickerMode(std::shared_ptr<TickerMode> mode) {
  if (_mode) {
    // Must precede the assignment, which may release the last reference to the old mode.
    std::erase(_mode->_tickers, this);
  }
  _mode = std::move(mode);
  if (_mode) {
    _mode->_tickers.push_back(this);
  }
  _sync();
}

void Ticker::_sync() {
  // _scheduled mirrors membership in the scheduler's list, so a sync that changes nothing is free
  // to repeat.
  const bool wanted = _active && !isMuted();
  if (wanted && !_scheduled) {
    _scheduled = true;
    _scheduler._add(this);
  } else if (!wanted && _scheduled) {
    _scheduled = false;
    _scheduler._remove(this);
  }
}

void Ticker::_tick() {
  if (_active && _onTick) {
    _onTick(elapsed());
  }
}

}  // namespace zelk::anim
