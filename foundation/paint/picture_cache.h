#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <vector>

class QPainter;
class QWidget;

namespace zelk::paint {

// The widget that pictures are being drawn for while a widget renders them off screen (into an
// image it keeps): caches filled meanwhile count the picture as that widget's. Scopes nest; UI
// thread only.
class DrawingFor {
 public:
  explicit DrawingFor(QWidget* widget);
  ~DrawingFor();
  DrawingFor(const DrawingFor&) = delete;
  DrawingFor& operator=(const DrawingFor&) = delete;

  [[nodiscard]] static QWidget* current();

 private:
  QWidget* _previous;
};

// The widget `painter` draws for: the one it paints on, else the innermost DrawingFor's.
[[nodiscard]] QWidget* drawingFor(const QPainter& painter);

// Every picture cache of the process, so that all can be emptied at once (the window hidden to
// the tray: what shows again is rendered again).
class PictureCacheBase {
 public:
  PictureCacheBase(const PictureCacheBase&) = delete;
  PictureCacheBase& operator=(const PictureCacheBase&) = delete;

  static void releaseAll();
  // The bytes all caches hold, for tests and figures.
  [[nodiscard]] static qint64 allBytes();
  // The bytes all caches hold for `root` and the widgets inside it (a tab, a page).
  [[nodiscard]] static qint64 allBytesFor(const QWidget* root);

  virtual void clear() = 0;
  [[nodiscard]] virtual qint64 bytes() const = 0;
  [[nodiscard]] virtual qint64 bytesFor(const QWidget* root) const = 0;

 protected:
  PictureCacheBase();
  virtual ~PictureCacheBase();
  [[nodiscard]] static bool isWithin(const QWidget* widget, const QWidget* root);

  // Tells its cache when a widget that shows some of the cache's pictures hides, shows again
  // (both spontaneously too: a minimised window) or goes.
  class UserWatch final : public QObject {
   public:
    enum class Change { Shown, Hidden, Gone };
    using Listener = std::function<void(QWidget*, Change)>;
    explicit UserWatch(Listener listener) : _listener(std::move(listener)) {}
    ~UserWatch() override;
    void watch(QWidget* widget);
    void unwatch(QWidget* widget);

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

   private:
    Listener _listener;
    QHash<QObject*, QMetaObject::Connection> _watched;
  };
};

// How long a PictureCache keeps a picture (see there).
enum class Lifetime { WhileShown, UntilReleased };

// A bounded least-recently-used cache of pictures under typed keys, for pictures drawn once and
// shared: limited by count and bytes, so that a window dragged through many sizes cannot pile up
// a picture for each. Key needs == and qHash.
//
// A picture keeps only while something on show needs it: a widget that finds or stores a
// picture is its user, and the picture goes once every user has hidden (its page offstage, its
// window in the tray) or gone. A picture stored for no widget stays until the limits or a
// release push it out. A cache of pictures too dear to make again while a page slides in
// (rendered off the UI thread, shown late) keeps them UntilReleased instead: within its limits
// until the window goes to the tray.
//
// Rendering off the UI thread: startRender() marks a key as on its way (so it is made once,
// however many ask), finishRender() keeps the result and runs whoever waits for it. A picture
// whose cache was emptied meanwhile is not kept. A finished picture counts as used when it was
// last asked for, not when its rendering happened to end, so an older request finishing late
// never pushes out the picture asked for since. UI thread only.
template <typename Key>
class PictureCache final : public PictureCacheBase {
 public:
  PictureCache(std::size_t maxEntries, qint64 maxBytes, Lifetime lifetime = Lifetime::WhileShown)
      : _maxEntries(maxEntries),
        _maxBytes(maxBytes),
        _lifetime(lifetime),
        _watch([this](QWidget* widget, UserWatch::Change change) { _userChanged(widget, change); }) {}

  [[nodiscard]] std::optional<QImage> find(const Key& key, QWidget* user = DrawingFor::current()) {
    const auto it = _index.find(key);
    if (it == _index.end()) {
      return std::nullopt;
    }
    _order.splice(_order.begin(), _order, it.value());
    it.value()->used = ++_uses;
    _use(*it.value(), user);
    return it.value()->image;
  }
  [[nodiscard]] bool contains(const Key& key) const { return _index.contains(key); }

  void insert(const Key& key, QImage image, QWidget* user = DrawingFor::current()) {
    _insertUsed(key, std::move(image), user, ++_uses);
  }
  void remove(const Key& key) { _erase(key); }

  // New limits; entries beyond them go at once, the least recently used first.
  void setLimits(std::size_t maxEntries, qint64 maxBytes) {
    _maxEntries = maxEntries;
    _maxBytes = maxBytes;
    _trim(0);
  }
  [[nodiscard]] std::size_t maxEntries() const { return _maxEntries; }
  [[nodiscard]] qint64 maxBytes() const { return _maxBytes; }

  void clear() override {
    while (!_order.empty()) {
      _erase(_order.back().key);
    }
    _rendering.clear();
    ++_generation;
  }
  [[nodiscard]] std::size_t size() const { return _order.size(); }
  [[nodiscard]] qint64 bytes() const override { return _bytes; }
  [[nodiscard]] qint64 bytesFor(const QWidget* root) const override {
    qint64 total = 0;
    for (const Entry& e : _order) {
      if (std::any_of(e.users.begin(), e.users.end(), [root](const QWidget* user) { return isWithin(user, root); })) {
        total += e.image.sizeInBytes();
      }
    }
    return total;
  }

