/*
 * Pins down how EncodableValue converts, answers typed access, looks up map entries and orders
 * values. The ordering test keeps one list in ascending order and checks its pairs, so a new edge
 * case is covered by inserting it at its proper place.
 */
#include "foundation/channels/encodable_value.h"

#include <gtest/gtest.h>

#include <limits>
#include <type_traits>

namespace zelk::channels {
namespace {

static_assert(!std::is_constructible_v<EncodableValue, int*>, "a pointer must not become a bool");

// A const char* converts to bool more readily than to std::string, so these cases fail if the
// dedicated text constructor is lost.
TEST(EncodableValue, TextLiteralsAreTextNotBool) {
  const EncodableValue literal = "on";
  EXPECT_TRUE(literal.is<std::string>());
  EXPECT_EQ(literal.get<std::string>(), "on");
  EXPECT_TRUE(EncodableValue(std::string_view("x")).is<std::string>());
  EXPECT_TRUE(EncodableValue(true).is<bool>());
}

TEST(EncodableValue, AccessorsAnswerOnlyForTheirKind) {
  struct Case {
    EncodableValue value;
    std::optional<std::int64_t> asInt64;
  };
  // 2.0 gives nullopt although it is a whole number: asInt64 goes by the kind held, not by whether
  // the value would fit.
  const Case cases[] = {
      {std::int32_t{-5}, -5},
      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
      {2.0, std::nullopt},
      {"3", std::nullopt},
      {EncodableValue(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.asInt64(), c.asInt64);
  }
  const EncodableValue text = "t";
  EXPECT_EQ(text.getIf<bool>(), nullptr);
  EXPECT_THROW((void)text.get<bool>(), std::bad_variant_access);
  EXPECT_TRUE(EncodableValue().isNull());
}

TEST(EncodableValue, FindLooksUpMapEntriesOnly) {
  const EncodableValue map = EncodableMap{{"domains", EncodableList{"a"}}, {1, "one"}};
  ASSERT_NE(map.find("domains"), nullptr);
  EXPECT_EQ(*map.find("domains"), EncodableValue(EncodableList{"a"}));
  EXPECT_EQ(*map.find(1), EncodableValue("one"));
  EXPECT_EQ(map.find(std::int64_t{1}), nullptr);  // another kind is another key
  EXPECT_EQ(map.find("absent"), nullptr);
  EXPECT_EQ(EncodableValue(EncodableList{"domains"}).find("domains"), nullptr);
}

TEST(EncodableValue, OrdersByKindThenByValue) {
  // The kind decides before the value, which is why int64 -100 follows int32 2 and -1.5 follows
  // both. NaN closes the doubles, and {1} precedes {1, 0} as its prefix.
  const std::vector<EncodableValue> ascending = {
      EncodableValue(),
      false,
      true,
      std::int32_t{-1},
      std::int32_t{2},
      std::int64_t{-100},
      -1.5,
      std::numeric_limits<double>::quiet_NaN(),
      "a",
      "b",
      std::vector<std::uint8_t>{1},
      EncodableList{},
      EncodableList{1},
      EncodableList{1, 0},
      EncodableMap{{"a", 1}},
      EncodableMap{{"a", 2}},
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    EXPECT_EQ(ascending[i], ascending[i]) << i;
    // Starting at i + 1 visits each unordered pair once, 120 pairs for the 16 values, and both
    // directions are checked inside.
    for (std::size_t j = i + 1; j < ascending.size(); ++j) {
      EXPECT_LT(ascending[i], ascending[j]) << i << " " << j;
      EXPECT_FALSE(ascending[j] < ascending[i]) << i << " " << j;
      EXPECT_NE(ascending[i], ascending[j]) << i << " " << j;
    }
  }
  // Neither zero is less than the other, so they are equal and would share one map entry.
  EXPECT_EQ(EncodableValue(0.0), EncodableValue(-0.0));
}

}  // namespace
}  // namespace zelk::channels
