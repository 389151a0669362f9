#include "app/core/api/network_transport.h"

#include "app/core/api/single_exchange.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QHostAddress>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

namespace zelk::api {

namespace {

enum class Phase { connecting, sending, receiving };

// Messages come from the error code only: Qt's own texts repeat the full URL.
QString describe(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
      return QStringLiteral("Connection refused");
    case QNetworkReply::RemoteHostClosedError:
      return QStringLiteral("Connection closed by the server");
    case QNetworkReply::HostNotFoundError:
      return QStringLiteral("Host not found");
    case QNetworkReply::SslHandshakeFailedError:
      return QStringLiteral("TLS handshake failed");
    default:
      break;
  }
  const auto name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
  return name ? QString::fromLatin1(name) : QStringLiteral("Network error %1").arg(int(error));
}

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
    return true;
  }
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace

NetworkTransport::NetworkTransport(QList<QSslCertificate> extraRoots)
    : _manager(std::make_unique<QNetworkAccessManager>()), _extraRoots(std::move(extraRoots)) {
  // Nothing is cached or followed on our behalf: every exchange is the backend's answer.
  _manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

NetworkTransport::~NetworkTransport() = default;

bool NetworkTransport::isAllowedOrigin(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) {
    return false;
  }
  const auto scheme = url.scheme().toLower();
  return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

QList<QSslCertificate> NetworkTransport::loadRoots(const QString& pemFile) {
  QFile file(pemFile);
  if (pemFile.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    return {};
  }
  return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

QCoro::Task<TransportReply> NetworkTransport::perform(HttpRequest request, Duration connectTimeout,
                                                      std::optional<Duration> sendTimeout, Duration receiveTimeout) {
  if (!isAllowedOrigin(request.uri)) {
    throw HttpFailure(FailureKind::unknown, request,
                      QStringLiteral("Refused to send: the backend origin must use https"));
  }
  // Qt Network sends a request again on its own when the connection closes before the
  // answer starts. A request that may create something on the backend goes over a
  // connection of its own instead, written exactly once.
  if (extraAs<bool>(request.extras, extra::kNoResendAfterSent).value_or(false)) {
    co_return co_await SingleExchange::run(request, _extraRoots, connectTimeout, sendTimeout, receiveTimeout);
  }

  QNetworkRequest networkRequest(request.uri);
  for (const auto& [name, value] : request.headers.entries()) {
    networkRequest.setRawHeader(name.toUtf8(), value.toUtf8());
  }
  if (request.uri.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
    auto ssl = QSslConfiguration::defaultConfiguration();
    if (!_extraRoots.isEmpty()) {
      ssl.addCaCertificates(_extraRoots);
    }
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    networkRequest.setSslConfiguration(ssl);
  }

  QPointer<QNetworkReply> reply =
      _manager->sendCustomRequest(networkRequest, request.method.toUtf8(), request.bodyBytes());

  auto phase = std::make_shared<Phase>(Phase::connecting);
  auto timedOut = std::make_shared<std::optional<FailureKind>>();
  auto sent = std::make_shared<bool>(false);
  auto sslFailed = std::make_shared<bool>(false);

  QTimer deadline;
  deadline.setSingleShot(true);
  const auto arm = [&deadline](std::optional<Duration> limit) {
    if (limit && limit->count() > 0) {
      deadline.start(int(limit->count()));
    } else {
      deadline.stop();
    }
  };
  QObject::connect(&deadline, &QTimer::timeout, reply, [reply, phase, timedOut] {
    switch (*phase) {
      case Phase::connecting:
        *timedOut = FailureKind::connectionTimeout;
        break;
      case Phase::sending:
        *timedOut = FailureKind::sendTimeout;
        break;
      case Phase::receiving:
        *timedOut = FailureKind::receiveTimeout;
        break;
    }
    if (reply) {
      reply->abort();
    }
  });
  const auto toSending = [phase, &arm, sendTimeout, receiveTimeout] {
    if (*phase == Phase::connecting) {
      *phase = Phase::sending;
      // Without a send limit of its own the send is bounded like a receive: no wait is endless.
      arm(sendTimeout ? sendTimeout : std::optional<Duration>(receiveTimeout));
    }
  };
  const auto toReceiving = [phase, sent, &arm, receiveTimeout] {
    *sent = true;
    if (*phase != Phase::receiving) {
      *phase = Phase::receiving;
    }
    arm(receiveTimeout);
  };
  QObject::connect(reply, &QNetworkReply::encrypted, reply, toSending);
  QObject::connect(reply, &QNetworkReply::requestSent, reply, toReceiving);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, toReceiving);
  // Each chunk restarts the receive limit: it bounds silence, not the whole download.
  QObject::connect(reply, &QNetworkReply::readyRead, reply, toReceiving);
  QObject::connect(reply, &QNetworkReply::sslErrors, reply, [sslFailed] { *sslFailed = true; });

  // Silence is bounded above; a server sending a byte now and then is bounded here.
  QTimer total;
  total.setSingleShot(true);
  QObject::connect(&total, &QTimer::timeout, reply, [reply, timedOut] {
    *timedOut = FailureKind::receiveTimeout;
    if (reply) {
      reply->abort();
    }
  });
  total.start(int(totalLimit(connectTimeout, receiveTimeout).count()));
  // A body too long is refused as soon as its announced length or its received bytes show it.
  auto tooLarge = std::make_shared<bool>(false);
  const auto refuseLarge = [reply, tooLarge](qint64 size) {
    if (size > kMaxBodyBytes && !*tooLarge) {
      *tooLarge = true;
      if (reply) {
        reply->abort();
      }
    }
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseLarge] {
    if (reply) {
      refuseLarge(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    }
  });
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                   [refuseLarge](qint64 received, qint64) { refuseLarge(received); });
  arm(connectTimeout);

  co_await reply.data();
  deadline.stop();
  total.stop();

  if (!reply) {
    throw HttpFailure(FailureKind::cancelled, request, QStringLiteral("Request cancelled"));
  }
  reply->disconnect();
  reply->deleteLater();

  if (*tooLarge) {
    HttpFailure failure(FailureKind::badResponse, request,
                        QStringLiteral("The answer is larger than %1 MB").arg(kMaxBodyBytes / (1024 * 1024)));
    failure.requestSent = *sent;
    throw failure;
  }
  const auto error = reply->error();
  const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Errors of the network layer (below 100) mean no complete reply, status or not.
  const bool networkLayer = error != QNetworkReply::NoError && int(error) < 100;
  if (!networkLayer && status.isValid()) {
    TransportReply result;
    result.statusCode = status.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
      result.headers.add(QString::fromUtf8(name), QString::fromUtf8(value));
    }
    result.body = reply->readAll();
    co_return result;
  }

  FailureKind kind = FailureKind::unknown;
  bool socket = false;
  QString message = describe(error);
  if (*timedOut) {
    kind = **timedOut;
    message = QStringLiteral("Request timeout");
  } else if (error == QNetworkReply::OperationCanceledError) {
    kind = FailureKind::cancelled;
  } else if (*sslFailed || error == QNetworkReply::SslHandshakeFailedError) {
    kind = *sslFailed ? FailureKind::badCertificate : FailureKind::connectionError;
    message = *sslFailed ? QStringLiteral("The server certificate could not be verified") : message;
  } else if (networkLayer) {
    kind = FailureKind::connectionError;
    socket = true;
  }
  HttpFailure failure(kind, request, message);
  failure.socketError = socket;
  failure.requestSent = *sent;
  throw failure;
}

}  // namespace zelk::api
