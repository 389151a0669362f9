#pragma once

#include <nlohmann/json.hpp>

#include <QProcess>
#include <QString>
#include <QUrl>

#include <memory>

namespace zelk::testing {

// Runs the stand-in backend as a child process for one test and speaks its control
// endpoints: reset, fault injection and the log of requests it received.
class FakeBackend {
 public:
  using Json = nlohmann::ordered_json;

  FakeBackend();
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  // The data the local run serves (the tests' own by default); takes effect at the next start.
  [[nodiscard]] static QString localRunDataFile();
  void setDataFile(const QString& path) { _dataFile = path; }

  // Starts it on a free loopback port; false (with the reason) when it does not come up.
  [[nodiscard]] bool start(bool plainHttp = false, QString* error = nullptr);
  void stop();

  [[nodiscard]] QUrl origin() const { return _origin; }
  // The CA that signed the stand-in's certificate, and one that did not.
  [[nodiscard]] static QString caFile();
  [[nodiscard]] static QString unrelatedCaFile();

  void reset();
  // {"path", "method"?, "status"?, "json"? | "raw"?, "headers"?, "delay_ms"?, "drop"?, "times"?}
  void injectFault(const Json& fault);
  // Every request received since the last reset, oldest first:
  // {"method", "path", "query": [[k, v]], "headers": [[name, value]], "body": text}.
  [[nodiscard]] Json requests();
  [[nodiscard]] Json requestsTo(const QString& path);
  // The VPN sessions open at the backend: {session id: {"code", "server_id"}}.
  [[nodiscard]] Json vpnSessions();

  // A header's value in a logged request ("" when absent).
  [[nodiscard]] static QString header(const Json& request, const QString& name);

 private:
  Json _control(const QString& path, const Json& body);

  std::unique_ptr<QProcess> _process;
  QString _dataFile;
  QUrl _origin;
};

}  // namespace zelk::testing
