/*
 * Runs one HTTP/1.1 request over its own socket and hands the parsed reply, or a thrown failure,
 * to the awaiting coroutine. Socket signals drive a phase that moves from connecting through
 * sending and receiving to done, and two timers watch over it. Arriving bytes gather in one
 * buffer, from which first the header and then the body are taken, in a way the header decides.
 * Every ending goes through _succeed or _fail, which set the phase to done; handlers check the
 * phase first, so late signals change nothing.
 */
#include "app/core/api/single_exchange.h"

#include <QCoroSignal>
#include <QSslConfiguration>
#include <QSslSocket>

namespace zelk::api {

namespace {

// A status line and headers longer than this are no answer of an HTTP server.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// A chunk-size line: at most 16 hex digits, and extensions that are ignored.
constexpr qsizetype kMaxChunkLineBytes = 1024;

// tooLarge is kept apart from malformed because the caller reports it as an oversized answer, not
// as a broken one.
enum class ChunkSize { ok, malformed, tooLarge };

// The hex size at the start of a chunk-size line, refused once it passes `limit`: no sum with it
// can overflow afterwards.
ChunkSize parseChunkSize(QByteArrayView line, qint64 limit, qint64* size) {
  // Anything from the semicolon on is an extension and is dropped: "1A;x=1" leaves "1A", which
  // gives 1 * 16 + 10 = 26.
  const auto semicolon = line.indexOf(';');
  const auto digits = (semicolon < 0 ? line : line.first(semicolon)).trimmed();
  if (digits.isEmpty()) {
    return ChunkSize::malformed;
  }
  qint64 value = 0;
  for (const char c : digits) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return ChunkSize::malformed;
    }
    value = value * 16 + digit;
    // Checked after each digit, so a long run of digits stops early: with a limit of 64, "41" goes
    // from 4 to 65 and is refused.
    if (value > limit) {
      return ChunkSize::tooLarge;
    }
  }
  *size = value;
  return ChunkSize::ok;
}

}  // namespace

// Only prepares the timers; no connection is opened before _start. Both timers end in the same
// slot, which tells the failure kind from the phase.
SingleExchange::SingleExchange(HttpRequest request, QList<QSslCertificate> extraRoots, Duration connectTimeout,
                               std::optional<Duration> sendTimeout, Duration receiveTimeout, qint64 maxBodyBytes)
    : _request(std::move(request)),
      _extraRoots(std::move(extraRoots)),
      _connectTimeout(connectTimeout),
      _sendTimeout(sendTimeout),
      _receiveTimeout(receiveTimeout),
      _maxBodyBytes(maxBodyBytes) {
  _deadline.setSingleShot(true);
  connect(&_deadline, &QTimer::timeout, this, &SingleExchange::_onTimeout);
  _total.setSingleShot(true);
  connect(&_total, &QTimer::timeout, this, &SingleExchange::_onTimeout);
}

// The coroutine frame owns the exchange, so the object lives until the reply has been copied out
// or the failure thrown.
QCoro::Task<TransportReply> SingleExchange::run(HttpRequest request, QList<QSslCertificate> extraRoots,
                                                Duration connectTimeout, std::optional<Duration> sendTimeout,
                                                Duration receiveTimeout, qint64 maxBodyBytes) {
  std::unique_ptr<SingleExchange> exchange(new SingleExchange(std::move(request), std::move(extraRoots), connectTimeout,
                                                              sendTimeout, receiveTimeout, maxBodyBytes));
  exchange->_start();
  // An exchange that already ended inside _start has emitted its signal; waiting for it now would
  // never return.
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
    // Added to the default configuration's roots, not put in their place.
    if (!_extraRoots.isEmpty()) {
      ssl.addCaCertificates(_extraRoots);
    }
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setSslConfiguration(ssl);
    // Waits for the end of the handshake, not for the bare TCP connection, so the request is not
    // written before encryption is up.
    connect(socket.get(), &QSslSocket::encrypted, this, &SingleExchange::_onConnected);
    connect(socket.get(), &QSslSocket::encryptedBytesWritten, this, &SingleExchange::_onBytesWritten);
    // Only notes that the certificate was the reason. The errors are not ignored here, so Qt drops
    // the connection and _onError picks the failure kind from this flag.
    connect(socket.get(), &QSslSocket::sslErrors, this, [this](const QList<QSslError>&) { _sslFailed = true; });
    // Moved only after the connections above, which need the QSslSocket type; the member knows
    // just QTcpSocket.
    _socket = std::move(socket);
  } else {
    _socket = std::make_unique<QTcpSocket>();
    connect(_socket.get(), &QTcpSocket::connected, this, &SingleExchange::_onConnected);
    connect(_socket.get(), &QTcpSocket::bytesWritten, this, &SingleExchange::_onBytesWritten);
  }
  connect(_socket.get(), &QTcpSocket::readyRead, this, &SingleExchange::_onReadyRead);
  connect(_socket.get(), &QTcpSocket::disconnected, this, &SingleExchange::_onDisconnected);
  connect(_socket.get(), &QTcpSocket::errorOccurred, this, &SingleExchange::_onError);
  // Armed before connecting, so that the name lookup and the TLS handshake count against the
  // connect limit too.
  _arm(_connectTimeout);
  _total.start(int(HttpTransport::totalLimit(_connectTimeout, _receiveTimeout).count()));
  // A port in the URL wins; otherwise https gives 443 and http gives 80.
  const auto port = quint16(url.port(tls ? 443 : 80));
  if (tls) {
    static_cast<QSslSocket*>(_socket.get())->connectToHostEncrypted(url.host(), port);
  } else {
    _socket->connectToHost(url.host(), port);
  }
}

