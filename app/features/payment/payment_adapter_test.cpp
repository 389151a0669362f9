/*
 * Checks the adapter and the strict package reader by feeding small JSON values and comparing with
 * worked results. transformOne chains both, so a record passes only if the adapter's output also
 * satisfies Package::fromJson. The table-driven tests call single adapter methods and print the
 * input of a failing row.
 */
#include "app/features/payment/payment_adapter.h"

#include <gtest/gtest.h>

namespace zelk::payment {
namespace {

Package transformOne(const Json& record) {
  const auto out = PaymentAdapter::transformPackageList({record});
  return Package::fromJson(out.at(0));
}

TEST(PaymentAdapterTest, BackendRecordBecomesAPackage) {
  // "PRO" matches regardless of case and becomes Premium; the text "0.004" lies above 0.001 and
  // below 0.005, hence 19.99. The missing id, duration and connections take 0, 30 and 1.
  const Package pro = transformOne(Json::parse(R"({"name": "PRO", "price_tokens": "0.004", "tier": 2,
                                                   "features": {"tier": 2}})"));
  EXPECT_EQ(pro.id, 0);
  EXPECT_EQ(pro.name, "premium");
  EXPECT_EQ(pro.displayName, "Premium");
  EXPECT_DOUBLE_EQ(pro.price, 19.99);
  EXPECT_EQ(pro.durationDays, 30);
  EXPECT_EQ(pro.maxConnections, 1);
  EXPECT_TRUE(pro.isPopular);
  EXPECT_EQ(pro.currency, "USD");
  EXPECT_EQ(pro.features, Package::getMockPackages()[1].features);

  // No features key gives an empty list, unlike an empty features object, which gives the tier 1
  // defaults. The id stays 7.9 in the adapter and is truncated by fromJson.
  const Package bare = transformOne(Json::parse(R"({"id": 7.9, "tier": 3, "duration_days": 90})"));
  EXPECT_EQ(bare.id, 7);
  EXPECT_EQ(bare.displayName, "Unknown");
  EXPECT_TRUE(bare.features.isEmpty());
  EXPECT_FALSE(bare.isPopular);
  EXPECT_EQ(bare.durationDays, 90);
  EXPECT_DOUBLE_EQ(bare.price, 9.99);

  // The names map as the backend names them.
  EXPECT_EQ(transformOne({{"name", "premium"}}).displayName, "Business");
  EXPECT_EQ(transformOne({{"name", "Gold"}}).name, "gold");
  EXPECT_THROW((void)PaymentAdapter::transformPackageList({Json::array()}), PackageParseError);
}

TEST(PaymentAdapterTest, Prices) {
  struct Case {
    Json value;  // null: absent
    double usd;
  };
  // The exact bounds 0.001 and 0.005 pin which band an amount on the edge falls in; true is
  // neither number nor text, so it counts as 0.
  const Case cases[] = {{Json(0.02), 200.0},  {Json(9.99), 9.99},    {Json(19.99), 19.99},  {Json(0), 9.99},
                        {Json(-3), 9.99},     {Json("abc"), 9.99},   {Json(), 9.99},        {Json(0.001), 9.99},
                        {Json(0.005), 19.99}, {Json(0.0075), 39.99}, {Json("0.02"), 200.0}, {Json(true), 9.99}};
  for (const auto& c : cases) {
    const Json* value = c.value.is_null() ? nullptr : &c.value;
    EXPECT_DOUBLE_EQ(PaymentAdapter::convertZelkToUsd(value), c.usd) << c.value.dump();
  }
  // "price" counts only without "price_tokens".
  EXPECT_DOUBLE_EQ(transformOne({{"price", 0.02}}).price, 200.0);
  // 0.02 alone would give 200, so 19.99 proves that price_tokens was used.
  EXPECT_DOUBLE_EQ(transformOne({{"price", 0.02}, {"price_tokens", 0.004}}).price, 19.99);
}

TEST(PaymentAdapterTest, FeatureLines) {
  struct Case {
    Json features;
    QStringList lines;
  };
  const auto mock = Package::getMockPackages();
  // Text that does not decode to an object gives no lines, while a plain 5 is treated as an empty
  // object and gets the tier 1 lines. "yes" is not a boolean, so it adds nothing.
  const Case cases[] = {
      {Json::parse(R"({"speed": "high", "servers": 40})"), {"High speed", "40 servers"}},
      {Json::parse(R"({"priority_support": true, "dedicated_ip": true, "speed": null})"),
       {"Priority support", "Dedicated IP option"}},
      {Json::parse(R"({"priority_support": "yes"})"), mock[0].features},
      {Json::object(), mock[0].features},
      {Json::parse(R"({"tier": 3})"), mock[2].features},
      {Json::parse(R"({"tier": 9})"), {"30 days access"}},
      {Json(R"({"speed": "fast"})"), {"Fast speed"}},
      {Json("not json"), {}},
      {Json("[1, 2]"), {}},
      {Json(5), mock[0].features},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PaymentAdapter::extractFeatures(&c.features), c.lines) << c.features.dump();
  }
  EXPECT_TRUE(PaymentAdapter::extractFeatures(nullptr).isEmpty());
  // The package's own tier does not choose the default lines.
  EXPECT_EQ(transformOne({{"tier", 3}, {"features", Json::object()}}).features, mock[0].features);
}

TEST(PackageTest, JsonRoundTripAndStrictReading) {
  for (const auto& package : Package::getMockPackages()) {
    EXPECT_EQ(Package::fromJson(package.toJson()), package);
  }
  Json json = Package::getMockPackages()[0].toJson();
  json.erase("isPopular");
  EXPECT_FALSE(Package::fromJson(json).isPopular);
  for (const char* key :
       {"id", "name", "displayName", "tier", "durationDays", "maxConnections", "price", "currency", "features"}) {
    // A fresh copy per key, so exactly one key is missing at a time.
    Json missing = Package::getMockPackages()[0].toJson();
    missing.erase(key);
    EXPECT_THROW((void)Package::fromJson(missing), PackageParseError) << key;
  }
  Json badFeature = Package::getMockPackages()[0].toJson();
  // One entry that is not a string fails the whole package.
  badFeature["features"].push_back(3);
  EXPECT_THROW((void)Package::fromJson(badFeature), PackageParseError);
}

}  // namespace
}  // namespace zelk::payment
