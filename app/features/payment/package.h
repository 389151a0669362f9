#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace zelk::payment {

using Json = nlohmann::ordered_json;

// A package record that cannot be read.
class PackageParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A purchasable package; its JSON form uses the field names as keys.
struct Package {
  int id = 0;
  QString name;
  QString displayName;
  int tier = 1;
  int durationDays = 30;
  int maxConnections = 1;
  double price = 0;
  QString currency;
  QStringList features;
  bool isPopular = false;

  // Every key but "isPopular" is required; whole numbers may come as reals and are truncated.
  [[nodiscard]] static Package fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;

  // The three built-in packages, used when the backend cannot be read.
  [[nodiscard]] static QList<Package> getMockPackages();

  bool operator==(const Package&) const = default;
};

}  // namespace zelk::payment
