#include "testing/hostile_http/hostile_http_server.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace zelk::testing {

namespace {

constexpr qint64 kBlockBytes = 64 * 1024;
// Written ahead of what the client has taken.
constexpr qint64 kAheadBytes = 512 * 1024;

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

struct HostileHttpServer::Client {
  QTcpSocket* socket = nullptr;
  QByteArray request;
  bool answered = false;
  qint64 remaining = 0;
  bool chunked = false;
  // Sized and chunked bodies go out as fast as the client takes them.
  bool streamed = false;
  QTimer* trickle = nullptr;
};

HostileHttpServer::HostileHttpServer(Options options, const QString& certFolder, QObject* parent)
    : QObject(parent), _options(std::move(options)), _tls(!certFolder.isEmpty()) {
  while (_block.size() < kBlockBytes) {
    _block += _options.pattern;
  }
  _block.truncate(kBlockBytes);
  if (_tls) {
    auto* server = new QSslServer(this);
    auto ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificate(QSslCertificate(readFile(certFolder + QStringLiteral("/server.pem"))));
    ssl.setPrivateKey(QSslKey(readFile(certFolder + QStringLiteral("/server.key")), QSsl::Rsa));
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(ssl);
    _server = server;
  } else {
    _server = new QTcpServer(this);
  }
  connect(_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
    while (auto* socket = _server->nextPendingConnection()) {
      _onConnection(socket);
    }
  });
  _server->listen(QHostAddress::LocalHost, 0);
}

HostileHttpServer::~HostileHttpServer() = default;

QUrl HostileHttpServer::origin() const {
  return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(_tls ? "https" : "http").arg(_server->serverPort()));
}

void HostileHttpServer::_onConnection(QTcpSocket* socket) {
  ++_connections;
  socket->setParent(this);
  auto client = std::make_shared<Client>();
  client->socket = socket;
  connect(socket, &QTcpSocket::readyRead, this, [this, client] {
    client->request += client->socket->readAll();
    if (!client->answered && client->request.contains("\r\n\r\n")) {
      client->answered = true;
      _answer(client);
    }
  });
  const auto pump = [this, client] { _pump(client); };
  if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
    connect(ssl, &QSslSocket::encryptedBytesWritten, this, pump);
  } else {
    connect(socket, &QTcpSocket::bytesWritten, this, pump);
  }
  connect(socket, &QTcpSocket::disconnected, this, [client] {
    client->remaining = 0;
    if (client->trickle) {
      client->trickle->stop();
    }
    client->socket->deleteLater();
  });
}

void HostileHttpServer::_answer(const std::shared_ptr<Client>& client) {
  auto* socket = client->socket;
  QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + _options.contentType.toUtf8() + "\r\nConnection: close\r\n";
  switch (_options.mode) {
    case Mode::deep: {
      QByteArray body = R"({"success":true,"data":)";
      body += QByteArray(_options.depth, '[') + QByteArray(_options.depth, ']') + '}';
      socket->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
      _sent += body.size();
      return;
    }
    case Mode::sized:
      client->remaining = _options.size;
      client->streamed = true;
      socket->write(head + "Content-Length: " + QByteArray::number(_options.size) + "\r\n\r\n");
      _pump(client);
      return;
    case Mode::chunked:
      client->remaining = _options.size;
      client->streamed = true;
      client->chunked = true;
      socket->write(head + "Transfer-Encoding: chunked\r\n\r\n");
      _pump(client);
      return;
    case Mode::trickle: {
      client->remaining = _options.size;
      socket->write(head + "Content-Length: " + QByteArray::number(_options.size) + "\r\n\r\n");
      client->trickle = new QTimer(socket);
      connect(client->trickle, &QTimer::timeout, socket, [this, client] {
        if (client->remaining > 0) {
          client->socket->write(_options.pattern.left(1));
          ++_sent;
          --client->remaining;
        }
      });
      client->trickle->start(_options.interval);
      return;
    }
    case Mode::truncated: {
      const auto half = _options.size / 2;
      QByteArray body;
      while (body.size() < half) {
        body += _options.pattern;
      }
      body.truncate(half);
      socket->write(head + "Content-Length: " + QByteArray::number(_options.size) + "\r\n\r\n" + body);
      _sent += body.size();
      socket->disconnectFromHost();
      return;
    }
    case Mode::chunkOverflow:
      socket->write(head + "Transfer-Encoding: chunked\r\n\r\n7ffffffffffffff0\r\n" + _block.left(1024));
      _sent += 1024;
      return;
  }
}

void HostileHttpServer::_pump(const std::shared_ptr<Client>& client) {
  auto* socket = client->socket;
  while (client->streamed && client->remaining > 0 && socket->state() == QAbstractSocket::ConnectedState &&
         socket->bytesToWrite() < kAheadBytes) {
    const auto size = std::min(client->remaining, kBlockBytes);
    const auto block = _block.left(size);
    if (client->chunked) {
      socket->write(QByteArray::number(size, 16) + "\r\n" + block + "\r\n");
    } else {
      socket->write(block);
    }
    client->remaining -= size;
    _sent += size;
    if (client->remaining == 0) {
      if (client->chunked) {
        socket->write("0\r\n\r\n");
      }
      socket->disconnectFromHost();
    }
  }
}

}  // namespace zelk::testing
