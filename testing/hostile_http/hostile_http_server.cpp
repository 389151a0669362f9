/*
 * Listens on a free loopback port and answers the first request of each connection with a fixed
 * response, without looking at its path or method. A Client record, shared by the socket's signal
 * handlers, carries a connection from request to last byte. HTTP/1.1 requests go to _answer, which
 * writes the head and either the entire body, a timer or the start of _pump; HTTP/2 connections go
 * through _readHttp2 and _pumpHttp2. Both pumps are run again as the socket drains, so the body
 * follows the client's pace. HostileHttpServerThread creates, runs and deletes such a server on
 * its own thread.
 */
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

// Size of the prepared body block and so the largest HTTP/1.1 chunk. It must stay at least
// kMaxFrame, because HTTP/2 frames are cut from the same block.
constexpr qint64 kBlockBytes = 64 * 1024;
// Written ahead of what the client has taken.
constexpr qint64 kAheadBytes = 512 * 1024;

// A file that cannot be opened gives the same empty array as an empty file; no error is reported
// here.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// HTTP/2: the frames and header codes this server speaks.
namespace h2 {
constexpr char kPreface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
// Leaves out the terminating NUL, which the client does not send.
constexpr qsizetype kPrefaceSize = sizeof(kPreface) - 1;
constexpr qsizetype kHeadSize = 9;
constexpr qint64 kDefaultWindow = 65'535;
constexpr qint64 kMaxFrame = 16'384;
enum Type : quint8 {
  data = 0x0,
  headers = 0x1,
  rstStream = 0x3,
  settings = 0x4,
  ping = 0x6,
  goAway = 0x7,
  windowUpdate = 0x8
};
// endStream and ack share a bit: it means the first on data and headers frames, the second on
// settings and ping.
enum Flag : quint8 { endStream = 0x1, ack = 0x1, endHeaders = 0x4 };
constexpr quint16 kInitialWindowSize = 0x4;
// Static table entries.
constexpr quint8 kStatus200 = 8;
constexpr quint8 kContentLength = 28;
constexpr quint8 kContentType = 31;

quint32 be32(const QByteArray& bytes, qsizetype at) {
  return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16 | quint32(quint8(bytes[at + 2])) << 8 |
         quint32(quint8(bytes[at + 3]));
}

// Builds the 9-byte head and the payload: 24-bit length, type, flags, then the stream number with
// its reserved top bit cleared. Each cast to char keeps the low byte, so a length of 16384 is
// written 00 40 00. The payload must fit 24 bits.
QByteArray frame(quint8 type, quint8 flags, quint32 stream, const QByteArray& payload = {}) {
  const auto size = quint32(payload.size());
  QByteArray out;
  out.reserve(kHeadSize + payload.size());
  out.append(char(size >> 16)).append(char(size >> 8)).append(char(size));
  out.append(char(type)).append(char(flags));
  out.append(char((stream >> 24) & 0x7f)).append(char(stream >> 16)).append(char(stream >> 8)).append(char(stream));
  return out + payload;
}

// An integer with an n-bit prefix under `high`.
QByteArray integer(quint8 high, int bits, quint64 value) {
  // The largest prefix value is a marker that more bytes follow, so a value equal to it also takes
  // the long form. With 4 bits, 28 becomes 0f 0d (15, then 13); with 7 bits, 127 becomes 7f 00.
  const quint64 limit = (1u << bits) - 1;
  QByteArray out;
  if (value < limit) {
    out.append(char(high | value));
    return out;
  }
  out.append(char(high | limit));
  value -= limit;
  while (value >= 128) {
    out.append(char(0x80 | (value & 0x7f)));
    value >>= 7;
  }
  out.append(char(value));
  return out;
}

// A field by its static name, its value literal and not indexed.
QByteArray field(quint8 nameIndex, const QByteArray& value) {
  return integer(0x00, 4, nameIndex) + integer(0x00, 7, quint64(value.size())) + value;
}
}  // namespace h2

}  // namespace

// State of one connection, held by shared_ptr in the lambdas connected to its socket, so it lasts
// as long as those connections do.
struct HostileHttpServer::Client {
  QTcpSocket* socket = nullptr;
  QByteArray request;
  bool answered = false;
  // Body bytes not yet handed to the socket. Setting it to zero is how a disconnect, a stream
  // reset or a goAway stops the sending.
  qint64 remaining = 0;
  bool chunked = false;
  // Sized and chunked bodies go out as fast as the client takes them.
  bool streamed = false;
  QTimer* trickle = nullptr;
  // HTTP/2: the stream answered and the client's flow-control windows for it.
  bool http2 = false;
  bool prefaceSeen = false;
  quint32 stream = 0;
  qint64 connectionWindow = h2::kDefaultWindow;
  qint64 initialStreamWindow = h2::kDefaultWindow;
  // May go below zero when the client lowers its initial window after data was sent; sending then
  // waits for updates.
  qint64 streamWindow = h2::kDefaultWindow;
};

