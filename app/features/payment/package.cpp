#include "app/features/payment/package.h"

#include <cmath>
#include <limits>

namespace zelk::payment {

namespace {
const Json& required(const Json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) {
    throw PackageParseError(std::string("Package field \"") + key + "\" is missing");
  }
  return *it;
}

int wholeNumber(const Json& json, const char* key) {
  const Json& value = required(json, key);
  if (!value.is_number()) {
    throw PackageParseError(std::string("Package field \"") + key + "\" is not a number");
  }
  const double number = std::trunc(value.get<double>());
  if (!std::isfinite(number) || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
    throw PackageParseError(std::string("Package field \"") + key + "\" is out of range");
  }
  return static_cast<int>(number);
}

QString text(const Json& json, const char* key) {
  const Json& value = required(json, key);
  if (!value.is_string()) {
    throw PackageParseError(std::string("Package field \"") + key + "\" is not a text");
  }
  return QString::fromStdString(value.get<std::string>());
}

QStringList lines(std::initializer_list<const char*> items) {
  QStringList list;
  for (const char* item : items) {
    list.append(QString::fromUtf8(item));
  }
  return list;
}
}  // namespace

Package Package::fromJson(const Json& json) {
  if (!json.is_object()) {
    throw PackageParseError("A package record is not an object");
  }
  Package package;
  package.id = wholeNumber(json, "id");
  package.name = text(json, "name");
  package.displayName = text(json, "displayName");
  package.tier = wholeNumber(json, "tier");
  package.durationDays = wholeNumber(json, "durationDays");
  package.maxConnections = wholeNumber(json, "maxConnections");
  const Json& price = required(json, "price");
  if (!price.is_number()) {
    throw PackageParseError("Package field \"price\" is not a number");
  }
  package.price = price.get<double>();
  package.currency = text(json, "currency");
  const Json& features = required(json, "features");
  if (!features.is_array()) {
    throw PackageParseError("Package field \"features\" is not a list");
  }
  for (const auto& item : features) {
    if (!item.is_string()) {
      throw PackageParseError("Package field \"features\" holds a value that is not a text");
    }
    package.features.append(QString::fromStdString(item.get<std::string>()));
  }
  if (const auto it = json.find("isPopular"); it != json.end() && !it->is_null()) {
    if (!it->is_boolean()) {
      throw PackageParseError("Package field \"isPopular\" is not a boolean");
    }
    package.isPopular = it->get<bool>();
  }
  return package;
}

Json Package::toJson() const {
  Json json;
  json["id"] = id;
  json["name"] = name.toStdString();
  json["displayName"] = displayName.toStdString();
  json["tier"] = tier;
  json["durationDays"] = durationDays;
  json["maxConnections"] = maxConnections;
  json["price"] = price;
  json["currency"] = currency.toStdString();
  Json list = Json::array();
  for (const auto& line : features) {
    list.push_back(line.toStdString());
  }
  json["features"] = list;
  json["isPopular"] = isPopular;
  return json;
}

QList<Package> Package::getMockPackages() {
  return {
      Package{1, "basic", "Basic", 1, 30, 1, 9.99, "USD",
              lines({"1 device connection", "30 days access", "Basic servers", "Standard speed"}), false},
      Package{2, "premium", "Premium", 2, 30, 3, 19.99, "USD",
              lines({"3 device connections", "30 days access", "Premium servers", "High speed", "Priority support"}),
              true},
      Package{3, "business", "Business", 3, 30, 5, 39.99, "USD",
              lines({"5 device connections", "30 days access", "All servers", "Maximum speed", "24/7 priority support",
                     "Dedicated IP option"}),
              false},
  };
}

}  // namespace zelk::payment
