#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace zelk::api {

// A reply's body, taken as it arrives, up to `cap` bytes. A larger one, announced or received,
// aborts the reply at once and is never read further. Qt's network thread reads on while the
// taking thread is busy, so its buffer and the HTTP/2 windows hold only `readAhead` more.
class BoundedReplyBody {
 public:
  // Before the request goes: the HTTP/2 windows.
  static void limitReadAhead(QNetworkRequest& request, qint64 cap, qint64 readAhead);

  BoundedReplyBody(QNetworkReply* reply, qint64 cap, qint64 readAhead);
  ~BoundedReplyBody();
  BoundedReplyBody(const BoundedReplyBody&) = delete;
  BoundedReplyBody& operator=(const BoundedReplyBody&) = delete;

  // Takes what is left once the reply has finished.
  void takeRest() { _take(); }
  [[nodiscard]] bool tooLarge() const { return _tooLarge; }
  [[nodiscard]] const QByteArray& body() const { return _body; }

 private:
  void _take();
  void _refuseAbove(qint64 size);

  QNetworkReply* _reply;
  qint64 _cap;
  QByteArray _body;
  bool _tooLarge = false;
  QMetaObject::Connection _announced;
  QMetaObject::Connection _arrived;
};

}  // namespace zelk::api
