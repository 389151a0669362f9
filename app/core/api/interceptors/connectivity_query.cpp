#include "app/core/api/interceptors/connectivity_query.h"

#include <QNetworkInformation>

namespace zelk::api {

QCoro::Task<QList<ConnectionKind>> NetworkInformationConnectivity::checkConnectivity() {
  // Loaded at the first check rather than with the client: loading the plugin is a good part of
  // the start-up's way to the first frame, and its backends answer at once when loaded.
  if (!QNetworkInformation::instance()) {
    QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
  }
  const auto* info = QNetworkInformation::instance();
  if (!info || !info->supports(QNetworkInformation::Feature::Reachability)) {
    co_return QList<ConnectionKind>{ConnectionKind::other};
  }
  if (info->reachability() == QNetworkInformation::Reachability::Disconnected) {
    co_return QList<ConnectionKind>{ConnectionKind::none};
  }
  switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
      co_return QList<ConnectionKind>{ConnectionKind::ethernet};
    case QNetworkInformation::TransportMedium::WiFi:
      co_return QList<ConnectionKind>{ConnectionKind::wifi};
    case QNetworkInformation::TransportMedium::Cellular:
      co_return QList<ConnectionKind>{ConnectionKind::mobile};
    case QNetworkInformation::TransportMedium::Bluetooth:
      co_return QList<ConnectionKind>{ConnectionKind::bluetooth};
    default:
      co_return QList<ConnectionKind>{ConnectionKind::other};
  }
}

}  // namespace zelk::api
