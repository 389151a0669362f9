/*
 * Keeps a small moving window of decoded pictures around the one on screen. want records the
 * position and starts a decode if none runs; when it ends, the watcher's handler stores or marks
 * the picture, tells the owner and starts the next, until nothing wanted is missing. The maps and
 * counters are touched on the owner's thread only, while the worker gets copies of what it needs.
 */
#include "app/screens/entry/welcome_frames.h"

#include "foundation/paint/decoded_image_cache.h"

#include <QPromise>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <memory>
#include <vector>

namespace zelk::screens {

WelcomeFrames::WelcomeFrames(std::function<QString(int)> path, int count, Finish finish, int capacity, QObject* parent)
    : QObject(parent), _path(std::move(path)), _count(count), _finish(std::move(finish)), _capacity(capacity) {
  _worker.setMaxThreadCount(1);
  connect(&_watcher, &QFutureWatcher<QImage>::finished, this, [this] {
    // Cleared before the callback, so a want made from inside it can start the next decode; the
    // _decodeNext below then finds one running and returns.
    const int n = std::exchange(_inFlight, 0);
    const QImage image = _watcher.future().resultCount() > 0 ? _watcher.future().result() : QImage();
    if (image.isNull()) {
      // A number marked here is skipped from then on, otherwise an unreadable file would be
      // decoded over and over.
      _failed[n] = true;
    } else {
      _frames[n] = image;
      _evict();
    }
    if (_onDecoded) {
      _onDecoded(n, image);
    }
    _decodeNext();
  });
}

WelcomeFrames::~WelcomeFrames() {
  // The watcher goes with this object, so a decode still running reports to no one; the worker
  // finishes it before the pool's thread ends.
  _watcher.disconnect(this);
  _worker.waitForDone();
}

void WelcomeFrames::want(int shown, int target) {
  _shown = std::clamp(shown, 1, _count);
  _target = std::clamp(target, 1, _count);
  _evict();
  _decodeNext();
}

std::optional<QImage> WelcomeFrames::find(int n) const {
  if (const auto it = _frames.find(n); it != _frames.end()) {
    return it->second;
  }
  return std::nullopt;
}

qint64 WelcomeFrames::bytes() const {
  qint64 total = 0;
  for (const auto& [n, image] : _frames) {
    total += image.sizeInBytes();
  }
  return total;
}

void WelcomeFrames::_evict() {
  // The farthest from the picture shown go first; those ahead of it, towards the target, count
  // as nearer than those behind.
  while (static_cast<int>(_frames.size()) > _capacity) {
    // With 10 shown and 20 the target, picture 8 scores 4 and picture 13 scores 3, so 8 goes
    // first. At rest the direction counts as upwards.
    const int direction = _target >= _shown ? 1 : -1;
    auto farthest = _frames.begin();
    int worst = -1;
    for (auto it = _frames.begin(); it != _frames.end(); ++it) {
      const int offset = (it->first - _shown) * direction;
      const int distance = offset >= 0 ? offset : -offset * 2;
      if (distance > worst) {
        worst = distance;
        farthest = it;
      }
    }
    _frames.erase(farthest);
  }
}

void WelcomeFrames::_decodeNext() {
  if (_inFlight != 0) {
    return;
  }
  // Order is priority: the first missing number is taken. Up to kAhead + 1 are wanted, so a
  // smaller capacity would evict a wanted picture and decode it again without end.
  std::vector<int> wanted{_shown};
  if (_target != _shown) {
    const int direction = _target > _shown ? 1 : -1;
    for (int i = 1; i <= std::min(kAhead, std::abs(_target - _shown)); ++i) {
      wanted.push_back(_shown + i * direction);
    }
  } else {
    // At rest the next drag may go either way.
    for (int i = 1; i <= kAhead / 2; ++i) {
      wanted.push_back(_shown + i);
      wanted.push_back(_shown - i);
    }
  }
  for (const int n : wanted) {
    if (n < 1 || n > _count || _frames.contains(n) || _failed.contains(n)) {
      continue;
    }
    _inFlight = n;
    ++_decodes;
    // Shared because the pool stores a copyable function and a QPromise can only be moved.
    auto promise = std::make_shared<QPromise<QImage>>();
    promise->start();
    _watcher.setFuture(promise->future());
    _worker.start([promise, path = _path(n), finish = _finish] {
      QImage image = paint::DecodedImageCache::decode(path, {});
      if (!image.isNull() && finish) {
        image = finish(std::move(image));
      }
      promise->addResult(image);
      promise->finish();
    });
    return;
  }
}

}  // namespace zelk::screens
