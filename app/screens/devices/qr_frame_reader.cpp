/*
 * Turns camera frames into texts: a frame starts a decode on a pool thread, and its watcher
 * reports back here and frees the reader for the next.
 */
#include "app/screens/devices/qr_frame_reader.h"

#include "app/core/widgets/qr/qr_decoder.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace zelk::screens {

QrFrameReader::QrFrameReader(QrFrameSource* source, QObject* parent) : QObject(parent), _source(source) {
  if (source) {
    connect(source, &QrFrameSource::frame, this, &QrFrameReader::_onFrame);
  }
}

QrFrameReader::~QrFrameReader() = default;

void QrFrameReader::_onFrame(const QImage& image) {
  if (_busy || image.isNull()) {
    return;
  }
  _busy = true;
  // The watcher dies with the reader: a decode that ends after it is dropped.
  auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
  // Connected before the future is set, so that a quick decode is not missed. `_busy` is cleared
  // before the signal, so a slot sees the reader idle.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    watcher->deleteLater();
    _busy = false;
    ++_decoded;
    const auto text = watcher->result();
    if (text && !text->isEmpty()) {
      Q_EMIT detected(*text);
    }
  });
  // The job holds its own image and no `this`, so it may outlive the reader.
  watcher->setFuture(QtConcurrent::run([image] {
    QImage picture = image;
    if (std::max(picture.width(), picture.height()) > kMaxDecodeSide) {
      picture = picture.scaled(kMaxDecodeSide, kMaxDecodeSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return ui::QrDecoder::decode(picture);
  }));
}

}  // namespace zelk::screens
