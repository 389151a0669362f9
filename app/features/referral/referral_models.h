#pragma once

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace zelk::referral {

using Json = nlohmann::ordered_json;

// A referral record that cannot be read: a required key missing, or a value of the wrong kind.
class ReferralParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Field names are the backend's JSON keys. Whole numbers are read from any JSON number and
// truncated; dates from ISO-8601 text.

// A bonus bought with points, waiting or active.
struct BonusQueueItem {
  QString id;
  int tier = 0;
  QString tier_name;
  int duration_months = 0;
  int points_cost = 0;
  QString status;
  QDateTime created_at;
  std::optional<QDateTime> activated_at;

  [[nodiscard]] static BonusQueueItem fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const BonusQueueItem&) const = default;
};

// One change of the points balance.
struct PointsTransaction {
  QString id;
  int points_amount = 0;
  QString transaction_type;
  int balance_after = 0;
  QDateTime created_at;
  std::optional<QString> description;

  [[nodiscard]] static PointsTransaction fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const PointsTransaction&) const = default;
};

// The user's standing in the programme.
struct ReferralDashboard {
  QString referral_code;
  int points_balance = 0;
  int total_earned = 0;
  int total_redeemed = 0;
  int total_referrals = 0;
  int active_referrals = 0;
  int pending_bonuses = 0;
  std::optional<BonusQueueItem> next_bonus;
  QList<PointsTransaction> recent_transactions;

  [[nodiscard]] static ReferralDashboard fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ReferralDashboard&) const = default;
};

// A bonus that can be bought now.
struct AvailableBonus {
  int tier = 0;
  QString tier_name;
  int duration_months = 0;
  int points_cost = 0;
  bool can_afford = false;

  [[nodiscard]] static AvailableBonus fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const AvailableBonus&) const = default;
};

// The user's invitation links.
struct ReferralLinks {
  QString referral_code;
  QString telegram_link;
  QString web_link;
  QString deep_link;

  [[nodiscard]] static ReferralLinks fromJson(const Json& json);
  [[nodiscard]] Json toJson() const;
  bool operator==(const ReferralLinks&) const = default;
};

}  // namespace zelk::referral
