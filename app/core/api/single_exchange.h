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
  [[nodiscard]] static QCoro::Task<TransportReply> run(HttpRequest request, QList<QSslCertificate> extraRoots,
                                                       Duration connectTimeout, std::optional<Duration> sendTimeout,
                                                       Duration receiveTimeout);

 Q_SIGNALS:
  void finished();

 private:
  enum class Phase { connecting, sending, receiving, done };

  SingleExchange(HttpRequest request, QList<QSslCertificate> extraRoots, Duration connectTimeout,
                 std::optional<Duration> sendTimeout, Duration receiveTimeout);
  void _start();
  void _onConnected();
  void _onBytesWritten();
  void _onReadyRead();
  void _onDisconnected();
  void _onError(QAbstractSocket::SocketError error);
  void _onTimeout();
  void _arm(std::optional<Duration> limit);
  // True once a whole reply is in the buffer (or the connection closed after an open-ended one).
  bool _parse(bool closed);
  void _succeed();
  void _fail(FailureKind kind, QString message, bool socketError);

  HttpRequest _request;
  QList<QSslCertificate> _extraRoots;
  Duration _connectTimeout;
  std::optional<Duration> _sendTimeout;
  Duration _receiveTimeout;
  std::unique_ptr<QTcpSocket> _socket;
  QTimer _deadline;
  Phase _phase = Phase::connecting;
  bool _sent = false;
  bool _sslFailed = false;
  qint64 _pending = 0;
  QByteArray _buffer;
  std::optional<TransportReply> _reply;
  std::optional<HttpFailure> _failure;
};

}  // namespace zelk::api
