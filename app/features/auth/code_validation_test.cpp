/*
 * Checks how a validation answer becomes an access code or a plain record. The tests build JSON,
 * read it with the DTOs' fromJson and hand the DTO to a mapper on a ticking clock, so parsing and
 * mapping are exercised together. The clock's steps matter: code that reads the time twice sees
 * two different values, and the expected day counts depend on that. The last test needs neither
 * mapper nor clock and pins the written form of an access code.
 */
#include "app/features/auth/code_validation.h"

#include <gtest/gtest.h>

namespace zelk::auth {
namespace {

// Each reading of now() is one millisecond later than the one before.
class TickingClock final : public time::Clock {
 public:
  explicit TickingClock(QDateTime start) : _now(std::move(start)) {}
  [[nodiscard]] time::Duration elapsed() const override { return _inner.elapsed(); }
  [[nodiscard]] QDateTime now() const override {
    // The caller gets the value from before the step, so the very first reading is exactly the
    // start time.
    const QDateTime reading = _now;
    _now = _now.addMSecs(1);
    return reading;
  }
  [[nodiscard]] time::TimerHandle singleShot(time::Duration d, std::function<void()> f) override {
    return _inner.singleShot(d, std::move(f));
  }
  [[nodiscard]] time::TimerHandle periodic(time::Duration d, std::function<void()> f) override {
    return _inner.periodic(d, std::move(f));
  }