// Restarts the limit of the current phase. A missing, zero or negative limit stops the timer,
// which leaves only _total to end a stalled exchange.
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
  // The request target is the encoded path plus query: a URL ending in "/a?b=1" gives "/a?b=1",
  // and one without a path gives "/".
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
  // The length is sent even when the body is empty, as 0. Asking for a close lets a reply without
  // a length be ended by the server closing the connection.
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
  // One write may be reported in several parts; the phase moves on only once the socket's queue is
  // empty. Until then a failure carries requestSent as false.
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
  // Each arrival renews the receive limit, so it bounds the silence between reads, while _total
  // bounds the whole exchange. Data arriving during sending is parsed too but leaves the send
  // limit running.
  if (_phase == Phase::receiving) {
    _arm(_receiveTimeout);
  }
  _advance(false);
}

void SingleExchange::_onDisconnected() {
  if (_phase == Phase::done) {
    return;
  }
  // The last bytes may still be unread when the close is reported. Passing true lets a body that
  // runs until the close count as whole; one with a declared length or chunks still missing
  // becomes a failure.
  _buffer += _socket->readAll();
  if (_advance(true)) {
    return;
  }
  _fail(FailureKind::connectionError, QStringLiteral("Connection closed by the server"), true);
}

void SingleExchange::_onError(QAbstractSocket::SocketError error) {
  if (_phase == Phase::done) {
    return;
  }
  // A close by the server is not yet a failure: it may be the regular end of the body, so it takes
  // the same path as a disconnect.
  if (error == QAbstractSocket::RemoteHostClosedError) {
    _onDisconnected();
    return;
  }
  // Checked before the general codes, because a rejected certificate must be reported as
  // badCertificate whichever socket error follows it.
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

// Serves both timers: if _total runs out while the reply is coming in, the failure is a
// receiveTimeout just as if the server had gone silent.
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

bool SingleExchange::_advance(bool closed) {
  if (!_headParsed && !_parseHead()) {
    // A false from _parseHead means either that more bytes are needed or that the exchange has
    // failed; the phase tells which.
    return _phase == Phase::done;
  }
  switch (_bodyKind) {
    case BodyKind::none:
      break;
    case BodyKind::length:
      if (_buffer.size() < _length) {
        return false;
      }
      // Bytes past the declared length are dropped: with a length of 5 and 7 bytes buffered, the
      // body is the first 5.
      _buffer.truncate(_length);
      _body = std::exchange(_buffer, {});
      break;
    case BodyKind::chunked:
      _takeChunks();
      if (_phase == Phase::done) {
        return true;
      }
      if (!_lastChunk) {
        return false;
      }
      break;
    case BodyKind::untilClose:
      // Checked before looking at the close, so an endless body is refused as soon as it passes
      // the limit.
      if (_buffer.size() > _maxBodyBytes) {
        _failTooLarge();
        return true;
      }
      if (!closed) {
        return false;
      }
      _body = std::exchange(_buffer, {});
      break;
  }
  _head.body = std::move(_body);
  _reply = std::move(_head);
  _succeed();
  return true;
}

bool SingleExchange::_parseHead() {
  // The end may straddle two reads: look again from just before the old end.
  const auto headerEnd = _buffer.indexOf("\r\n\r\n", std::max<qsizetype>(0, _headScanFrom - 3));
  // With 10 bytes scanned before, the search began at 7, so a separator whose first three bytes
  // were already there is still found.
  if (headerEnd < 0) {
    _headScanFrom = _buffer.size();
    if (_buffer.size() > kMaxHeadBytes) {
      _fail(FailureKind::badResponse, QStringLiteral("The answer's header is too long"), false);
    }
    return false;
  }
  // One read can bring an overlong header together with its end, which the check above does not
  // see.
  if (headerEnd > kMaxHeadBytes) {
    _fail(FailureKind::badResponse, QStringLiteral("The answer's header is too long"), false);
    return false;
  }
  const auto lines = _buffer.left(headerEnd).split('\n');
  // "HTTP/1.1 200 OK" splits into three parts, the second being the status. value() yields an
  // empty item when a part is missing, so a short line fails the check instead of reading out of
  // range.
  const auto statusLine = lines.value(0).trimmed().split(' ');
  bool ok = false;
  const int status = statusLine.value(1).toInt(&ok);
  if (statusLine.size() < 2 || !ok || !statusLine.value(0).startsWith("HTTP/")) {
    _fail(FailureKind::badResponse, QStringLiteral("The answer is not HTTP"), false);
    return false;
  }
  _head.statusCode = status;
  std::optional<qint64> length;
  bool chunked = false;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const auto line = lines[i].trimmed();
    const auto colon = line.indexOf(':');
    if (colon <= 0) {
      continue;
    }
    const auto name = QString::fromLatin1(line.left(colon).trimmed());
    const auto value = QString::fromUtf8(line.mid(colon + 1).trimmed());
    _head.headers.add(name, value);
    if (name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0) {
      length = value.toLongLong(&ok);
      if (!ok || *length < 0) {
        _fail(FailureKind::badResponse, QStringLiteral("The answer has an unreadable length"), false);
        return false;
      }
    } else if (name.compare(QLatin1String("Transfer-Encoding"), Qt::CaseInsensitive) == 0 &&
               value.contains(QLatin1String("chunked"), Qt::CaseInsensitive)) {
      chunked = true;
    }
  }
  // Drops the header and its four-byte separator, so the buffer now starts at the first body byte.
  _buffer.remove(0, headerEnd + 4);
  _headParsed = true;
  // The order matters: these replies have no body even when they declare a length, and chunked
  // coding takes precedence over a length.
  if (status == 204 || status == 304 || _request.method.compare(QLatin1String("HEAD"), Qt::CaseInsensitive) == 0) {
    _bodyKind = BodyKind::none;
  } else if (chunked) {
    _bodyKind = BodyKind::chunked;
  } else if (length) {
    // Refused on the declared length alone, before the body is waited for.
    if (*length > _maxBodyBytes) {
      _failTooLarge();
      return false;
    }
    _bodyKind = BodyKind::length;
    _length = *length;
  } else {
    _bodyKind = BodyKind::untilClose;
  }
  return true;
}

