/*
 * Tests the JSON field readers with their date and null helpers, largely by tables. A row names a
 * reader, the value under the key "k", how absence is worded and the text expected. outcome()
 * builds the object, runs the reader found by readerNamed() and brings the result or the error
 * down to one string, with errors marked by a leading "!". The smaller tests cover what a table of
 * strings does not show: the pointers from present(), the wording of fail(), a thrower that
 * returns, and parseIsoDate() with orNull().
 */
#include "app/shared/utils/json_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <type_traits>

namespace zelk::shared {
namespace {

using Json = JsonFields::Json;
using Missing = JsonFields::Missing;

// A type of its own, so that catching it proves the reader threw the caller's error. The
// std::logic_error that fail() throws after a returning thrower is not caught by it.
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Brings an optional result to text for the comparison. The branch is chosen at compile time,
// since std::to_string() takes neither a QString nor a Json.
template <class T>
std::string shown(const std::optional<T>& value) {
  if (!value) {
    // A text that reads "none" would look the same, so no row should use it as a value.
    return "none";
  }
  if constexpr (std::is_same_v<T, QString>) {
    return value->toStdString();
  } else if constexpr (std::is_same_v<T, Json>) {
    return value->dump();
  } else {
    // Reals get six decimals, so 2.5 shows as 2.500000. A bool would show as 1 or 0, unlike in the
    // requiredBool reader, which writes true or false.
    return std::to_string(*value);
  }
}

using Reader = std::function<std::string(const JsonFields&)>;

// Each of these readers wraps one JsonFields method and reads the key "k", the one that outcome()
// sets.
const Reader requiredText = [](const JsonFields& f) { return f.requiredText("k").toStdString(); };
const Reader optionalText = [](const JsonFields& f) { return shown(f.optionalText("k")); };
const Reader requiredBool = [](const JsonFields& f) { return std::string(f.requiredBool("k") ? "true" : "false"); };
const Reader optionalBool = [](const JsonFields& f) { return shown(f.optionalBool("k")); };
// The integer 3 shows as 3.000000, which tells that it was read as a real.
const Reader requiredReal = [](const JsonFields& f) { return std::to_string(f.requiredReal("k")); };
const Reader optionalReal = [](const JsonFields& f) { return shown(f.optionalReal("k")); };
const Reader optionalInteger64 = [](const JsonFields& f) { return shown(f.optionalInteger64("k")); };
const Reader optionalInt = [](const JsonFields& f) { return shown(f.optionalInt("k")); };
const Reader requiredTruncatedInt = [](const JsonFields& f) { return std::to_string(f.requiredTruncatedInt("k")); };
const Reader requiredTruncatedInteger64 = [](const JsonFields& f) {
  return std::to_string(f.requiredTruncatedInteger64("k"));
};
// Shown in UTC with milliseconds, so that the expected text does not depend on the offset sent:
// 10:20:30+02:00 shows as 08:20:30.000Z.
const Reader requiredDate = [](const JsonFields& f) {
  return f.requiredDate("k").toUTC().toString(Qt::ISODateWithMs).toStdString();
};
const Reader optionalDate = [](const JsonFields& f) {
  // Turned to text here, because shown() has no branch for a QDateTime.
  const auto date = f.optionalDate("k");
  return date ? date->toUTC().toString(Qt::ISODateWithMs).toStdString() : std::string("none");
};
// dump() without an indent writes no blanks, so the parsed ["a", 1] is expected as ["a",1].
const Reader requiredList = [](const JsonFields& f) { return f.requiredList("k").dump(); };
const Reader optionalList = [](const JsonFields& f) {
  // The pointer leads into the object held by outcome(), which is still alive while the text is
  // made.
  const Json* list = f.optionalList("k");
  return list == nullptr ? std::string("none") : list->dump();
};
const Reader optionalAny = [](const JsonFields& f) { return shown(f.optionalAny("k")); };
const Reader required = [](const JsonFields& f) { return f.required("k").dump(); };

// An empty optional leaves the key out, while an optional that holds a JSON null sets the key to
// null. The rows keep the two apart because the readers must treat them the same.
struct Case {
  // Must be one of the names in the map of readerNamed().
  const char* reader;
  std::optional<Json> value;  // none: the key is absent
  // Changes the message of the required readers except required(); the optional ones ignore it.
  Missing missing;
  std::string expected;  // the value shown, or the message after "!"
};

// The map is built on the first call, which comes from a running test, when the Reader constants
// above are already initialised. at() throws std::out_of_range for an unknown name, and outcome()
// does not catch that, so a misspelt name fails the test instead of passing as a result.
Reader readerNamed(const std::string& name) {
  static const std::map<std::string, Reader> readers{{"requiredText", requiredText},
                                                     {"optionalText", optionalText},
                                                     {"requiredBool", requiredBool},
                                                     {"optionalBool", optionalBool},
                                                     {"requiredReal", requiredReal},
                                                     {"optionalReal", optionalReal},
                                                     {"optionalInteger64", optionalInteger64},
                                                     {"optionalInt", optionalInt},
                                                     {"requiredTruncatedInt", requiredTruncatedInt},
                                                     {"requiredTruncatedInteger64", requiredTruncatedInteger64},
                                                     {"requiredDate", requiredDate},
                                                     {"optionalDate", optionalDate},
                                                     {"requiredList", requiredList},
                                                     {"optionalList", optionalList},
                                                     {"optionalAny", optionalAny},
                                                     {"required", required}};
  return readers.at(name);
}

std::string outcome(const Case& c) {
  // Starts as an empty object, so that an absent value leaves nothing to find. It needs a name of
  // its own, since throwing() is deleted for temporaries and the reader keeps a reference.
  Json object = Json::object();
  if (c.value) {
    object["k"] = *c.value;
  }
  const auto fields = JsonFields::throwing<RecordError>(object, "Thing", c.missing);
  try {
    return readerNamed(c.reader)(fields);
  } catch (const RecordError& error) {
    // For an absent text this gives: !Thing field "k" is missing.
    return std::string("!") + error.what();
  }
}

// With this an absent text is expected to be called "not a text", and with missingSaid below it is
// "missing".
const auto kindOnly = Missing::asWrongKind;
const auto missingSaid = Missing::asMissing;
// Fills the optional of a row with a JSON null, so outcome() does set the key.
const Json null = Json(nullptr);
// Leaves the optional of a row empty, so outcome() does not set the key.
const auto absent = std::nullopt;

TEST(JsonFieldsTest, ReadsEachKindAndWordsEachFault) {
  const std::vector<Case> cases{
      // Texts; absent and null are the same.
      {"requiredText", Json("a"), kindOnly, "a"},
      {"requiredText", absent, kindOnly, "!Thing field \"k\" is not a text"},
      {"requiredText", null, kindOnly, "!Thing field \"k\" is not a text"},
      {"requiredText", null, missingSaid, "!Thing field \"k\" is missing"},
      {"requiredText", Json(1), missingSaid, "!Thing field \"k\" is not a text"},
      {"optionalText", absent, missingSaid, "none"},
      {"optionalText", null, kindOnly, "none"},
      {"optionalText", Json(""), kindOnly, ""},
      {"optionalText", Json::array(), kindOnly, "!Thing field \"k\" is not a text"},
      // Booleans.
      {"requiredBool", Json(false), kindOnly, "false"},
      {"requiredBool", absent, kindOnly, "!Thing field \"k\" is not a boolean"},
      {"requiredBool", absent, missingSaid, "!Thing field \"k\" is missing"},
      {"requiredBool", Json(1), missingSaid, "!Thing field \"k\" is not a boolean"},
      {"optionalBool", null, missingSaid, "none"},
      {"optionalBool", Json("true"), missingSaid, "!Thing field \"k\" is not a boolean"},
      // Reals take any number.
      {"requiredReal", Json(3), missingSaid, "3.000000"},
      {"requiredReal", absent, missingSaid, "!Thing field \"k\" is missing"},
      {"requiredReal", Json("1"), missingSaid, "!Thing field \"k\" is not a number"},
      {"optionalReal", Json(2.5), kindOnly, "2.500000"},
      {"optionalReal", Json(true), kindOnly, "!Thing field \"k\" is not a number"},
      // 64-bit: integers as sent, reals truncated toward zero up to 9e18.
      {"optionalInteger64", Json(9007199254740993LL), kindOnly, "9007199254740993"},
      {"optionalInteger64", Json(18446744073709551615ULL), kindOnly,
       "!Thing field \"k\" is not a whole number in range"},
      {"optionalInt", Json(18446744073709551615ULL), kindOnly, "!Thing field \"k\" is not a whole number in range"},
      {"optionalInteger64", Json(-1.9), kindOnly, "-1"},
      {"optionalInteger64", Json(9.0e18), kindOnly, "9000000000000000000"},
      {"optionalInteger64", Json(9.1e18), kindOnly, "!Thing field \"k\" is not a whole number in range"},
      {"optionalInteger64", Json(std::nan("")), kindOnly, "!Thing field \"k\" is not a whole number in range"},
      {"optionalInteger64", Json("1"), kindOnly, "!Thing field \"k\" is not a number"},
      {"optionalInteger64", null, kindOnly, "none"},
      // int: integers range-checked, reals truncated then range-checked.
      {"optionalInt", Json(2147483647), kindOnly, "2147483647"},
      {"optionalInt", Json(2147483648LL), kindOnly, "!Thing field \"k\" is not a whole number in range"},
      {"optionalInt", Json(-2147483648.9), kindOnly, "-2147483648"},
      {"optionalInt", Json(-2147483649.0), kindOnly, "!Thing field \"k\" is not a whole number in range"},
      {"optionalInt", Json(std::numeric_limits<double>::infinity()), kindOnly,
       "!Thing field \"k\" is not a whole number in range"},
      {"optionalInt", Json(1.99), kindOnly, "1"},
      {"optionalInt", Json("7"), kindOnly, "!Thing field \"k\" is not a number"},
      // int through a real: every number truncated, outside int "out of range".
      {"requiredTruncatedInt", Json(41.9), missingSaid, "41"},
      {"requiredTruncatedInt", Json(-0.5), missingSaid, "0"},
      {"requiredTruncatedInt", Json(2147483647.9), missingSaid, "2147483647"},
      {"requiredTruncatedInt", Json(2147483648LL), missingSaid, "!Thing field \"k\" is out of range"},
      {"requiredTruncatedInt", Json(std::numeric_limits<std::uint64_t>::max()), missingSaid,
       "!Thing field \"k\" is out of range"},
      {"requiredTruncatedInt", absent, missingSaid, "!Thing field \"k\" is missing"},
      {"requiredTruncatedInt", Json("5"), missingSaid, "!Thing field \"k\" is not a number"},
      // 64-bit through any number: integers as sent, reals truncated; beyond ±9e18 "out of range".
      {"requiredTruncatedInteger64", Json(9007199254740993LL), missingSaid, "9007199254740993"},
      {"requiredTruncatedInteger64", Json(-7.9), missingSaid, "-7"},
      {"requiredTruncatedInteger64", Json(18446744073709551615ULL), missingSaid, "!Thing field \"k\" is out of range"},
      {"requiredTruncatedInteger64", Json(9.1e18), missingSaid, "!Thing field \"k\" is out of range"},
      {"requiredTruncatedInteger64", null, missingSaid, "!Thing field \"k\" is missing"},
      {"requiredTruncatedInteger64", Json("3"), missingSaid, "!Thing field \"k\" is not a number"},
      // Dates: ISO-8601 texts with or without milliseconds.
      {"requiredDate", Json("2026-03-01T10:20:30.456Z"), missingSaid, "2026-03-01T10:20:30.456Z"},
      {"requiredDate", Json("2026-03-01T10:20:30+02:00"), missingSaid, "2026-03-01T08:20:30.000Z"},
      {"requiredDate", absent, missingSaid, "!Thing field \"k\" is missing"},
      {"requiredDate", absent, kindOnly, "!Thing field \"k\" is not a date"},
      {"requiredDate", Json(1700000000), missingSaid, "!Thing field \"k\" is not a date"},
      {"requiredDate", Json("yesterday"), missingSaid, "!Thing field \"k\" is not an ISO-8601 date"},
      {"optionalDate", null, missingSaid, "none"},
      {"optionalDate", Json("2026-03-01T10:20:30Z"), missingSaid, "2026-03-01T10:20:30.000Z"},
      {"optionalDate", Json(""), missingSaid, "!Thing field \"k\" is not an ISO-8601 date"},
      // Lists are checked for kind only.
      {"requiredList", Json::parse(R"(["a", 1])"), missingSaid, R"(["a",1])"},
      {"requiredList", absent, missingSaid, "!Thing field \"k\" is missing"},
      {"requiredList", absent, kindOnly, "!Thing field \"k\" is not a list"},
      {"requiredList", Json::object(), missingSaid, "!Thing field \"k\" is not a list"},
      {"optionalList", null, missingSaid, "none"},
      {"optionalList", Json("a"), missingSaid, "!Thing field \"k\" is not a list"},
      // Any value but null; the plain required read always says "missing".
      {"optionalAny", Json::parse(R"({"a": 1})"), kindOnly, R"({"a":1})"},
      {"optionalAny", null, kindOnly, "none"},
      {"required", Json(0), kindOnly, "0"},
      {"required", null, kindOnly, "!Thing field \"k\" is missing"},
  };
  // EXPECT_EQ does not end the test, so one run reports every row that differs.
  for (const auto& c : cases) {
    // Rows have no names, so the reader and the value are printed to find them. dump() writes NaN
    // and infinity as null, so those rows look like null ones here.
    EXPECT_EQ(outcome(c), c.expected) << c.reader << " of " << (c.value ? c.value->dump() : "(absent)");
  }
}

// Zero, an empty text and false are values, and a check of their truth instead of their presence
// would lose them. Null and an unknown key both give a null pointer.
TEST(JsonFieldsTest, PresentTellsAbsentAndNullFromValues) {
  const Json object = Json::parse(R"({"zero": 0, "empty": "", "none": null, "no": false})");
  const auto fields = JsonFields::throwing<RecordError>(object, "Thing", Missing::asMissing);
  EXPECT_NE(fields.present("zero"), nullptr);
  EXPECT_NE(fields.present("empty"), nullptr);
  EXPECT_NE(fields.present("no"), nullptr);
  EXPECT_EQ(fields.present("none"), nullptr);
  EXPECT_EQ(fields.present("other"), nullptr);
}

TEST(JsonFieldsTest, FailUsesTheCallersWordingAndAnEmptyRecordLeavesOnlyTheKey) {
  const Json object = Json::object();
  const auto named = JsonFields::throwing<RecordError>(object, "Package", Missing::asMissing);
  // The catch block is needed to compare the words; EXPECT_THROW would check the type alone.
  try {
    named.fail("features", "holds a value that is not a text");
    ADD_FAILURE() << "no throw";
  } catch (const RecordError& error) {
    EXPECT_STREQ(error.what(), "Package field \"features\" holds a value that is not a text");
  }
  // With an empty record neither a name nor the word field appears, and the message starts with
  // the quoted key.
  const auto bare = JsonFields::throwing<RecordError>(object, "", Missing::asMissing);
  try {
    (void)bare.requiredText("id");
    // The comparison sits in the catch block, so without this line a read that returned would pass
    // unnoticed.
    ADD_FAILURE() << "no throw";
  } catch (const RecordError& error) {
    EXPECT_STREQ(error.what(), "\"id\" is missing");
  }
}

TEST(JsonFieldsTest, AThrowerThatReturnsStillStopsTheRead) {
  const Json object = Json::parse(R"({"n": "x"})");
  // Uses the constructor, since throwing() supplies a lambda that does throw. A lambda without
  // captures converts to the function pointer that Thrower is.
  const JsonFields fields(object, "Thing", Missing::asMissing, [](const std::string&) {});
  // The text "x" is no number, so optionalInt() reaches its last fail(). The thrower comes back
  // and fail() throws std::logic_error itself; returning from a noreturn function would be
  // undefined.
  EXPECT_THROW((void)fields.optionalInt("n"), std::logic_error);
}

TEST(JsonFieldsTest, ParsesIsoDatesLenientlyAndWritesOptionalsAsNull) {
  struct DateCase {
    const char* text;
    const char* utc;  // "" when the text is no date
  };
  // Blanks and the line break around the third text are trimmed. 10:20:30-01:30 is behind UTC, so
  // an hour and a half is added to give 11:50:30. Month 13 and the dotted form fit neither ISO
  // format and leave the date invalid.
  const std::vector<DateCase> cases{
      {"2026-03-01T10:20:30.456Z", "2026-03-01T10:20:30.456Z"},
      {"2026-03-01T10:20:30Z", "2026-03-01T10:20:30.000Z"},
      {"  2026-03-01T10:20:30Z\n", "2026-03-01T10:20:30.000Z"},
      {"2026-03-01T10:20:30-01:30", "2026-03-01T11:50:30.000Z"},
      {"2026-13-01T10:20:30Z", ""},
      {"", ""},
      {"01.03.2026", ""},
  };
  for (const auto& c : cases) {
    const QDateTime parsed = parseIsoDate(QString::fromUtf8(c.text));
    // An invalid date is turned into an empty string, so that good and bad texts go through one
    // comparison.
    EXPECT_EQ(parsed.isValid() ? parsed.toUTC().toString(Qt::ISODateWithMs).toStdString() : std::string(), c.utc)
        << c.text;
  }

  EXPECT_EQ(orNull(std::optional<QString>()), Json(nullptr));
  // The letter outside ASCII shows that the text is passed on as UTF-8.
  EXPECT_EQ(orNull(std::optional<QString>(QStringLiteral("Zürich"))), Json("Zürich"));
  // Zero is a value and must not turn into null.
  EXPECT_EQ(orNull(std::optional<int>(0)), Json(0));
  // The converted value is stored, not the original: 2.5 * 2 = 5.0.
  EXPECT_EQ(orNull(std::optional<double>(2.5), [](double v) { return v * 2; }), Json(5.0));
  // The converter is not called for an empty optional, which has nothing to dereference.
  EXPECT_EQ(orNull(std::optional<double>(), [](double v) { return v * 2; }), Json(nullptr));
}

}  // namespace
}  // namespace zelk::shared
