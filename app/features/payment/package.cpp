/*
 * Converts payment packages between JSON and the Package type and supplies three sample packages.
 * Reading is strict: a record is returned whole or an exception is thrown. Both directions use the
 * same key names, so a renamed key has to change in fromJson and toJson together.
 */
#include "app/features/payment/package.h"

#include "app/shared/utils/json_fields.h"

namespace zelk::payment {

namespace {
// Makes the field reader report its errors as PackageParseError, the same type fromJson throws for
// a record that is not an object.
shared::JsonFields fieldsOf(const Json& json) {
  return shared::JsonFields::throwing<PackageParseError>(json, "Package", shared::JsonFields::Missing::asMissing);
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
  const auto fields = fieldsOf(json);
  Package package;
  package.id = fields.requiredTruncatedInt("id");
  package.name = fields.requiredText("name");
  package.displayName = fields.requiredText("displayName");
  package.tier = fields.requiredTruncatedInt("tier");
  package.durationDays = fields.requiredTruncatedInt("durationDays");
  package.maxConnections = fields.requiredTruncatedInt("maxConnections");
  package.price = fields.requiredReal("price");
  package.currency = fields.requiredText("currency");
  for (const auto& item : fields.requiredList("features")) {
    if (!item.is_string()) {
      // Checked here so that the error names the field; get on a value that is not a string would
      // throw the JSON library's own type error.
      fields.fail("features", "holds a value that is not a text");
    }
    package.features.append(QString::fromStdString(item.get<std::string>()));
  }
  // The only optional field; when it is absent the member keeps its default.
  if (const auto isPopular = fields.optionalBool("isPopular")) {
    package.isPopular = *isPopular;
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
  // Created explicitly as an array so that a package without features is written as [] and not as
  // null.
  Json list = Json::array();
  for (const auto& line : features) {
    list.push_back(line.toStdString());
  }
  json["features"] = list;
  json["isPopular"] = isPopular;
  return json;
}

// The values are positional, and neighbouring integers can be swapped without a compile error. In
// Premium, 2, 30, 3 are tier, days and connections. The feature lines repeat some numbers as plain
// text, so "3 device connections" has to be changed along with the 3.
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