void SingleExchange::_takeChunks() {
  qsizetype at = 0;
  while (!_lastChunk) {
    const auto lineEnd = _buffer.indexOf("\r\n", at);
    if (lineEnd < 0) {
      // An unfinished size line is normally left for the next read, but past this length it is no
      // size line.
      if (_buffer.size() - at > kMaxChunkLineBytes) {
        _fail(FailureKind::badResponse, QStringLiteral("The answer has a malformed chunk"), false);
        return;
      }
      break;
    }
    qint64 size = 0;
    // The limit is what the body may still grow by, so many small chunks cannot add up to more
    // than one large one could.
    switch (parseChunkSize(QByteArrayView(_buffer).sliced(at, lineEnd - at), _maxBodyBytes - _body.size(), &size)) {
      case ChunkSize::ok:
        break;
      case ChunkSize::malformed:
        _fail(FailureKind::badResponse, QStringLiteral("The answer has a malformed chunk"), false);
        return;
      case ChunkSize::tooLarge:
        _failTooLarge();
        return;
    }
    if (size == 0) {
      _lastChunk = true;
      break;
    }
    // The size is at most the body limit, so this sum cannot overflow.
    if (_buffer.size() - (lineEnd + 2) < size + 2) {
      // The chunk or its closing line break is incomplete. `at` still points to the size line,
      // which is read again next time.
      break;
    }
    _body.append(QByteArrayView(_buffer).sliced(lineEnd + 2, size));
    // For "5\r\nhello\r\n" at 0 the line ends at 1, the data starts at 3, and the next chunk at 3
    // + 5 + 2 = 10.
    at = lineEnd + 2 + size + 2;
  }
  // Only the part of a chunk still coming stays: each byte is moved a bounded number of times.
  _buffer.remove(0, at);
}

void SingleExchange::_failTooLarge() {
  _fail(FailureKind::badResponse,
        QStringLiteral("The answer is larger than %1 MB").arg(double(_maxBodyBytes) / (1024 * 1024)), false);
}

void SingleExchange::_succeed() {
  _phase = Phase::done;
  _deadline.stop();
  _total.stop();
  // Cut off before the abort, so that the signals abort() raises do not come back into this
  // object's slots.
  _socket->disconnect(this);
  _socket->abort();
  emit finished();
}

void SingleExchange::_fail(FailureKind kind, QString message, bool socketError) {
  HttpFailure failure(kind, _request, std::move(message));
  failure.socketError = socketError;
  // Tells whether the whole request had left the socket's queue before the failure.
  failure.requestSent = _sent;
  _failure = std::move(failure);
  _phase = Phase::done;
  _deadline.stop();
  _total.stop();
  _socket->disconnect(this);
  _socket->abort();
  emit finished();
}

}  // namespace zelk::api