  // Marks `key` as on its way and returns the ticket to finish it with; 0 when the picture is
  // kept or already on its way.
  [[nodiscard]] quint64 startRender(const Key& key) {
    if (_index.contains(key)) {
      return 0;
    }
    if (const auto it = _rendering.find(key); it != _rendering.end()) {
      it->asked = ++_uses;
      return 0;
    }
    const quint64 ticket = ++_tickets;
    _rendering.insert(key, Rendering{ticket, _generation, ++_uses});
    return ticket;
  }
  [[nodiscard]] bool isRendering(const Key& key) const { return _rendering.contains(key); }
  // Runs `ready` once the rendering of `key` has finished (kept or failed), unless `context`
  // (when given) went meanwhile.
  void whenReady(const Key& key, QObject* context, std::function<void()> ready) {
    _waiters[key].push_back({QPointer<QObject>(context), context != nullptr, std::move(ready)});
  }
  // Ends the rendering of `ticket`: keeps `image` unless it is null or the cache was emptied
  // since it started, then runs the waiters. Returns whether it was kept.
  bool finishRender(const Key& key, quint64 ticket, QImage image, QWidget* user = DrawingFor::current()) {
    bool kept = false;
    const auto it = _rendering.find(key);
    if (it != _rendering.end() && it->ticket == ticket) {
      const bool current = it->generation == _generation;
      const quint64 asked = it->asked;
      _rendering.erase(it);
      if (current && !image.isNull()) {
        _insertUsed(key, std::move(image), user, asked);
        kept = true;
      }
    }
    const auto waiting = _waiters.take(key);
    for (const Waiter& w : waiting) {
      if ((!w.hasContext || w.context) && w.ready) {
        w.ready();
      }
    }
    return kept;
  }

 private:
  struct Entry {
    Key key;
    QImage image;
    QList<QWidget*> users;
    int shownUsers = 0;
    // When it was last asked for; the order runs from the latest.
    quint64 used = 0;
  };
  struct Rendering {
    quint64 ticket;
    quint64 generation;
    quint64 asked;
  };
  struct Waiter {
    QPointer<QObject> context;
    bool hasContext;
    std::function<void()> ready;
  };
  struct User {
    bool shown = false;
    QList<Key> keys;
  };

  // Keeps `image` in the order by when it was `used`. The latest used entry always stays, even
  // when it alone exceeds the byte limit.
  void _insertUsed(const Key& key, QImage image, QWidget* user, quint64 used) {
    _erase(key);
    _bytes += image.sizeInBytes();
    const auto at = std::find_if(_order.begin(), _order.end(), [used](const Entry& e) { return e.used < used; });
    const auto entry = _order.insert(at, Entry{key, std::move(image), {}, 0, used});
    _index.insert(key, entry);
    _use(*entry, user);
    _trim(1);
  }

  void _use(Entry& entry, QWidget* user) {
    if (!user || _lifetime == Lifetime::UntilReleased || entry.users.contains(user)) {
      return;
    }
    auto it = _users.find(user);
    if (it == _users.end()) {
      it = _users.insert(user, User{_isShown(user), {}});
      _watch.watch(user);
    }
    it->keys.append(entry.key);
    entry.users.append(user);
    entry.shownUsers += it->shown ? 1 : 0;
  }

  static bool _isShown(const QWidget* widget);

  void _userChanged(QWidget* widget, UserWatch::Change change) {
    const auto it = _users.find(widget);
    if (it == _users.end()) {
      return;
    }
    const bool gone = change == UserWatch::Change::Gone;
    const bool shown = change == UserWatch::Change::Shown;
    if (!gone && it->shown == shown) {
      return;
    }
    const bool wasShown = it->shown;
    const QList<Key> keys = it->keys;
    if (gone) {
      _users.erase(it);
    } else {
      it->shown = shown;
    }
    // What no widget on show uses any more goes.
    std::vector<Key> unused;
    for (const Key& key : keys) {
      const auto entry = _index.find(key);
      if (entry == _index.end()) {
        continue;
      }
      Entry& e = *entry.value();
      if (gone) {
        e.users.removeOne(widget);
      }
      if (shown) {
        ++e.shownUsers;
        continue;
      }
      if (wasShown) {
        --e.shownUsers;
      }
      if (e.shownUsers == 0) {
        unused.push_back(key);
      }
    }
    for (const Key& key : unused) {
      _erase(key);
    }
  }

  void _erase(const Key& key) {
    const auto it = _index.find(key);
    if (it == _index.end()) {
      return;
    }
    const auto entry = it.value();
    for (QWidget* user : std::as_const(entry->users)) {
      const auto u = _users.find(user);
      if (u != _users.end()) {
        u->keys.removeOne(key);
        if (u->keys.isEmpty()) {
          _users.erase(u);
          _watch.unwatch(user);
        }
      }
    }
    _bytes -= entry->image.sizeInBytes();
    _index.erase(it);
    _order.erase(entry);
  }

  void _trim(std::size_t keep) {
    while (_order.size() > keep && (_order.size() > _maxEntries || _bytes > _maxBytes)) {
      _erase(_order.back().key);
    }
  }

  std::size_t _maxEntries;
  qint64 _maxBytes;
  Lifetime _lifetime;
  qint64 _bytes = 0;
  std::list<Entry> _order;
  QHash<Key, typename std::list<Entry>::iterator> _index;
  QHash<QWidget*, User> _users;
  QHash<Key, Rendering> _rendering;
  QHash<Key, std::vector<Waiter>> _waiters;
  quint64 _generation = 0;
  quint64 _tickets = 0;
  quint64 _uses = 0;
  UserWatch _watch;
};

namespace detail {
[[nodiscard]] bool isShownOnScreen(const QWidget* widget);
}

template <typename Key>
bool PictureCache<Key>::_isShown(const QWidget* widget) {
  return detail::isShownOnScreen(widget);
}

}  // namespace zelk::paint
