/*
 * Serves fixed content without any request. The plan texts are the same in each language, while
 * the feature texts are looked up anew on each fetch.
 */
#include "app/features/subscription_display/subscription_repository.h"

#include "foundation/i18n/translator.h"

namespace zelk::plans {

// The list is built on the first call and lives until the program ends, so the reference stays
// valid.
const QList<SubscriptionPlan>& MockSubscriptionRepository::plans() {
  // Shown as written, in Russian; the yearly figures are marketing copy and stay as they are.
  static const QList<SubscriptionPlan> kPlans = {
      SubscriptionPlan{QStringLiteral("yearly"), QStringLiteral("Годовая"), QStringLiteral("349 RUB"),
                       QStringLiteral("/месяц"), QStringLiteral("3830 RUB в год"), QStringLiteral("Экономия 25%"),
                       true},
      SubscriptionPlan{QStringLiteral("monthly"), QStringLiteral("Ежемесячно"), QStringLiteral("250 RUB"),
                       QStringLiteral("/месяц"), QStringLiteral("4788 RUB в год"), std::nullopt, false},
  };
  return kPlans;
}

// The order of the keys is the order of the texts that fetchFeatures returns.
const QStringList& MockSubscriptionRepository::featureKeys() {
  static const QStringList kKeys = {
      QStringLiteral("v2.premium_tariff.feature_devices"),  QStringLiteral("v2.premium_tariff.feature_zero_logs"),
      QStringLiteral("v2.premium_tariff.feature_protocol"), QStringLiteral("v2.premium_tariff.feature_kill_switch"),
      QStringLiteral("v2.premium_tariff.feature_tcp"),      QStringLiteral("v2.premium_tariff.feature_obfuscation"),
      QStringLiteral("v2.premium_tariff.feature_speed"),    QStringLiteral("v2.premium_tariff.feature_platforms"),
  };
  return kKeys;
}

// Returns a copy, which Qt shares with the static list until one of them is changed.
QCoro::Task<QList<SubscriptionPlan>> MockSubscriptionRepository::fetchPlans() { co_return plans(); }

QCoro::Task<QStringList> MockSubscriptionRepository::fetchFeatures() {
  QStringList texts;
  for (const auto& key : featureKeys()) {
    // Looked up on each call rather than kept, so a fetch after a language change gives the new
    // language. The first text belongs to feature_devices.
    texts.append(i18n::tr(key));
  }
  co_return texts;
}

}  // namespace zelk::plans
