#include "app/core/api/network_transport.h"

#include "app/core/api/single_exchange.h"
#include "app/core/config/backend_origin.h"

#include <QCoreApplication>
#include <QHttp2Configuration>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>

#include <coroutine>
#include <map>

namespace zelk::api {

namespace {

enum class Phase { connecting, sending, receiving };

// What Qt may hold beyond the body limit before its network thread stops reading.
constexpr qint64 kReadAheadBytes = 64 * 1024;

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

// Moves what the reply holds into the body, never more than one byte past the limit. Only what
// is there is asked for: a read of the limit's size would allocate the limit each time.
void takeAvailable(QNetworkReply& reply, QByteArray& body) {
  const auto wanted = std::min(reply.bytesAvailable(), HttpTransport::kMaxBodyBytes + 1 - body.size());
  if (wanted > 0) {
    body += reply.read(wanted);
  }
}

}  // namespace

// One request, shared by the calling thread and the network thread. The network thread fills in
// the outcome before it hands the exchange back; only then does the caller read it.
struct NetworkTransport::Exchange {
  HttpRequest request;
  Duration connectTimeout{0};
  std::optional<Duration> sendTimeout;
  Duration receiveTimeout{0};

  std::optional<TransportReply> reply;
  std::optional<HttpFailure> failure;
  std::coroutine_handle<> waiting;

  void resume() {
    if (auto handle = std::exchange(waiting, {})) {
      handle.resume();
    }
  }
};

// What the network thread keeps of one reply while it runs.
struct NetworkTransport::Flight {
  std::shared_ptr<Exchange> exchange;
  Phase phase = Phase::connecting;
  std::optional<FailureKind> timedOut;
  bool sent = false;
  bool sslFailed = false;
  bool tooLarge = false;
  bool cancelled = false;
  bool done = false;
  QByteArray body;
};

// Owns the access manager on the network thread and runs each exchange there.
class NetworkTransport::Worker final : public QObject {
 public:
  Worker(ExtraRoots extraRoots, QObject* home)
      : _manager(new QNetworkAccessManager(this)), _extraRoots(std::move(extraRoots)), _home(home) {
    // Nothing is cached or followed on our behalf: every exchange is the backend's answer.
    _manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  }

  void start(const std::shared_ptr<Exchange>& exchange);
  // Ends every exchange still running, as cancelled.
  void stop();

 private:
  void _finish(QNetworkReply* reply, const std::shared_ptr<Flight>& flight);
  void _handBack(const std::shared_ptr<Flight>& flight);
  void _dropIdleConnections();

  QNetworkAccessManager* _manager;
  ExtraRoots _extraRoots;
  QObject* _home;
  std::map<QNetworkReply*, std::shared_ptr<Flight>> _flights;
  // A refused or overdue answer's connection is to be closed when no exchange runs.
  bool _dropConnections = false;
};

void NetworkTransport::Worker::start(const std::shared_ptr<Exchange>& exchange) {
  const auto& request = exchange->request;
  QNetworkRequest networkRequest(request.uri);
  for (const auto& [name, value] : request.headers.entries()) {
    networkRequest.setRawHeader(name.toUtf8(), value.toUtf8());
  }
  if (request.uri.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
    auto ssl = QSslConfiguration::defaultConfiguration();
    if (const auto roots = _extraRoots.roots(); !roots.isEmpty()) {
      ssl.addCaCertificates(roots);
    }
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    networkRequest.setSslConfiguration(ssl);
  }
  // Over HTTP/2 Qt's network thread reads on whatever our own buffer holds, as far as the
  // flow-control windows let the server send; its defaults allow hundreds of MB at once. One
  // window the size of the largest answer taken keeps any such answer to a single round trip
  // and what the server may have under way to that much.
  auto http2 = networkRequest.http2Configuration();
  http2.setStreamReceiveWindowSize(unsigned(kMaxBodyBytes + kReadAheadBytes));
  http2.setSessionReceiveWindowSize(unsigned(kMaxBodyBytes + kReadAheadBytes));
  networkRequest.setHttp2Configuration(http2);

  auto* reply = _manager->sendCustomRequest(networkRequest, request.method.toUtf8(), request.bodyBytes());
  // The body is taken as it comes into a buffer of ours; Qt's own holds little more than the
  // limit, so over HTTP/1.1 its network thread stops reading ahead of us once that is full.
  reply->setReadBufferSize(kMaxBodyBytes + kReadAheadBytes);

  auto flight = std::make_shared<Flight>();
  flight->exchange = exchange;
  _flights[reply] = flight;

  const auto connectTimeout = exchange->connectTimeout;
  const auto sendTimeout = exchange->sendTimeout;
  const auto receiveTimeout = exchange->receiveTimeout;

  auto* deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  const auto arm = [deadline](std::optional<Duration> limit) {
    if (limit && limit->count() > 0) {
      deadline->start(int(limit->count()));
    } else {
      deadline->stop();
    }
  };
  QObject::connect(deadline, &QTimer::timeout, reply, [reply, flight] {
    switch (flight->phase) {
      case Phase::connecting:
        flight->timedOut = FailureKind::connectionTimeout;
        break;
      case Phase::sending:
        flight->timedOut = FailureKind::sendTimeout;
        break;
      case Phase::receiving:
        flight->timedOut = FailureKind::receiveTimeout;
        break;
    }
    reply->abort();
  });
  const auto toSending = [flight, arm, sendTimeout, receiveTimeout] {
    if (flight->phase == Phase::connecting) {
      flight->phase = Phase::sending;
      // Without a send limit of its own the send is bounded like a receive: no wait is endless.
      arm(sendTimeout ? sendTimeout : std::optional<Duration>(receiveTimeout));
    }
  };
  const auto toReceiving = [flight, arm, receiveTimeout] {
    flight->sent = true;
    flight->phase = Phase::receiving;
    arm(receiveTimeout);
  };
  QObject::connect(reply, &QNetworkReply::encrypted, reply, toSending);
  QObject::connect(reply, &QNetworkReply::requestSent, reply, toReceiving);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, toReceiving);
  // Each chunk restarts the receive limit: it bounds silence, not the whole download.
  QObject::connect(reply, &QNetworkReply::readyRead, reply, toReceiving);
  QObject::connect(reply, &QNetworkReply::sslErrors, reply, [flight] { flight->sslFailed = true; });

