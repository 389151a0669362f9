#pragma once

#include <QList>
#include <QString>

namespace zelk::devices {

// One backend session of the account, shown as a device.
struct Device {
  QString id;
  // Made from the id, so a session always shows the same name.
  QString name;
  // The card's second line.
  QString subtitle;
  // The session of this very installation.
  bool isCurrent = false;
};

struct DevicesInfo {
  QList<Device> devices;
  int count = 0;
};

}  // namespace zelk::devices
