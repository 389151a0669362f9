#include "app/core/api/bounded_reply_body.h"

#include <QHttp2Configuration>

#include <algorithm>

namespace zelk::api {

void BoundedReplyBody::limitReadAhead(QNetworkRequest& request, qint64 cap, qint64 readAhead) {
  auto http2 = request.http2Configuration();
  http2.setStreamReceiveWindowSize(unsigned(cap + readAhead));
  http2.setSessionReceiveWindowSize(unsigned(cap + readAhead));
  request.setHttp2Configuration(http2);
}

BoundedReplyBody::BoundedReplyBody(QNetworkReply* reply, qint64 cap, qint64 readAhead) : _reply(reply), _cap(cap) {
  reply->setReadBufferSize(cap + readAhead);
  _announced = QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] {
    _refuseAbove(_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
  });
  // Taken as it comes, so Qt's bounded buffer never stays full while the host sends.
  _arrived = QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { _take(); });
}

BoundedReplyBody::~BoundedReplyBody() {
  QObject::disconnect(_announced);
  QObject::disconnect(_arrived);
}

void BoundedReplyBody::_take() {
  if (_tooLarge) {
    return;
  }
  const auto wanted = std::min(_reply->bytesAvailable(), _cap + 1 - _body.size());
  if (wanted > 0) {
    _body += _reply->read(wanted);
  }
  _refuseAbove(_body.size());
}

void BoundedReplyBody::_refuseAbove(qint64 size) {
  if (size > _cap && !_tooLarge) {
    _tooLarge = true;
    _reply->abort();
  }
}

}  // namespace zelk::api
