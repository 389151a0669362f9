/*
 * Turns the backend's referral JSON into typed records and writes them back as JSON. Reading goes
 * through one shared field reader, so a broken answer surfaces as ReferralParseError whichever
 * record it belongs to, and the caller gets either a complete record or an exception. The
 * dashboard reads its next bonus and its recent transactions through those records' own readers.
 * Writing uses the same keys as reading, so a record that was read can be written and read again
 * with equal values.
 */
#include "app/features/referral/referral_models.h"

#include "app/shared/utils/json_fields.h"

namespace zelk::referral {

namespace {
shared::JsonFields fieldsOf(const Json& json) {
  if (!json.is_object()) {
    // The kind is checked first, so a list, a text or null gets this plain message. An empty
    // object passes here and fails later, at the first required key.
    throw ReferralParseError("A referral record is not an object");
  }
  return shared::JsonFields::throwing<ReferralParseError>(json, "Referral", shared::JsonFields::Missing::asMissing);
}

// Milliseconds are written so that a time of 10:00:00.250 does not come back as 10:00:00 and make
// a record differ from its own copy.
std::string iso(const QDateTime& time) { return time.toString(Qt::ISODateWithMs).toStdString(); }
}  // namespace

BonusQueueItem BonusQueueItem::fromJson(const Json& json) {
  const auto fields = fieldsOf(json);
  BonusQueueItem item;
  item.id = fields.requiredText("id");
  item.tier = fields.requiredTruncatedInt("tier");
  item.tier_name = fields.requiredText("tier_name");
  item.duration_months = fields.requiredTruncatedInt("duration_months");
  item.points_cost = fields.requiredTruncatedInt("points_cost");
  item.status = fields.requiredText("status");
  item.created_at = fields.requiredDate("created_at");
  item.activated_at = fields.optionalDate("activated_at");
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
  // The key is written as null when there is no activation time. Wrapping both branches in Json
  // makes the missing case a JSON null instead of a value converted to text.
  json["activated_at"] = activated_at ? Json(iso(*activated_at)) : Json(nullptr);
  return json;
}

PointsTransaction PointsTransaction::fromJson(const Json& json) {
  const auto fields = fieldsOf(json);
  PointsTransaction item;
  item.id = fields.requiredText("id");
  item.points_amount = fields.requiredTruncatedInt("points_amount");
  item.transaction_type = fields.requiredText("transaction_type");
  item.balance_after = fields.requiredTruncatedInt("balance_after");
  item.created_at = fields.requiredDate("created_at");
  item.description = fields.optionalText("description");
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
  const auto fields = fieldsOf(json);
  ReferralDashboard dashboard;
  dashboard.referral_code = fields.requiredText("referral_code");
  dashboard.points_balance = fields.requiredTruncatedInt("points_balance");
  dashboard.total_earned = fields.requiredTruncatedInt("total_earned");
  dashboard.total_redeemed = fields.requiredTruncatedInt("total_redeemed");
  dashboard.total_referrals = fields.requiredTruncatedInt("total_referrals");
  dashboard.active_referrals = fields.requiredTruncatedInt("active_referrals");
  dashboard.pending_bonuses = fields.requiredTruncatedInt("pending_bonuses");
  // Without a next bonus the optional stays empty. A bonus that is there is read as strictly as
  // one in the queue, so a bad date inside it fails the whole dashboard.
  if (const Json* next = fields.present("next_bonus")) {
    dashboard.next_bonus = BonusQueueItem::fromJson(*next);
  }
  // A dashboard without this list keeps an empty one. Entries stay in the order received, and one
  // unreadable entry throws for the whole dashboard.
  if (const Json* recent = fields.optionalList("recent_transactions")) {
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
  // Starting from an explicit array writes an empty list as []. A default Json is null and would
  // stay null if nothing were pushed.
  Json recent = Json::array();
  for (const auto& item : recent_transactions) {
    recent.push_back(item.toJson());
  }
  json["recent_transactions"] = recent;
  return json;
}

AvailableBonus AvailableBonus::fromJson(const Json& json) {
  const auto fields = fieldsOf(json);
  AvailableBonus bonus;
  bonus.tier = fields.requiredTruncatedInt("tier");
  bonus.tier_name = fields.requiredText("tier_name");
  bonus.duration_months = fields.requiredTruncatedInt("duration_months");
  bonus.points_cost = fields.requiredTruncatedInt("points_cost");
  // A real JSON boolean is needed here: the text "yes" throws.
  bonus.can_afford = fields.requiredBool("can_afford");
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
  const auto fields = fieldsOf(json);
  // The values fill the struct by position, so this order must follow the declaration. All four
  // are texts, and swapping two of them would still compile.
  return ReferralLinks{fields.requiredText("referral_code"), fields.requiredText("telegram_link"),
                       fields.requiredText("web_link"), fields.requiredText("deep_link")};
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
