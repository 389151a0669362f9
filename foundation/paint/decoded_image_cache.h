#pragma once

#include "foundation/paint/picture_cache.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace zelk::paint {

// The process-wide cache of decoded pictures (asset files read once and kept as images ready to
// draw), bounded by a number of pictures and by bytes. Screens that play a long picture sequence
// raise both limits while they play and give the ordinary ones back afterwards; QPixmapCache has
// a byte limit only.
//
// Decoding runs on worker threads; everything else is UI thread only. A picture decoded for a
// cache that was cleared meanwhile is handed to its caller but not kept.
class DecodedImageCache {
 public:
  static constexpr std::size_t kDefaultMaxCount = 1000;
  static constexpr qint64 kDefaultMaxBytes = 100LL * 1024 * 1024;

  explicit DecodedImageCache(std::size_t maxCount = kDefaultMaxCount, qint64 maxBytes = kDefaultMaxBytes);

  [[nodiscard]] static DecodedImageCache& instance();

  // Lowering a limit lets the least recently used pictures go at once.
  void setLimits(std::size_t maxCount, qint64 maxBytes);
  void restoreDefaultLimits() { setLimits(kDefaultMaxCount, kDefaultMaxBytes); }
  [[nodiscard]] std::size_t maxCount() const { return _cache.maxEntries(); }
  [[nodiscard]] qint64 maxBytes() const { return _cache.maxBytes(); }

  // Drops every kept picture; decodes still running keep nothing when they end.
  void clear();

  // Work done on the decoded picture on the worker thread before it is kept (a mask baked in,
  // say); `name` tells its results apart from the plain picture's.
  struct Finish {
    QString name;
    std::function<QImage(QImage)> apply;
  };

  // The kept picture of `path` decoded to fit `size` (the file's own size when empty).
  [[nodiscard]] std::optional<QImage> find(const QString& path, QSize size = {}, const QString& finish = {});
  [[nodiscard]] bool contains(const QString& path, QSize size = {}, const QString& finish = {}) const;

  // Decodes the picture (once, however many ask while it runs) and keeps it. Completes with the
  // picture, or a null image when the file cannot be read (logged).
  [[nodiscard]] QCoro::Task<QImage> precache(QString path, QSize size = {}, Finish finish = {});

  [[nodiscard]] std::size_t count() const { return _cache.size(); }
  [[nodiscard]] qint64 bytes() const { return _cache.bytes(); }
  // How many files were decoded, for tests and figures.
  [[nodiscard]] int decodeCount() const { return _decodes; }

  // Reads `path` scaled to fit inside `size` (keeping its shape) as a premultiplied image.
  [[nodiscard]] static QImage decode(const QString& path, QSize size);
  // decode() on a worker thread, for a picture shown once and not worth keeping here.
  [[nodiscard]] static QCoro::Task<QImage> decodeInBackground(QString path, QSize size = {});

 private:
  // The file, the size asked for (invalid: its own) and the finish's name.
  struct Key {
    QString path;
    QSize size;
    QString finish;
    bool operator==(const Key&) const = default;
  };
  friend size_t qHash(const Key& k, size_t seed = 0) {
    return qHashMulti(seed, k.path, k.size.width(), k.size.height(), k.finish);
  }
  struct Pending {
    QFuture<QImage> future;
    quint64 ticket;
  };

  [[nodiscard]] static QFuture<QImage> _decodeOnWorker(const QString& path, QSize size,
                                                       std::function<QImage(QImage)> apply);

  PictureCache<Key> _cache;
  QHash<Key, Pending> _pending;
  int _decodes = 0;
};

}  // namespace zelk::paint
