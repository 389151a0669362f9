#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <list>
#include <optional>
#include <vector>

namespace zelk::paint {

// A bounded least-recently-used cache of rendered images, limited both by count
// and by bytes, so resizing a window cannot pile up images of every size it passed.
// Every cache of the process can be emptied at once, for a window hidden in the tray: what it
// shows again is rendered again. UI thread only.
class ImageCache {
 public:
  ImageCache(std::size_t maxEntries, qint64 maxBytes) : _maxEntries(maxEntries), _maxBytes(maxBytes) {
    live().push_back(this);
  }
  ImageCache(const ImageCache& other)
      : _maxEntries(other._maxEntries),
        _maxBytes(other._maxBytes),
        _bytes(other._bytes),
        _order(other._order),
        _index(_reindex(_order)) {
    live().push_back(this);
  }
  ImageCache& operator=(const ImageCache& other) {
    if (this != &other) {
      _maxEntries = other._maxEntries;
      _maxBytes = other._maxBytes;
      _bytes = other._bytes;
      _order = other._order;
      _index = _reindex(_order);
    }
    return *this;
  }
  ~ImageCache() { std::erase(live(), this); }

  // Empties every cache there is.
  static void releaseAll() {
    for (ImageCache* cache : live()) {
      cache->clear();
    }
  }
  // The bytes all caches hold, for tests and figures.
  [[nodiscard]] static qint64 allBytes() {
    qint64 total = 0;
    for (const ImageCache* cache : live()) {
      total += cache->bytes();
    }
    return total;
  }

  [[nodiscard]] std::optional<QImage> find(const QString& key) {
    const auto it = _index.find(key);
    if (it == _index.end()) {
      return std::nullopt;
    }
    _order.splice(_order.begin(), _order, it.value());
    return it.value()->second;
  }

  [[nodiscard]] bool contains(const QString& key) const { return _index.contains(key); }

  void insert(const QString& key, QImage image) {
    if (const auto it = _index.find(key); it != _index.end()) {
      _bytes -= it.value()->second.sizeInBytes();
      _order.erase(it.value());
      _index.erase(it);
    }
    _bytes += image.sizeInBytes();
    _order.emplace_front(key, std::move(image));
    _index.insert(key, _order.begin());
    // The newest entry always stays, even when it alone exceeds the byte limit.
    while (_order.size() > 1 && (_order.size() > _maxEntries || _bytes > _maxBytes)) {
      _bytes -= _order.back().second.sizeInBytes();
      _index.remove(_order.back().first);
      _order.pop_back();
    }
  }

  // New limits; entries beyond them go at once, the least recently used first.
  void setLimits(std::size_t maxEntries, qint64 maxBytes) {
    _maxEntries = maxEntries;
    _maxBytes = maxBytes;
    while (!_order.empty() && (_order.size() > _maxEntries || _bytes > _maxBytes)) {
      _bytes -= _order.back().second.sizeInBytes();
      _index.remove(_order.back().first);
      _order.pop_back();
    }
  }
  [[nodiscard]] std::size_t maxEntries() const { return _maxEntries; }
  [[nodiscard]] qint64 maxBytes() const { return _maxBytes; }

  void clear() {
    _order.clear();
    _index.clear();
    _bytes = 0;
  }

  [[nodiscard]] std::size_t size() const { return _order.size(); }
  [[nodiscard]] qint64 bytes() const { return _bytes; }

 private:
  using Entry = std::pair<QString, QImage>;
  using Index = QHash<QString, std::list<Entry>::iterator>;
  // Never destroyed: static caches may go after it at exit.
  static std::vector<ImageCache*>& live() {
    static auto* caches = new std::vector<ImageCache*>;
    return *caches;
  }
  static Index _reindex(std::list<Entry>& order) {
    Index index;
    for (auto it = order.begin(); it != order.end(); ++it) {
      index.insert(it->first, it);
    }
    return index;
  }

  std::size_t _maxEntries;
  qint64 _maxBytes;
  qint64 _bytes = 0;
  std::list<Entry> _order;
  Index _index;
};

}  // namespace zelk::paint
