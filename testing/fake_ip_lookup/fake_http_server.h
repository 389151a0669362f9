#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>

namespace zelk::testing {

// A plain-HTTP server on loopback inside the test process, standing in for the IP-lookup
// and subscription services: each request gets the reply set for its path (and query), one
// request per connection.
class FakeHttpServer : public QObject {
  Q_OBJECT

 public:
  struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    // Accept the request but never answer (a lookup that hangs).
    bool hang = false;
  };

  struct Request {
    QString method;
    QString path;
    QString query;
    QMap<QByteArray, QByteArray> headers;
  };

  explicit FakeHttpServer(QObject* parent = nullptr);
  ~FakeHttpServer() override;

  // Replies to "path" or "path?query"; the longer key wins. Unknown paths get 404.
  void setReply(const QString& target, Reply reply);
  void clearReplies() { _replies.clear(); }

  [[nodiscard]] quint16 port() const { return _server.serverPort(); }
  // "http://127.0.0.1:<port>".
  [[nodiscard]] QUrl baseUrl() const;
  [[nodiscard]] const QList<Request>& requests() const { return _requests; }

 private:
  void _onConnection();
  void _answer(class QTcpSocket* socket, const QByteArray& head);

  QTcpServer _server;
  QMap<QString, Reply> _replies;
  QList<Request> _requests;
};

}  // namespace zelk::testing
