#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <map>
#include <optional>

namespace zelk::screens {

// The welcome screen's picture sequence, decoded as it is shown: the picture on screen and the
// few the thumb heads for next, one at a time on a worker of its own, kept in a window of at
// most `capacity` pictures around the one shown. The whole sequence decoded at once would hold
// 97 pictures (177 MiB at tablet size) for a screen that shows one.
class WelcomeFrames final : public QObject {
 public:
  using Finish = std::function<QImage(QImage)>;
  // Pictures decoded ahead of the one shown, in the direction the thumb moves: at 30 steps a
  // second a decode of a few milliseconds stays well ahead.
  static constexpr int kAhead = 4;
  static constexpr int kCapacity = kAhead + 2;

  // Picture n (1..count) is `path(n)`; `finish` runs on the worker on each decoded picture.
  WelcomeFrames(std::function<QString(int)> path, int count, Finish finish, int capacity = kCapacity,
                QObject* parent = nullptr);
  ~WelcomeFrames() override;

  // The picture on screen is `shown`; the sequence steps towards `target`. Decodes what is
  // missing of them, nearest first, and lets the pictures farthest from `shown` go.
  void want(int shown, int target);
  [[nodiscard]] std::optional<QImage> find(int n) const;
  // Called on the UI thread with each picture kept (a null image: the file could not be read).
  void onDecoded(std::function<void(int, const QImage&)> callback) { _onDecoded = std::move(callback); }

  [[nodiscard]] int decodes() const { return _decodes; }
  [[nodiscard]] int kept() const { return static_cast<int>(_frames.size()); }
  [[nodiscard]] qint64 bytes() const;
  [[nodiscard]] bool busy() const { return _inFlight != 0; }

 private:
  void _decodeNext();
  void _evict();

  std::function<QString(int)> _path;
  int _count;
  Finish _finish;
  int _capacity;
  int _shown = 1;
  int _target = 1;
  int _inFlight = 0;  // the picture being decoded, 0 when none
  int _decodes = 0;
  std::map<int, QImage> _frames;
  std::map<int, bool> _failed;
  std::function<void(int, const QImage&)> _onDecoded;
  QFutureWatcher<QImage> _watcher;
  QThreadPool _worker;
};

}  // namespace zelk::screens