HostileHttpServer::HostileHttpServer(Options options, const QString& certFolder, QObject* parent)
    : QObject(parent), _options(std::move(options)), _tls(!certFolder.isEmpty()) {
  // The pattern must not be empty, since the loop ends only by the block growing.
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
    // The HTTP/2 path can produce only these two bodies, so in the other modes h2 is not offered
    // and the client stays on HTTP/1.1.
    if (_options.http2 && (_options.mode == Mode::sized || _options.mode == Mode::chunked)) {
      ssl.setAllowedNextProtocols({QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1});
    }
    server->setSslConfiguration(ssl);
    _server = server;
  } else {
    _server = new QTcpServer(this);
  }
  connect(_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
    // One signal may stand for several waiting connections, so the queue is drained.
    while (auto* socket = _server->nextPendingConnection()) {
      _onConnection(socket);
    }
  });
  // Port 0 lets the system choose a free one; origin() reads it back.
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
  if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
    // QSslServer hands a socket over once its handshake is done, so the negotiated protocol is
    // already known.
    client->http2 = ssl->sslConfiguration().nextNegotiatedProtocol() == QSslConfiguration::ALPNProtocolHTTP2;
  }
  if (client->http2) {
    ++_http2Connections;
    // The server's side of an HTTP/2 connection must begin with a settings frame; an empty one
    // keeps the default values.
    socket->write(h2::frame(h2::settings, 0, 0));
  }
  connect(socket, &QTcpSocket::readyRead, this, [this, client] {
    client->request += client->socket->readAll();
    if (client->http2) {
      _readHttp2(client);
      return;
    }
    // The head may arrive in pieces, so the bytes gather until the blank line. Later bytes are
    // kept but start no second answer.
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
    // Deferred, because this runs inside the socket's own signal. The trickle timer is the
    // socket's child and goes with it.
    client->socket->deleteLater();
  });
}

void HostileHttpServer::_answer(const std::shared_ptr<Client>& client) {
  auto* socket = client->socket;
  QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + _options.contentType.toUtf8() + "\r\nConnection: close\r\n";
  switch (_options.mode) {
    case Mode::deep: {
      QByteArray body = R"({"success":true,"data":)";
      // A depth of 2 gives [[]] as the data.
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
    // streamed stays false here, so the pump that runs after each write adds nothing and the timer
    // alone sends the body. The first byte comes after one full interval; 1024 bytes at 2000 ms
    // take about 34 minutes.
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
      // Closes only after the queued bytes are written, so the client does receive the half before
      // the early end.
      socket->disconnectFromHost();
      return;
    }
    case Mode::chunkOverflow:
      // The announced size is 2^63 - 16, which still fits a signed 64-bit integer. Only 1024 bytes
      // follow and the connection stays open, so the client is left waiting inside the chunk.
      socket->write(head + "Transfer-Encoding: chunked\r\n\r\n7ffffffffffffff0\r\n" + _block.left(1024));
      _sent += 1024;
      return;
  }
}

