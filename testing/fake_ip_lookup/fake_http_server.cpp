/*
 * Answers HTTP requests from a map of canned replies, driven by Qt signals and so by the event
 * loop. A connection collects bytes until the blank line that ends the headers; that head is then
 * parsed, logged and looked up in the map. Bodies are not kept, so tests see only the method,
 * target and headers.
 */
#include "testing/fake_ip_lookup/fake_http_server.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace zelk::testing {

FakeHttpServer::FakeHttpServer(QObject* parent) : QObject(parent) {
  // Port 0 lets the system pick a free port, which port() then reports.
  _server.listen(QHostAddress::LocalHost, 0);
  connect(&_server, &QTcpServer::newConnection, this, &FakeHttpServer::_onConnection);
}

FakeHttpServer::~FakeHttpServer() { _server.close(); }

void FakeHttpServer::setReply(const QString& target, Reply reply) { _replies.insert(target, std::move(reply)); }

QUrl FakeHttpServer::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }

void FakeHttpServer::_onConnection() {
  while (auto* socket = _server.nextPendingConnection()) {
    socket->setParent(this);
    // The head can arrive in pieces, so the buffer must outlive one readyRead; the lambda's copy
    // of the pointer keeps it.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      const auto end = buffer->indexOf("\r\n\r\n");
      // A body arriving after the head fires readyRead again; the flag prevents a second answer.
      if (end >= 0 && !socket->property("answered").toBool()) {
        socket->setProperty("answered", true);
        _answer(socket, buffer->left(end));
      }
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void FakeHttpServer::_answer(QTcpSocket* socket, const QByteArray& head) {
  const auto lines = head.split('\n');
  // "GET /ip?v=4 HTTP/1.1" gives method GET, path /ip and query v=4; trimming drops the carriage
  // return.
  const auto requestLine = lines.value(0).trimmed().split(' ');
  Request request;
  request.method = QString::fromLatin1(requestLine.value(0));
  const auto target = QString::fromLatin1(requestLine.value(1));
  const auto mark = target.indexOf(QLatin1Char('?'));
  request.path = mark < 0 ? target : target.left(mark);
  request.query = mark < 0 ? QString() : target.mid(mark + 1);
  for (int i = 1; i < lines.size(); ++i) {
    const auto colon = lines[i].indexOf(':');
    if (colon > 0) {
      request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
  }
  _requests.append(request);

  Reply reply{404, QByteArrayLiteral("not found"), "text/plain", false};
  if (auto it = _replies.find(target); it != _replies.end()) {
    reply = *it;
  } else if (auto byPath = _replies.find(request.path); byPath != _replies.end()) {
    reply = *byPath;
  }
  // The request is already logged here, and the socket stays open with nothing written.
  if (reply.hang) {
    return;
  }
  QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
  out += "Content-Type: " + reply.contentType + "\r\n";
  out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += reply.body;
  socket->write(out);
  // Bytes still waiting to be written are sent before the socket closes.
  socket->disconnectFromHost();
}

}  // namespace zelk::testing
