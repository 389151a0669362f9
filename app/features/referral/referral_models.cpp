#include "app/features/referral/referral_models.h"

#include <cmath>
#include <limits>

namespace zelk::referral {

namespace {
const Json* find(const Json& json, const char* key) {
  const auto it = json.find(key);
  return it == json.end() || it->is_null() ? nullptr : &*it;
}

const Json& required(const Json& json, const char* key) {
  if (!json.is_object()) {
    throw ReferralParseError("A referral record is not an object");
  }
  const Json* value = find(json, key);
  if (value == nullptr) {
    throw ReferralParseError(std::string("Referral field \"") + key + "\" is missing");
  }
  return *value;
}

QString text(const Json& json, const char* key) {
  const Json& value = required(json, key);
  if (!value.is_string()) {
    throw ReferralParseError(std::string("Referral field \"") + key + "\" is not a text");
  }
  return QString::fromStdString(value.get<std::string>());
}

int whole(const Json& value, const char* key) {
  if (!value.is_number()) {
    throw ReferralParseError(std::string("Referral field \"") + key + "\" is not a number");
  }
  const double number = std::trunc(value.get<double>());
  if (!std::isfinite(number) || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
    throw ReferralParseError(std::string("Referral field \"") + key + "\" is out of range");
  }
  return static_cast<int>(number);
}

int whole(const Json& json, const char* key, std::nullptr_t) { return whole(required(json, key), key); }

QDateTime date(const Json& value, const char* key) {
  if (!value.is_string()) {
    throw ReferralParseError(std::string("Referral field \"") + key + "\" is not a date");
  }
  const QString textValue = QString::fromStdString(value.get<std::string>());
  QDateTime parsed = QDateTime::fromString(textValue, Qt::ISODateWithMs);
  if (!parsed.isValid()) {
    parsed = QDateTime::fromString(textValue, Qt::ISODate);
  }
  if (!parsed.isValid()) {
    throw ReferralParseError(std::string("Referral field \"") + key + "\" is not an ISO-8601 date");
  }
  return parsed;
}

std::string iso(const QDateTime& time) { return time.toString(Qt::ISODateWithMs).toStdString(); }
}  // namespace

BonusQueueItem BonusQueueItem::fromJson(const Json& json) {
  BonusQueueItem item;
  item.id = text(json, "id");
  item.tier = whole(json, "tier", nullptr);
  item.tier_name = text(json, "tier_name");
  item.duration_months = whole(json, "duration_months", nullptr);
  item.points_cost = whole(json, "points_cost", nullptr);
  item.status = text(json, "status");
  item.created_at = date(required(json, "created_at"), "created_at");
  if (const Json* activated = find(json, "activated_at")) {
    item.activated_at = date(*activated, "activated_at");
  }
  return item;
}

Json BonusQueueItem::toJson() const {
  Json json;
  json["id"] = id.toStdString();
  json["tier"] = tier;
  json["tier_name"] = tier_name.toStdString();
  json["duration_months"] = duration_months;
  json["points_cost"] = points_cost;
  json["status"] = status.toStdString();
  json["created_at"] = iso(created_at);
  json["activated_at"] = activated_at ? Json(iso(*activated_at)) : Json(nullptr);
  return json;
}

PointsTransaction PointsTransaction::fromJson(const Json& json) {
  PointsTransaction item;
  item.id = text(json, "id");
  item.points_amount = whole(json, "points_amount", nullptr);
  item.transaction_type = text(json, "transaction_type");
  item.balance_after = whole(json, "balance_after", nullptr);
  item.created_at = date(required(json, "created_at"), "created_at");
  if (const Json* description = find(json, "description")) {
    if (!description->is_string()) {
      throw ReferralParseError("Referral field \"description\" is not a text");
    }
    item.description = QString::fromStdString(description->get<std::string>());
  }
  return item;
}

Json PointsTransaction::toJson() const {
  Json json;
  json["id"] = id.toStdString();
  json["points_amount"] = points_amount;
  json["transaction_type"] = transaction_type.toStdString();
  json["balance_after"] = balance_after;
  json["created_at"] = iso(created_at);
  json["description"] = description ? Json(description->toStdString()) : Json(nullptr);
  return json;
}

ReferralDashboard ReferralDashboard::fromJson(const Json& json) {
  ReferralDashboard dashboard;
  dashboard.referral_code = text(json, "referral_code");
  dashboard.points_balance = whole(json, "points_balance", nullptr);
  dashboard.total_earned = whole(json, "total_earned", nullptr);
  dashboard.total_redeemed = whole(json, "total_redeemed", nullptr);
  dashboard.total_referrals = whole(json, "total_referrals", nullptr);
  dashboard.active_referrals = whole(json, "active_referrals", nullptr);
  dashboard.pending_bonuses = whole(json, "pending_bonuses", nullptr);
  if (const Json* next = find(json, "next_bonus")) {
    dashboard.next_bonus = BonusQueueItem::fromJson(*next);
  }
  if (const Json* recent = find(json, "recent_transactions")) {
    if (!recent->is_array()) {
      throw ReferralParseError("Referral field \"recent_transactions\" is not a list");
    }
    for (const auto& item : *recent) {
      dashboard.recent_transactions.append(PointsTransaction::fromJson(item));
    }
  }
  return dashboard;
}

Json ReferralDashboard::toJson() const {
  Json json;
  json["referral_code"] = referral_code.toStdString();
  json["points_balance"] = points_balance;
  json["total_earned"] = total_earned;
  json["total_redeemed"] = total_redeemed;
  json["total_referrals"] = total_referrals;
  json["active_referrals"] = active_referrals;
  json["pending_bonuses"] = pending_bonuses;
  json["next_bonus"] = next_bonus ? next_bonus->toJson() : Json(nullptr);
  Json recent = Json::array();
  for (const auto& item : recent_transactions) {
    recent.push_back(item.toJson());
  }
  json["recent_transactions"] = recent;
  return json;
}

AvailableBonus AvailableBonus::fromJson(const Json& json) {
  AvailableBonus bonus;
  bonus.tier = whole(json, "tier", nullptr);
  bonus.tier_name = text(json, "tier_name");
  bonus.duration_months = whole(json, "duration_months", nullptr);
  bonus.points_cost = whole(json, "points_cost", nullptr);
  const Json& afford = required(json, "can_afford");
  if (!afford.is_boolean()) {
    throw ReferralParseError("Referral field \"can_afford\" is not a boolean");
  }
  bonus.can_afford = afford.get<bool>();
  return bonus;
}

Json AvailableBonus::toJson() const {
  Json json;
  json["tier"] = tier;
  json["tier_name"] = tier_name.toStdString();
  json["duration_months"] = duration_months;
  json["points_cost"] = points_cost;
  json["can_afford"] = can_afford;
  return json;
}

ReferralLinks ReferralLinks::fromJson(const Json& json) {
  return ReferralLinks{text(json, "referral_code"), text(json, "telegram_link"), text(json, "web_link"),
                       text(json, "deep_link")};
}

Json ReferralLinks::toJson() const {
  Json json;
  json["referral_code"] = referral_code.toStdString();
  json["telegram_link"] = telegram_link.toStdString();
  json["web_link"] = web_link.toStdString();
  json["deep_link"] = deep_link.toStdString();
  return json;
}

}  // namespace zelk::referral