void HostileHttpServer::_pump(const std::shared_ptr<Client>& client) {
  if (client->http2) {
    _pumpHttp2(client);
    return;
  }
  auto* socket = client->socket;
  // Fills the socket's queue up to kAheadBytes, then returns; the next written-bytes signal
  // resumes it. The limit is tested before each block, so the queue can pass it by one block. A
  // size of 150000 goes out as 65536, 65536 and 18928 bytes, the last chunk headed 49f0. _sent
  // leaves out the chunk framing.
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

// Takes whole frames off the front of the buffer; an incomplete preface or frame stays there until
// more bytes arrive.
void HostileHttpServer::_readHttp2(const std::shared_ptr<Client>& client) {
  auto& in = client->request;
  if (!client->prefaceSeen) {
    if (in.size() < h2::kPrefaceSize) {
      return;
    }
    if (!in.startsWith(h2::kPreface)) {
      client->socket->abort();
      return;
    }
    in.remove(0, h2::kPrefaceSize);
    client->prefaceSeen = true;
  }
  while (in.size() >= h2::kHeadSize) {
    // The length is the first three bytes; the shift drops the type byte read along with them. 00
    // 00 04 08 gives 4.
    const qint64 size = qint64(h2::be32(in, 0) >> 8);
    if (in.size() < h2::kHeadSize + size) {
      return;
    }
    const auto type = quint8(in[3]);
    const auto flags = quint8(in[4]);
    const quint32 stream = h2::be32(in, 5) & 0x7fffffff;
    const QByteArray payload = in.mid(h2::kHeadSize, size);
    in.remove(0, h2::kHeadSize + size);
    switch (type) {
      case h2::settings:
        if (flags & h2::ack) {
          break;
        }
        for (qsizetype at = 0; at + 6 <= payload.size(); at += 6) {
          const auto id = quint16(quint8(payload[at]) << 8 | quint8(payload[at + 1]));
          if (id == h2::kInitialWindowSize) {
            const qint64 window = h2::be32(payload, at + 2);
            // A new initial window moves the open stream's window by the difference, keeping what
            // was already spent. With 40000 of 65535 sent, 25535 remain; a new value of 100000
            // adds 34465 and leaves 60000.
            client->streamWindow += window - client->initialStreamWindow;
            client->initialStreamWindow = window;
            _largestStreamWindow = std::max<qint64>(_largestStreamWindow, window);
          }
        }
        client->socket->write(h2::frame(h2::settings, h2::ack, 0));
        break;
      case h2::windowUpdate:
        if (payload.size() == 4) {
          const qint64 increment = h2::be32(payload, 0) & 0x7fffffff;
          if (stream == 0) {
            client->connectionWindow += increment;
            _largestConnectionWindow = std::max<qint64>(_largestConnectionWindow, client->connectionWindow);
          } else if (stream == client->stream) {
            client->streamWindow += increment;
          }
        }
        break;
      case h2::headers:
        if (!client->answered) {
          client->answered = true;
          client->stream = stream;
          // Settings that came before the request have already changed the initial window, so the
          // stream starts from the current one.
          client->streamWindow = client->initialStreamWindow;
          client->remaining = _options.size;
          client->streamed = true;
          // One byte, 0x88: the whole field, name and value, comes from the static table.
          QByteArray block = h2::integer(0x80, 7, h2::kStatus200);
          block += h2::field(h2::kContentType, _options.contentType.toUtf8());
          if (_options.mode == Mode::sized) {
            block += h2::field(h2::kContentLength, QByteArray::number(_options.size));
          }
          client->socket->write(h2::frame(h2::headers, h2::endHeaders, stream, block));
        }
        break;
      case h2::ping:
        if (!(flags & h2::ack)) {
          client->socket->write(h2::frame(h2::ping, h2::ack, 0, payload));
        }
        break;
      case h2::rstStream:
        if (stream == client->stream) {
          client->remaining = 0;
        }
        break;
      case h2::goAway:
        client->remaining = 0;
        break;
      default:
        break;
    }
  }
  _pumpHttp2(client);
}

void HostileHttpServer::_pumpHttp2(const std::shared_ptr<Client>& client) {
  auto* socket = client->socket;
  while (client->streamed && client->remaining > 0 && socket->state() == QAbstractSocket::ConnectedState &&
         socket->bytesToWrite() < kAheadBytes) {
    // Data must fit both windows as well as the frame limit. With default windows of 65535 the
    // client gets three frames of 16384 and one of 16383, then nothing until it sends updates; for
    // more data both windows must be open.
    const auto size = std::min({client->remaining, h2::kMaxFrame, client->connectionWindow, client->streamWindow});
    if (size <= 0) {
      return;  // until the client opens its windows again
    }
    // Lowered before the write, because a remainder of zero is what marks the last frame with
    // endStream. The connection itself is left open.
    client->remaining -= size;
    client->connectionWindow -= size;
    client->streamWindow -= size;
    _sent += size;
    socket->write(h2::frame(h2::data, client->remaining == 0 ? h2::endStream : 0, client->stream, _block.left(size)));
  }
}

HostileHttpServerThread::HostileHttpServerThread(HostileHttpServer::Options options, const QString& certFolder) {
  _thread.setObjectName(QStringLiteral("hostile-http"));
  _thread.start();
  _anchor.moveToThread(&_thread);
  // Runs on the new thread, so the server and its sockets belong to that thread's event loop.
  // Blocking keeps the reference captures valid and has _server and _origin set before the
  // constructor returns.
  QMetaObject::invokeMethod(
      &_anchor,
      [this, &options, &certFolder] {
        _server = new HostileHttpServer(std::move(options), certFolder);
        _origin = _server->origin();
      },
      Qt::BlockingQueuedConnection);
}

HostileHttpServerThread::~HostileHttpServerThread() {
  // The server is deleted on its own thread while the event loop still runs; after quit() the
  // blocking call would have nothing to carry it out.
  QMetaObject::invokeMethod(
      &_anchor, [this] { delete _server; }, Qt::BlockingQueuedConnection);
  _thread.quit();
  _thread.wait();
}

}  // namespace zelk::testing
