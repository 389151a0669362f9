/*
 * Checks the country table row by row and the name lookup by example. The first test fixes the
 * number, order and codes of the rows and requires names in both languages. The second goes
 * through the lookup's rules for letter case, language choice and unknown codes.
 */
#include "app/features/servers/country_names.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

namespace zelk::servers {
namespace {

TEST(CountryNamesTest, TableHoldsEveryCodeOnceInItsOrder) {
  // The order is not alphabetical by code: AX stands before AL. A new row must go to the same
  // place in this list and in the table, and the counts of 249 must change with it.
  const QStringList expected =
      QStringLiteral(
          "AF AX AL DZ AS AD AO AI AQ AG AR AM AW AU AT AZ BS BH BD BB BY BE BZ BJ BM BT BO BQ BA BW BV BR IO BN "
          "BG BF BI CV KH CM CA KY CF TD CL CN CX CC CO KM CG CD CK CR CI HR CU CW CY CZ DK DJ DM DO EC EG SV GQ "
          "ER EE SZ ET FK FO FJ FI FR GF PF TF GA GM GE DE GH GI GR GL GD GP GU GT GG GN GW GY HT HM VA HN HK HU "
          "IS IN ID IR IQ IE IM IL IT JM JP JE JO KZ KE KI KP KR KW KG LA LV LB LS LR LY LI LT LU MO MG MW MY MV "
          "ML MT MH MQ MR MU YT MX FM MD MC MN ME MS MA MZ MM NA NR NP NL NC NZ NI NE NG NU NF MK MP NO OM PK PW "
          "PS PA PG PY PE PH PN PL PT PR QA RE RO RU RW BL SH KN LC MF PM VC WS SM ST SA SN RS SC SL SG SX SK SI "
          "SB SO ZA GS SS ES LK SD SR SJ SE CH SY TW TJ TZ TH TL TG TK TO TT TN TR TM TC TV UG UA AE GB US UM UY "
          "UZ VU VE VN VG VI WF EH YE ZM ZW")
          .split(' ');
  ASSERT_EQ(expected.size(), 249);
  const auto& table = countryNameTable();
  // Stops the test if the sizes differ, because the loop indexes the table by position up to 248.
  ASSERT_EQ(table.size(), 249u);
  QSet<QString> english;
  for (qsizetype i = 0; i < expected.size(); ++i) {
    const auto& row = table[static_cast<size_t>(i)];
    // A string_view need not end in a zero byte, so the length is passed along. Comparing by
    // position also catches swapped or repeated codes.
    EXPECT_EQ(QString::fromUtf8(row.code.data(), static_cast<qsizetype>(row.code.size())), expected[i]);
    EXPECT_FALSE(row.english.empty());
    EXPECT_FALSE(row.russian.empty());
    english.insert(QString::fromUtf8(row.english.data(), static_cast<qsizetype>(row.english.size())));
  }
  // A set drops repeats, so two rows with the same English name would leave 248 entries.
  EXPECT_EQ(english.size(), 249) << "two codes share an English name";
}

TEST(CountryNamesTest, NamesInBothLanguages) {
  struct Case {
    const char* code;
    const char* language;
    QString expected;
  };
  // Lower-case "de" finds Germany because the lookup uses upper case, while "xx" comes back in
  // lower case: an unknown code is returned as it was given, not as it was looked up.
  const Case cases[] = {
      {"DE", "en", QStringLiteral("Germany")},
      {"de", "ru", QStringLiteral("Германия")},
      {"RU", "en", QStringLiteral("Russia")},
      {"RU", "ru", QStringLiteral("Россия")},
      {"US", "ru", QStringLiteral("США")},
      {"AE", "ru", QStringLiteral("ОАЭ")},
      {"KP", "en", QStringLiteral("North Korea")},
      {"KP", "ru", QStringLiteral("КНДР")},
      {"VA", "en", QStringLiteral("Vatican City")},
      {"AX", "en", QStringLiteral("Åland Islands")},
      {"CI", "ru", QStringLiteral("Кот-д'Ивуар")},
      {"BQ", "en", QStringLiteral("Bonaire, Sint Eustatius and Saba")},
      {"UM", "ru", QStringLiteral("Малые острова США")},
      // Only exactly "ru" picks Russian.
      {"DE", "ru-RU", QStringLiteral("Germany")},
      {"DE", "RU", QStringLiteral("Germany")},
      // Unknown codes come back as given.
      {"XX", "en", QStringLiteral("XX")},
      {"xx", "ru", QStringLiteral("xx")},
      {"", "en", QString()},
      {"", "ru", QString()},
  };
  for (const auto& c : cases) {
    // A mismatch does not end the loop, so one run reports all failing cases, each with its code
    // and language.
    EXPECT_EQ(getLocalizedCountryName(QString::fromUtf8(c.code), QString::fromUtf8(c.language)), c.expected)
        << c.code << " " << c.language;
  }
}

}  // namespace
}  // namespace zelk::servers
