/*
 * Reshapes loosely typed backend package records into the strict JSON that Package::fromJson
 * reads. transformPackageList drives the work: it looks up a field through find, which treats null
 * like a missing key, and hands the resulting pointer to normalizeName, convertZelkToUsd or
 * extractFeatures, where nullptr means absent. Field values of the wrong type get defaults,
 * whereas a record that is not an object throws and ends the whole list. No state is kept between
 * calls.
 */
#include "app/features/payment/payment_adapter.h"

#include <QLoggingCategory>

#include <cmath>

namespace zelk::payment {

namespace {
Q_LOGGING_CATEGORY(lcPayment, "zelk.payment")

const Json* find(const Json& record, const char* key) {
  // The result points into record, so record must outlive it.
  const auto it = record.find(key);
  return it == record.end() || it->is_null() ? nullptr : &*it;
}

// A real stays a real here, so an id of 7.9 is truncated later by Package::fromJson; a numeric
// string such as "2" gives the fallback.
Json numberOr(const Json& record, const char* key, int fallback) {
  const Json* value = find(record, key);
  return value != nullptr && value->is_number() ? *value : Json(fallback);
}

QString textForm(const Json& value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

QString capitalized(const QString& text) { return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1); }
}  // namespace

// Apply once per name: "pro" gives "Premium", and a second pass would turn that into "Business".
QString PaymentAdapter::normalizeName(const Json* name) {
  if (name == nullptr) {
    return QStringLiteral("Unknown");
  }
  const QString original = textForm(*name);
  const QString lower = original.toLower();
  if (lower == QLatin1String("basic")) {
    return QStringLiteral("Basic");
  }
  if (lower == QLatin1String("pro")) {
    return QStringLiteral("Premium");
  }
  if (lower == QLatin1String("premium") || lower == QLatin1String("business")) {
    return QStringLiteral("Business");
  }
  return original;
}

double PaymentAdapter::convertZelkToUsd(const Json* value) {
  if (value == nullptr) {
    return 9.99;
  }
  // Stays 0 for booleans, arrays, objects and unreadable text, which the first threshold turns
  // into 9.99.
  double amount = 0;
  if (value->is_number()) {
    amount = value->get<double>();
  } else if (value->is_string()) {
    bool ok = false;
    const double parsed = QString::fromStdString(value->get<std::string>()).trimmed().toDouble(&ok);
    amount = ok ? parsed : 0;
  }
  // The thresholds rise and include their bound, so their order matters: 0.004 passes the first
  // and gives 19.99 at the second.
  if (amount <= 0.001) {
    return 9.99;
  }
  if (amount <= 0.005) {
    return 19.99;
  }
  if (amount <= 0.01) {
    return 39.99;
  }
  // Amounts equal to a dollar price pass through unscaled; others are multiplied, so 0.02 gives
  // 200.
  if (amount == 9.99 || amount == 19.99 || amount == 39.99) {
    return amount;
  }
  return amount * 10000;
}

QStringList PaymentAdapter::extractFeatures(const Json* features) {
  if (features == nullptr) {
    return {};
  }
  Json object = Json::object();
  if (features->is_string()) {
    // With exceptions off, bad text gives a discarded value instead of a throw.
    const Json decoded = Json::parse(features->get<std::string>(), nullptr, false);
    if (decoded.is_discarded() || !decoded.is_object()) {
      return {};
    }
    object = decoded;
  } else if (features->is_object()) {
    object = *features;
  }
  QStringList lines;
  if (const Json* speed = find(object, "speed")) {
    lines.append(capitalized(textForm(*speed)) + QStringLiteral(" speed"));
  }
  if (const Json* servers = find(object, "servers")) {
    lines.append(capitalized(textForm(*servers)) + QStringLiteral(" servers"));
  }
  if (const Json* support = find(object, "priority_support");
      support && support->is_boolean() && support->get<bool>()) {
    lines.append(QStringLiteral("Priority support"));
  }
  if (const Json* ip = find(object, "dedicated_ip"); ip && ip->is_boolean() && ip->get<bool>()) {
    lines.append(QStringLiteral("Dedicated IP option"));
  }
  if (!lines.isEmpty()) {
    return lines;
  }
  // A missing tier counts as 1, while 2.0 or "2" counts as 0 and so ends at the 30 days line.
  const Json* tier = find(object, "tier");
  const long long tierValue = tier == nullptr ? 1 : tier->is_number_integer() ? tier->get<long long>() : 0;
  const auto mock = Package::getMockPackages();
  if (tierValue >= 1 && tierValue <= 3) {
    return mock[static_cast<int>(tierValue - 1)].features;
  }
  return {QStringLiteral("30 days access")};
}

std::vector<Json> PaymentAdapter::transformPackageList(const std::vector<Json>& records) {
  std::vector<Json> out;
  out.reserve(records.size());
  for (const auto& record : records) {
    if (!record.is_object()) {
      throw PackageParseError("A package record is not an object");
    }
    qCInfo(lcPayment).noquote() << "Processing package:" << QString::fromStdString(record.dump());
    const QString name = normalizeName(find(record, "name"));
    const Json* price = find(record, "price_tokens");
    // A price_tokens that is present but unreadable still wins over price.
    if (price == nullptr) {
      price = find(record, "price");
    }
    const Json tier = numberOr(record, "tier", 1);
    Json result;
    result["id"] = numberOr(record, "id", 0);
    result["name"] = name.toLower().toStdString();
    result["displayName"] = name.toStdString();
    result["tier"] = tier;
    result["durationDays"] = numberOr(record, "duration_days", 30);
    result["maxConnections"] = numberOr(record, "max_connections", 1);
    result["price"] = convertZelkToUsd(price);
    result["currency"] = "USD";
    // Starts as an array so that a record without features gives [] and not null.
    Json features = Json::array();
    for (const auto& line : extractFeatures(find(record, "features"))) {
      features.push_back(line.toStdString());
    }
    result["features"] = features;
    result["isPopular"] = tier.get<double>() == 2;
    out.push_back(result);
  }
  return out;
}

}  // namespace zelk::payment
