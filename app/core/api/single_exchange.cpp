#include "app/core/api/single_exchange.h"

#include <QCoroSignal>
#include <QSslConfiguration>
#include <QSslSocket>

namespace zelk::api {

namespace {

// Decodes a chunked body; nullopt while incomplete.
std::optional<QByteArray> dechunk(const QByteArray& data) {
  QByteArray body;
  qsizetype at = 0;
  while (true) {
    const auto lineEnd = data.indexOf("\r\n", at);
    if (lineEnd < 0) {
      return std::nullopt;
    }
    bool ok = false;
    const auto size = data.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
    if (!ok || size < 0) {
      return std::nullopt;
    }
    at = lineEnd + 2;
    if (size == 0) {
      return body;
    }
    if (data.size() < at + size + 2) {
      return std::nullopt;
    }
    body += data.mid(at, size);
    at += size + 2;
  }
}

}  // namespace

SingleExchange::SingleExchange(HttpRequest request, QList<QSslCertificate> extraRoots, Duration connectTimeout,
                               std::optional<Duration> sendTimeout, Duration receiveTimeout)
    : _request(std::move(request)),
      _extraRoots(std::move(extraRoots)),
      _connectTimeout(connectTimeout),
      _sendTimeout(sendTimeout),
      _receiveTimeout(receiveTimeout) {
  _deadline.setSingleShot(true);
  connect(&_deadline, &QTimer::timeout, this, &SingleExchange::_onTimeout);
}

QCoro::Task<TransportReply> SingleExchange::run(HttpRequest request, QList<QSslCertificate> extraRoots,
                                                Duration connectTimeout, std::optional<Duration> sendTimeout,
                                                Duration receiveTimeout) {
  std::unique_ptr<SingleExchange> exchange(
      new SingleExchange(std::move(request), std::move(extraRoots), connectTimeout, sendTimeout, receiveTimeout));
  exchange->_start();
  if (exchange->_phase != Phase::done) {
    co_await qCoro(exchange.get(), &SingleExchange::finished);
  }
  if (exchange->_failure) {
    throw *exchange->_failure;
  }
  co_return *exchange->_reply;
}

void SingleExchange::_start() {
  const auto& url = _request.uri;
  const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
  if (tls) {
    auto socket = std::make_unique<QSslSocket>();
    auto ssl = QSslConfiguration::defaultConfiguration();
    if (!_extraRoots.isEmpty()) {
      ssl.addCaCertificates(_extraRoots);
    }
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setSslConfiguration(ssl);
    connect(socket.get(), &QSslSocket::encrypted, this, &SingleExchange::_onConnected);
    connect(socket.get(), &QSslSocket::encryptedBytesWritten, this, &SingleExchange::_onBytesWritten);
    connect(socket.get(), &QSslSocket::sslErrors, this, [this](const QList<QSslError>&) { _sslFailed = true; });
    _socket = std::move(socket);
  } else {
    _socket = std::make_unique<QTcpSocket>();
    connect(_socket.get(), &QTcpSocket::connected, this, &SingleExchange::_onConnected);
    connect(_socket.get(), &QTcpSocket::bytesWritten, this, &SingleExchange::_onBytesWritten);
  }
  connect(_socket.get(), &QTcpSocket::readyRead, this, &SingleExchange::_onReadyRead);
  connect(_socket.get(), &QTcpSocket::disconnected, this, &SingleExchange::_onDisconnected);
  connect(_socket.get(), &QTcpSocket::errorOccurred, this, &SingleExchange::_onError);
  _arm(_connectTimeout);
  const auto port = quint16(url.port(tls ? 443 : 80));
  if (tls) {
    static_cast<QSslSocket*>(_socket.get())->connectToHostEncrypted(url.host(), port);
  } else {
    _socket->connectToHost(url.host(), port);
  }
}

void SingleExchange::_arm(std::optional<Duration> limit) {
  if (limit && limit->count() > 0) {
    _deadline.start(int(limit->count()));
  } else {
    _deadline.stop();
  }
}

void SingleExchange::_onConnected() {
  if (_phase != Phase::connecting) {
    return;
  }
  _phase = Phase::sending;
  const auto& url = _request.uri;
  auto target = url.path(QUrl::FullyEncoded);
  if (target.isEmpty()) {
    target = QStringLiteral("/");
  }
  if (url.hasQuery()) {
    target += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
  }
  const auto body = _request.bodyBytes();
  QByteArray head = _request.method.toUtf8() + ' ' + target.toUtf8() + " HTTP/1.1\r\n";
  head += "Host: " + url.authority(QUrl::FullyEncoded).toUtf8() + "\r\n";
  for (const auto& [name, value] : _request.headers.entries()) {
    head += name.toUtf8() + ": " + value.toUtf8() + "\r\n";
  }
  head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
  const auto bytes = head + body;
  _pending = bytes.size();
  // Without a send limit of its own the send is bounded like a receive: no wait is endless.
  _arm(_sendTimeout ? _sendTimeout : std::optional<Duration>(_receiveTimeout));
  _socket->write(bytes);
}

void SingleExchange::_onBytesWritten() {
  if (_phase != Phase::sending) {
    return;
  }
  if (_socket->bytesToWrite() == 0) {
    _sent = true;
    _phase = Phase::receiving;
    _arm(_receiveTimeout);
  }
}

void SingleExchange::_onReadyRead() {
  if (_phase == Phase::done) {
    return;
  }
  _buffer += _socket->readAll();
  if (_phase == Phase::receiving) {
    _arm(_receiveTimeout);
  }
  if (_parse(false)) {
    _succeed();
  }
}

void SingleExchange::_onDisconnected() {
  if (_phase == Phase::done) {
    return;
  }
  _buffer += _socket->readAll();
  if (_parse(true)) {
    _succeed();
    return;
  }
  _fail(FailureKind::connectionError, QStringLiteral("Connection closed by the server"), true);
}

void SingleExchange::_onError(QAbstractSocket::SocketError error) {
  if (_phase == Phase::done) {
    return;
  }
  if (error == QAbstractSocket::RemoteHostClosedError) {
    _onDisconnected();
    return;
  }
  if (_sslFailed || error == QAbstractSocket::SslHandshakeFailedError) {
    _fail(_sslFailed ? FailureKind::badCertificate : FailureKind::connectionError,
          _sslFailed ? QStringLiteral("The server certificate could not be verified")
                     : QStringLiteral("TLS handshake failed"),
          !_sslFailed);
    return;
  }
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      _fail(FailureKind::connectionError, QStringLiteral("Connection refused"), true);
      return;
    case QAbstractSocket::HostNotFoundError:
      _fail(FailureKind::connectionError, QStringLiteral("Host not found"), true);
      return;
    default:
      _fail(FailureKind::connectionError, QStringLiteral("Socket error %1").arg(int(error)), true);
      return;
  }
}

