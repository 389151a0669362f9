#pragma once

#include <QCoroTask>
#include <QList>

namespace zelk::api {

enum class ConnectionKind { none, ethernet, wifi, mobile, bluetooth, vpn, other };

// The machine's current connection kinds; `none` stands for no connection at all.
class ConnectivityQuery {
 public:
  virtual ~ConnectivityQuery() = default;
  [[nodiscard]] virtual QCoro::Task<QList<ConnectionKind>> checkConnectivity() = 0;
};

// Through the platform's network-information backend, loaded at the first check. Without a
// backend the network counts as reachable.
class NetworkInformationConnectivity final : public ConnectivityQuery {
 public:
  [[nodiscard]] QCoro::Task<QList<ConnectionKind>> checkConnectivity() override;
};

// A fixed answer, for tests and for platforms that report nothing.
class FixedConnectivity final : public ConnectivityQuery {
 public:
  explicit FixedConnectivity(QList<ConnectionKind> kinds = {ConnectionKind::other}) : _kinds(std::move(kinds)) {}
  void setKinds(QList<ConnectionKind> kinds) { _kinds = std::move(kinds); }
  [[nodiscard]] QCoro::Task<QList<ConnectionKind>> checkConnectivity() override {
    co_return QList<ConnectionKind>(_kinds);
  }

 private:
  QList<ConnectionKind> _kinds;
};

}  // namespace zelk::api
