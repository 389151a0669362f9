#pragma once

#include "app/core/api/http_transport.h"

#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <optional>

namespace zelk::api {

// One HTTP/1.1 exchange over a connection of its own, the request written exactly once
// ("Connection: close"). Certificates are verified as for every other request.
class SingleExchange final : public QObject {
  Q_OBJECT

 public:
  // Bounded as HttpTransport says; `maxBodyBytes` is for measuring larger bodies.
  [[nodiscard]] static QCoro::Task<TransportReply> run(HttpRequest request, QList<QSslCertificate> extraRoots,
                                                       Duration connectTimeout, std::optional<Duration> sendTimeout,
                                                       Duration receiveTimeout,
                                                       qint64 maxBodyBytes = HttpTransport::kMaxBodyBytes);

 Q_SIGNALS:
  void finished();

 private:
  enum class Phase { connecting, sending, receiving, done };
  enum class BodyKind { none, length, chunked, untilClose };

  SingleExchange(HttpRequest request, QList<QSslCertificate> extraRoots, Duration connectTimeout,
                 std::optional<Duration> sendTimeout, Duration receiveTimeout, qint64 maxBodyBytes);
  void _start();
  void _onConnected();
  void _onBytesWritten();
  void _onReadyRead();
  void _onDisconnected();
  void _onError(QAbstractSocket::SocketError error);
  void _onTimeout();
  void _arm(std::optional<Duration> limit);
  // Takes in what arrived since the last call, each byte once. Ends the exchange (success or
  // failure) once the reply is whole or cannot be; true then.
  bool _advance(bool closed);
  // False while the header is incomplete; ends the exchange when it is malformed or too long.
  bool _parseHead();
  // Moves whole chunks from the buffer to the body.
  void _takeChunks();
  void _failTooLarge();
  void _succeed();
  void _fail(FailureKind kind, QString message, bool socketError);

  HttpRequest _request;
  QList<QSslCertificate> _extraRoots;
  Duration _connectTimeout;
  std::optional<Duration> _sendTimeout;
  Duration _receiveTimeout;
  std::unique_ptr<QTcpSocket> _socket;
  qint64 _maxBodyBytes;
  QTimer _deadline;
  QTimer _total;
  Phase _phase = Phase::connecting;
  bool _sent = false;
  bool _sslFailed = false;
  qint64 _pending = 0;
  // Received and not yet taken: the header while it comes, then the body (chunked: the chunks
  // not yet taken).
  QByteArray _buffer;
  qsizetype _headScanFrom = 0;
  bool _headParsed = false;
  BodyKind _bodyKind = BodyKind::none;
  qint64 _length = 0;
  bool _lastChunk = false;
  TransportReply _head;
  QByteArray _body;
  std::optional<TransportReply> _reply;
  std::optional<HttpFailure> _failure;
};

}  // namespace zelk::api