void SingleExchange::_onTimeout() {
  switch (_phase) {
    case Phase::connecting:
      _fail(FailureKind::connectionTimeout, QStringLiteral("Request timeout"), false);
      return;
    case Phase::sending:
      _fail(FailureKind::sendTimeout, QStringLiteral("Request timeout"), false);
      return;
    case Phase::receiving:
      _fail(FailureKind::receiveTimeout, QStringLiteral("Request timeout"), false);
      return;
    case Phase::done:
      return;
  }
}

bool SingleExchange::_parse(bool closed) {
  const auto headerEnd = _buffer.indexOf("\r\n\r\n");
  if (headerEnd < 0) {
    return false;
  }
  const auto lines = _buffer.left(headerEnd).split('\n');
  const auto statusLine = lines.value(0).trimmed().split(' ');
  bool ok = false;
  const int status = statusLine.value(1).toInt(&ok);
  if (statusLine.size() < 2 || !ok) {
    return false;
  }
  TransportReply reply;
  reply.statusCode = status;
  std::optional<qsizetype> length;
  bool chunked = false;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const auto line = lines[i].trimmed();
    const auto colon = line.indexOf(':');
    if (colon <= 0) {
      continue;
    }
    const auto name = QString::fromLatin1(line.left(colon).trimmed());
    const auto value = QString::fromUtf8(line.mid(colon + 1).trimmed());
    reply.headers.add(name, value);
    if (name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0) {
      length = value.toLongLong();
    } else if (name.compare(QLatin1String("Transfer-Encoding"), Qt::CaseInsensitive) == 0 &&
               value.contains(QLatin1String("chunked"), Qt::CaseInsensitive)) {
      chunked = true;
    }
  }
  const auto rest = _buffer.mid(headerEnd + 4);
  if (status == 204 || status == 304 || _request.method.compare(QLatin1String("HEAD"), Qt::CaseInsensitive) == 0) {
    reply.body.clear();
  } else if (chunked) {
    auto body = dechunk(rest);
    if (!body) {
      return false;
    }
    reply.body = *body;
  } else if (length) {
    if (rest.size() < *length) {
      return false;
    }
    reply.body = rest.left(*length);
  } else {
    if (!closed) {
      return false;
    }
    reply.body = rest;
  }
  _reply = std::move(reply);
  return true;
}

void SingleExchange::_succeed() {
  _phase = Phase::done;
  _deadline.stop();
  _socket->disconnect(this);
  _socket->abort();
  emit finished();
}

void SingleExchange::_fail(FailureKind kind, QString message, bool socketError) {
  HttpFailure failure(kind, _request, std::move(message));
  failure.socketError = socketError;
  failure.requestSent = _sent;
  _failure = std::move(failure);
  _phase = Phase::done;
  _deadline.stop();
  _socket->disconnect(this);
  _socket->abort();
  emit finished();
}

}  // namespace zelk::api
