/*
 * Turns image files into premultiplied pictures on pool threads and files them under path, asked
 * size and finish name. In precache() a kept picture returns at once, a decode already running is
 * joined through _pending, and otherwise a new one starts with a ticket from _cache. When the
 * result arrives, the ticket shows whether the pending entry is still the one this request waited
 * for. Hence clear() has to empty _pending along with _cache.
 */
#include "foundation/paint/decoded_image_cache.h"

#include <QImageReader>
#include <QLoggingCategory>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>

#include <memory>

namespace zelk::paint {

namespace {
Q_LOGGING_CATEGORY(lcImageCache, "zelk.paint.image_cache")
}

DecodedImageCache::DecodedImageCache(std::size_t maxCount, qint64 maxBytes) : _cache(maxCount, maxBytes) {}

DecodedImageCache& DecodedImageCache::instance() {
  static DecodedImageCache cache;
  return cache;
}

void DecodedImageCache::setLimits(std::size_t maxCount, qint64 maxBytes) { _cache.setLimits(maxCount, maxBytes); }

void DecodedImageCache::clear() {
  _cache.clear();
  _pending.clear();
}

std::optional<QImage> DecodedImageCache::find(const QString& path, QSize size, const QString& finish) {
  // Each invalid size becomes QSize(), so (-1, 5) and the default name the same entry, as in
  // precache().
  return _cache.find(Key{path, size.isValid() ? size : QSize(), finish});
}

bool DecodedImageCache::contains(const QString& path, QSize size, const QString& finish) const {
  return _cache.contains(Key{path, size.isValid() ? size : QSize(), finish});
}

QImage DecodedImageCache::decode(const QString& path, QSize size) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  if (size.isValid() && !size.isEmpty()) {
    const QSize own = reader.size();
    if (own.isValid() && !own.isEmpty()) {
      // Fits smaller files by enlarging them: 10 x 5 asked at 50 x 50 gives 50 x 25.
      reader.setScaledSize(own.scaled(size, Qt::KeepAspectRatio));
    }
  }
  QImage image = reader.read();
  if (image.isNull()) {
    qCWarning(lcImageCache) << "Could not decode" << path << ":" << reader.errorString();
    return {};
  }
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QFuture<QImage> DecodedImageCache::_decodeOnWorker(const QString& path, QSize size,
                                                   std::function<QImage(QImage)> apply) {
  // QPromise cannot be copied; sharing it keeps it alive in the lambda until the worker has
  // finished.
  auto promise = std::make_shared<QPromise<QImage>>();
  QFuture<QImage> future = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start([promise, path, size, apply = std::move(apply)] {
    QImage image = decode(path, size);
    if (!image.isNull() && apply) {
      image = apply(std::move(image));
    }
    promise->addResult(image);
    promise->finish();
  });
  return future;
}

QCoro::Task<QImage> DecodedImageCache::decodeInBackground(QString path, QSize size) {
  co_return co_await _decodeOnWorker(path, size, {});
}

QCoro::Task<QImage> DecodedImageCache::precache(QString path, QSize size, Finish finish) {
  const Key key{path, size.isValid() ? size : QSize(), finish.name};
  if (auto kept = _cache.find(key)) {
    co_return *kept;
  }
  Pending pending;
  if (const auto it = _pending.constFind(key); it != _pending.constEnd()) {
    // The joining caller's finish.apply is dropped, so equal finish names must stand for equal
    // work.
    pending = it.value();
  } else {
    ++_decodes;
    pending = {_decodeOnWorker(path, size, std::move(finish.apply)), _cache.startRender(key)};
    _pending.insert(key, pending);
  }
  // The worker always hands over a result, a null image when decoding failed.
  QImage image = co_await pending.future;
  // The cache lives for the whole process, so it is still here after the wait. Whoever awaited
  // first keeps the picture, unless the cache was emptied meanwhile.
  if (const auto it = _pending.constFind(key); it != _pending.constEnd() && it->ticket == pending.ticket) {
    // Once the entry is gone, other waiters on this decode skip the block and just return their
    // image.
    _pending.erase(it);
    _cache.finishRender(key, pending.ticket, image);
  }
  co_return image;
}

}  // namespace zelk::paint