 private:
  time::VirtualClock _inner;
  mutable QDateTime _now;
};

const QDateTime kStart = QDateTime(QDate(2026, 1, 10), QTime(12, 0), Qt::UTC);

CodeValidationResponseDto answer(const Json& data) {
  return CodeValidationResponseDto::fromJson({{"success", true}, {"data", data}});
}

TEST(AccessCodeMapperTest, TierAndTorRules) {
  struct Case {
    Json tier;  // null: absent
    QString package;
    bool tor;
  };
  // The tor flag ignores the case of the tier name while the package keeps the text as sent:
  // "BASIC" stays "BASIC" and still gets no tor. Integers other than 1 and 2, even -1, end up as
  // "maximum", which has tor.
  const Case cases[] = {
      {Json(), "basic", false},     {Json(1), "basic", false},       {Json(2), "premium", true},
      {Json(3), "maximum", true},   {Json(7), "maximum", true},      {Json(-1), "maximum", true},
      {Json("Gold"), "Gold", true}, {Json("BASIC"), "BASIC", false}, {Json("basic"), "basic", false},
  };
  TickingClock clock(kStart);
  const AccessCodeMapper mapper(clock);
  for (const auto& c : cases) {
    Json data = {{"valid", true}, {"expires_at", "2026-03-01T00:00:00Z"}};
    if (!c.tier.is_null()) {
      data["tier"] = c.tier;
    }
    const auto code = mapper.mapFromValidation(answer(data), "ZELK-1");
    ASSERT_TRUE(code) << c.tier.dump();
    EXPECT_EQ(code->packageType, c.package) << c.tier.dump();
    EXPECT_EQ(code->torAllowed(), c.tor) << c.tier.dump();
    EXPECT_EQ(code->code, "ZELK-1");
  }
  // Neither a fraction nor a boolean passes for an integer: 2.5 is not cut to tier 2, and true is
  // not read as tier 1.
  for (const Json& bad : {Json(2.5), Json::array({1}), Json::object(), Json(true)}) {
    EXPECT_THROW((void)mapper.mapFromValidation(answer({{"valid", true}, {"tier", bad}}), "c"),
                 CodeValidationParseError)
        << bad.dump();
  }
}

TEST(AccessCodeMapperTest, ExpiryAndRemainingDays) {
  TickingClock clock(kStart);
  const AccessCodeMapper mapper(clock);
  // Without an expiry: 30 days from now, counted against a later reading, so 29.
  const auto defaulted = mapper.mapFromValidation(answer({{"valid", true}, {"tier", 2}}), "c");
  ASSERT_TRUE(defaulted);
  EXPECT_EQ(defaulted->packageType, "premium");
  // Exact equality works because this is the first call on this clock: its first reading, kStart,
  // is the base of the 30 days. A mapper that read the clock once more beforehand would be a
  // millisecond off here.
  EXPECT_EQ(defaulted->expiresAt, kStart.addSecs(2592000));
  EXPECT_EQ(defaulted->remainingDays, 29);

  const auto unparseable = mapper.mapFromValidation(answer({{"valid", true}, {"expires_at", "soon"}}), "c");
  ASSERT_TRUE(unparseable);
  // Text that is no date gets the same default as a missing expiry. The clock has moved on by now,
  // so the day count is compared and not the exact time.
  EXPECT_EQ(unparseable->remainingDays, 29);

  const auto given =
      mapper.mapFromValidation(answer({{"valid", true}, {"expires_at", "2026-01-20T12:00:00.000Z"}}), "c");
  ASSERT_TRUE(given);
  EXPECT_EQ(given->expiresAt, QDateTime(QDate(2026, 1, 20), QTime(12, 0), Qt::UTC));
  // From just after noon on the 10th to noon on the 20th is a few milliseconds short of ten days,
  // and the fraction is dropped.
  EXPECT_EQ(given->remainingDays, 9);
  const auto past = mapper.mapFromValidation(answer({{"valid", true}, {"expires_at", "2026-01-08T11:00:00Z"}}), "c");
  // The expiry lies two days and an hour back. The fraction is cut toward zero, giving -2, where
  // rounding down would give -3.
  EXPECT_EQ(past->remainingDays, -2);
  EXPECT_TRUE(past->isExpired(kStart));

  EXPECT_FALSE(mapper.mapFromValidation(answer({{"valid", false}}), "c"));
  EXPECT_FALSE(mapper.mapFromValidation(CodeValidationResponseDto::fromJson({{"success", true}}), "c"));
}

TEST(AccessCodeMapperTest, ValidationRecords) {
  TickingClock clock(kStart);
  const AccessCodeMapper mapper(clock);
  const auto dto = CodeValidationResponseDto::fromJson(Json::parse(R"({
    "success": true, "timestamp": 17.9, "request_id": "r-1",
    "data": {"valid": true, "code_id": "c-1", "package_id": 2.0, "tier": 2, "features": ["tor", "multihop"],
             "expires_at": "bad", "max_connections": 3, "current_connections": 1, "reason": null}})"));
  // Unlike the tier, plain integer fields accept a number with a fraction and cut it: 17.9 becomes
  // 17.
  EXPECT_EQ(dto.timestamp, 17);
  EXPECT_EQ(dto.data->packageId, 2);
  const auto mapped = mapper.mapValidationResponse(dto);
  ASSERT_TRUE(mapped.data);
  EXPECT_EQ(mapped.data->tier, "premium");
  EXPECT_EQ(mapped.data->features, (std::map<QString, Json>{{"multihop", true}, {"tor", true}}));
  // An unreadable expiry stays empty in the record; the 30-day default belongs to
  // mapFromValidation.
  EXPECT_FALSE(mapped.data->expiresAt);
  EXPECT_EQ(mapped.requestId, "r-1");
  EXPECT_TRUE(mapped.toJson()["data"]["expires_at"].is_null());

  const auto objectFeatures =
      mapper.mapValidationData(CodeValidationDataDto::fromJson({{"valid", true}, {"features", {{"speed", "high"}}}}));
  EXPECT_EQ(objectFeatures.features, (std::map<QString, Json>{{"speed", "high"}}));
  EXPECT_FALSE(mapper.mapValidationData(CodeValidationDataDto::fromJson({{"valid", true}, {"features", 5}})).features);

  // The records write themselves back with the same keys in the same order.
  std::vector<std::string> keys;
  // Held in a variable because items() only refers to the object, and a temporary could be gone
  // before the loop reads it.
  const Json written = dto.toJson();
  for (const auto& [key, value] : written.items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"success", "data", "error", "timestamp", "request_id"}));
  EXPECT_EQ(CodeValidationResponseDto::fromJson(dto.toJson()), dto);

  for (const char* bad : {R"({})", R"({"success": "yes"})", R"({"success": true, "data": {}})",
                          R"({"success": true, "data": {"valid": 1}})",
                          R"({"success": true, "data": {"valid": true, "code_id": 5}})", R"([])"}) {
    EXPECT_THROW((void)CodeValidationResponseDto::fromJson(Json::parse(bad)), CodeValidationParseError) << bad;
  }
}

TEST(AccessCodeTest, JsonForm) {
  const AccessCode code{"ZELK-1", "premium", QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC), 21};
  // The expiry is written in UTC with its milliseconds even when they are zero, and the day count
  // is the stored 21, not a fresh calculation.
  EXPECT_EQ(code.toJson().dump(),
            R"({"code":"ZELK-1","packageType":"premium","expiresAt":"2026-02-01T00:00:00.000Z","remainingDays":21})");
}

}  // namespace
}  // namespace zelk::auth