  // Silence is bounded above; a server sending a byte now and then is bounded here.
  auto* total = new QTimer(reply);
  total->setSingleShot(true);
  QObject::connect(total, &QTimer::timeout, reply, [reply, flight] {
    flight->timedOut = FailureKind::receiveTimeout;
    reply->abort();
  });
  total->start(int(totalLimit(connectTimeout, receiveTimeout).count()));

  // A body too long is refused as soon as its announced length or its received bytes show it.
  const auto refuseLarge = [reply, flight](qint64 size) {
    if (size > kMaxBodyBytes && !flight->tooLarge) {
      flight->tooLarge = true;
      reply->abort();
    }
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseLarge] {
    refuseLarge(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, flight, refuseLarge] {
    if (!flight->tooLarge) {
      takeAvailable(*reply, flight->body);
      refuseLarge(flight->body.size());
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, flight] { _finish(reply, flight); });
  arm(connectTimeout);
}

void NetworkTransport::Worker::stop() {
  const auto flights = std::exchange(_flights, {});
  for (const auto& [reply, flight] : flights) {
    flight->cancelled = true;
    reply->abort();
    // An abort normally finishes the reply at once; whatever did not is ended here.
    if (!flight->done) {
      _finish(reply, flight);
    }
  }
}

void NetworkTransport::Worker::_finish(QNetworkReply* reply, const std::shared_ptr<Flight>& flight) {
  if (flight->done) {
    return;
  }
  flight->done = true;
  _flights.erase(reply);
  // Qt goes on reading an answer it was told to abort for as long as its connection lives (over
  // HTTP/2 it even grants the server more): the connections of a refused or overdue answer are
  // closed once no other exchange runs on them, so nothing more of it is read.
  if (flight->tooLarge || flight->timedOut) {
    _dropConnections = true;
  }
  if (_dropConnections && _flights.empty()) {
    QMetaObject::invokeMethod(
        this, [this] { _dropIdleConnections(); }, Qt::QueuedConnection);
  }
  reply->disconnect();
  for (auto* timer : reply->findChildren<QTimer*>()) {
    timer->stop();
  }
  reply->deleteLater();

  auto& exchange = *flight->exchange;
  const auto fail = [&exchange, &flight](FailureKind kind, const QString& message, bool socket = false) {
    HttpFailure failure(kind, exchange.request, message);
    failure.socketError = socket;
    failure.requestSent = flight->sent;
    exchange.failure = std::move(failure);
  };
  const auto largeMessage = QStringLiteral("The answer is larger than %1 MB").arg(kMaxBodyBytes / (1024 * 1024));

  if (flight->cancelled) {
    fail(FailureKind::cancelled, QStringLiteral("Request cancelled"));
    _handBack(flight);
    return;
  }
  if (flight->tooLarge) {
    fail(FailureKind::badResponse, largeMessage);
    _handBack(flight);
    return;
  }
  const auto error = reply->error();
  const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Errors of the network layer (below 100) mean no complete reply, status or not.
  const bool networkLayer = error != QNetworkReply::NoError && int(error) < 100;
  if (!networkLayer && status.isValid()) {
    takeAvailable(*reply, flight->body);
    if (flight->body.size() > kMaxBodyBytes) {
      fail(FailureKind::badResponse, largeMessage);
    } else {
      TransportReply result;
      result.statusCode = status.toInt();
      for (const auto& [name, value] : reply->rawHeaderPairs()) {
        result.headers.add(QString::fromUtf8(name), QString::fromUtf8(value));
      }
      result.body = std::move(flight->body);
      exchange.reply = std::move(result);
    }
    _handBack(flight);
    return;
  }

  if (flight->timedOut) {
    fail(*flight->timedOut, QStringLiteral("Request timeout"));
  } else if (error == QNetworkReply::OperationCanceledError) {
    fail(FailureKind::cancelled, describe(error));
  } else if (flight->sslFailed) {
    fail(FailureKind::badCertificate, QStringLiteral("The server certificate could not be verified"));
  } else if (error == QNetworkReply::SslHandshakeFailedError) {
    fail(FailureKind::connectionError, describe(error));
  } else if (networkLayer) {
    fail(FailureKind::connectionError, describe(error), true);
  } else {
    fail(FailureKind::unknown, describe(error));
  }
  _handBack(flight);
}

void NetworkTransport::Worker::_dropIdleConnections() {
  if (_dropConnections && _flights.empty()) {
    _dropConnections = false;
    _manager->clearConnectionCache();
  }
}

void NetworkTransport::Worker::_handBack(const std::shared_ptr<Flight>& flight) {
  QMetaObject::invokeMethod(
      _home, [exchange = flight->exchange] { exchange->resume(); }, Qt::QueuedConnection);
}

NetworkTransport::NetworkTransport(ExtraRoots extraRoots)
    : _extraRoots(std::move(extraRoots)), _home(std::make_unique<QObject>()), _thread(std::make_unique<QThread>()) {
  _thread->setObjectName(QStringLiteral("zelk-network"));
  _worker = new Worker(_extraRoots, _home.get());
  _worker->moveToThread(_thread.get());
  QObject::connect(_thread.get(), &QThread::finished, _worker, &QObject::deleteLater);
  _thread->start();
}

NetworkTransport::~NetworkTransport() {
  QMetaObject::invokeMethod(
      _worker, [worker = _worker] { worker->stop(); }, Qt::BlockingQueuedConnection);
  _thread->quit();
  _thread->wait();
  // Every exchange has been handed back by now; the requests waiting on them end here (as
  // cancelled, those still running), touching nothing of the transport.
  QCoreApplication::sendPostedEvents(_home.get(), QEvent::MetaCall);
}

bool NetworkTransport::isAllowedOrigin(const QUrl& url) { return app::BackendOrigin::isAllowed(url); }

QList<QSslCertificate> NetworkTransport::loadRoots(const QString& pemFile) { return ExtraRoots::read(pemFile); }

// Hands the exchange to the network thread and resumes once it is handed back.
struct NetworkTransport::Awaiter {
  std::shared_ptr<Exchange> exchange;
  Worker* worker;

  [[nodiscard]] bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    exchange->waiting = handle;
    QMetaObject::invokeMethod(
        worker, [worker = worker, sent = exchange] { worker->start(sent); }, Qt::QueuedConnection);
  }
  void await_resume() const noexcept {}
};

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
    co_return co_await SingleExchange::run(request, _extraRoots.roots(), connectTimeout, sendTimeout, receiveTimeout);
  }

  auto exchange = std::make_shared<Exchange>();
  exchange->request = std::move(request);
  exchange->connectTimeout = connectTimeout;
  exchange->sendTimeout = sendTimeout;
  exchange->receiveTimeout = receiveTimeout;
  Awaiter awaiter{exchange, _worker};
  co_await awaiter;
  // Nothing of the transport is touched from here: it may be gone.
  if (exchange->failure) {
    throw std::move(*exchange->failure);
  }
  co_return std::move(*exchange->reply);
}

}  // namespace zelk::api
