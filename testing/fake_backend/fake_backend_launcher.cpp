#include "testing/fake_backend/fake_backend_launcher.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

namespace zelk::testing {

FakeBackend::FakeBackend() = default;

FakeBackend::~FakeBackend() { stop(); }

QString FakeBackend::caFile() { return QStringLiteral(ZELK_FAKE_BACKEND_CERTS "/ca.pem"); }
QString FakeBackend::unrelatedCaFile() { return QStringLiteral(ZELK_FAKE_BACKEND_CERTS "/other_ca.pem"); }

QString FakeBackend::localRunDataFile() { return QStringLiteral(ZELK_LOCAL_RUN_DATA); }

bool FakeBackend::start(bool plainHttp, QString* error) {
  stop();
  _process = std::make_unique<QProcess>();
  const QString data = _dataFile.isEmpty() ? QStringLiteral(ZELK_FAKE_BACKEND_DATA) : _dataFile;
  // Port 0 lets the system pick a free port, so several instances can run side by side.
  QStringList args{QStringLiteral("--data"), data, QStringLiteral("--port"), QStringLiteral("0")};
  if (plainHttp) {
    args << QStringLiteral("--plain");
  } else {
    args << QStringLiteral("--cert") << QStringLiteral(ZELK_FAKE_BACKEND_CERTS "/server.pem") << QStringLiteral("--key")
         << QStringLiteral(ZELK_FAKE_BACKEND_CERTS "/server.key");
  }
  // Keeps error text out of the output that is searched for the ready line, and available for the
  // failure reason.
  _process->setProcessChannelMode(QProcess::SeparateChannels);
  _process->start(QStringLiteral(ZELK_FAKE_BACKEND_PROGRAM), args);
  QByteArray out;
  // The line may arrive in pieces, so output is gathered until a newline. The ten seconds apply to
  // each wait, and a child that exits early ends the wait as well.
  while (!out.contains('\n')) {
    if (!_process->waitForReadyRead(10000)) {
      if (error) {
        *error =
            QStringLiteral("stand-in backend did not start: ") + QString::fromUtf8(_process->readAllStandardError());
      }
      // Comes after the error text is read, because stopping destroys the process object.
      stop();
      return false;
    }
    out += _process->readAllStandardOutput();
  }
  const auto line = out.left(out.indexOf('\n')).trimmed();
  if (!line.startsWith("ready ")) {
    if (error) {
      *error = QString::fromUtf8(line);
    }
    stop();
    return false;
  }
  _origin =
      QUrl(QStringLiteral("%1://127.0.0.1:%2")
               .arg(plainHttp ? QStringLiteral("http") : QStringLiteral("https"), QString::fromLatin1(line.mid(6))));
  return true;
}

void FakeBackend::stop() {
  if (_process) {
    _process->kill();
    _process->waitForFinished(5000);
    _process.reset();
  }
}

// Runs a local event loop until the reply finishes or ten seconds pass. An answer that is not JSON
// comes back as a discarded value instead of an exception, so callers test is_object before
// reading it.
FakeBackend::Json FakeBackend::_control(const QString& path, const Json& body) {
  QNetworkAccessManager manager;
  QNetworkRequest request(_origin.resolved(QUrl(path)));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  if (_origin.scheme() == QLatin1String("https")) {
    // The test CA is added to a copy of the default configuration, so only this request trusts it.
    auto ssl = QSslConfiguration::defaultConfiguration();
    QFile ca(caFile());
    if (ca.open(QIODevice::ReadOnly)) {
      ssl.addCaCertificates(QSslCertificate::fromData(ca.readAll(), QSsl::Pem));
    }
    request.setSslConfiguration(ssl);
  }
  auto* reply = manager.post(request, QByteArray::fromStdString(body.dump()));
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  const auto data = reply->readAll();
  reply->deleteLater();
  return Json::parse(data.toStdString(), nullptr, false);
}

void FakeBackend::reset() { _control(QStringLiteral("/__control/reset"), Json::object()); }

void FakeBackend::injectFault(const Json& fault) { _control(QStringLiteral("/__control/faults"), fault); }

FakeBackend::Json FakeBackend::requests() {
  auto answer = _control(QStringLiteral("/__control/requests"), Json::object());
  // A failed control call also gives an empty array here, the same as an empty log.
  return answer.is_object() && answer.contains("requests") ? answer["requests"] : Json::array();
}

FakeBackend::Json FakeBackend::vpnSessions() {
  auto answer = _control(QStringLiteral("/__control/vpn-sessions"), Json::object());
  return answer.is_object() && answer.contains("sessions") ? answer["sessions"] : Json::object();
}

// Fetches the whole log on each call and keeps its order; the path must match exactly.
FakeBackend::Json FakeBackend::requestsTo(const QString& path) {
  Json result = Json::array();
  for (const auto& request : requests()) {
    if (request.value("path", std::string()) == path.toStdString()) {
      result.push_back(request);
    }
  }
  return result;
}

QString FakeBackend::header(const Json& request, const QString& name) {
  // Names compare without regard to case, and the first match wins when a header is repeated.
  for (const auto& pair : request["headers"]) {
    if (QString::fromStdString(pair[0].get<std::string>()).compare(name, Qt::CaseInsensitive) == 0) {
      return QString::fromStdString(pair[1].get<std::string>());
    }
  }
  return {};
}

}  // namespace zelk::testing
