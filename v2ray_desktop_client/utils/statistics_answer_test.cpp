/*
 * Runs tables of sample answers through the two statistics readers. Each row holds a name, an
 * answer and the expected result, and one parameterized test per reader compares the two. A new
 * case therefore needs only a new row. The rows cover regular answers as well as plain error text,
 * wrong types and missing fields.
 */
#include "v2ray_desktop_client/utils/statistics_answer.h"

#include <gtest/gtest.h>

namespace zelk::v2ray {
namespace {

struct UptimeCase {
  const char* name;
  const char* answer;
  std::optional<std::int64_t> uptime;
};

class UptimeTable : public ::testing::TestWithParam<UptimeCase> {};

// Compares optionals, so an uptime of 0 differs from none; the rows "zero_still_answers" and
// "missing" depend on that.
TEST_P(UptimeTable, Reads) { EXPECT_EQ(parseUptime(GetParam().answer), GetParam().uptime); }

// The lambda makes the row's name part of the test's name, as in
// "Answers/UptimeTable.Reads/whole". Names must be unique within the table and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, UptimeTable,
    ::testing::Values(UptimeCase{"whole", R"({"NumGoroutine": 40, "Uptime": 12})", 12},
                      UptimeCase{"zero_still_answers", R"({"Uptime": 0})", 0},
                      UptimeCase{"fraction_truncated", R"({"Uptime": 7.9})", 7},
                      UptimeCase{"missing", R"({"NumGC": 3})", std::nullopt},
                      UptimeCase{"null", R"({"Uptime": null})", std::nullopt},
                      UptimeCase{"text", R"({"Uptime": "12"})", std::nullopt},
                      UptimeCase{"list", R"([{"Uptime": 12}])", std::nullopt},
                      UptimeCase{"error_text", "failed to dial 127.0.0.1:10085: connection refused", std::nullopt},
                      UptimeCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct CounterCase {
  const char* name;
  const char* answer;
  TrafficCounters counters;
};

class CounterTable : public ::testing::TestWithParam<CounterCase> {};

TEST_P(CounterTable, Reads) { EXPECT_EQ(parseTrafficCounters(GetParam().answer), GetParam().counters); }

// In "proxy_counters" the inbound 5 and the direct 77 are ignored, because their names don't
// contain the proxy outbound's. The short names lack the "traffic" part and match only as an
// ending. In "later_match_wins" the 4 replaces the 1 instead of making 5. In "value_as_text" the
// uplink of 300 has already been read when the text "900" resets both counters to zero.
INSTANTIATE_TEST_SUITE_P(
    Answers, CounterTable,
    ::testing::Values(
        CounterCase{"proxy_counters",
                    R"({"stat": [{"name": "inbound>>>in_proxy>>>traffic>>>uplink", "value": 5},
                                 {"name": "outbound>>>proxy>>>traffic>>>uplink", "value": 300},
                                 {"name": "outbound>>>proxy>>>traffic>>>downlink", "value": 900},
                                 {"name": "outbound>>>direct>>>traffic>>>downlink", "value": 77}]})",
                    {300, 900}},
        CounterCase{"short_names_at_the_end",
                    R"({"stat": [{"name": "x>>>outbound>>>proxy>>>uplink", "value": 1},
                                 {"name": "x>>>outbound>>>proxy>>>downlink", "value": 2}]})",
                    {1, 2}},
        CounterCase{"later_match_wins",
                    R"({"stat": [{"name": "outbound>>>proxy>>>traffic>>>uplink", "value": 1},
                                 {"name": "user>>>outbound>>>proxy>>>traffic>>>uplink", "value": 4}]})",
                    {4, 0}},
        CounterCase{"missing_value_is_zero", R"({"stat": [{"name": "outbound>>>proxy>>>traffic>>>uplink"}]})", {0, 0}},
        CounterCase{"non_objects_skipped",
                    R"({"stat": [3, "x", {"name": "outbound>>>proxy>>>traffic>>>downlink", "value": 8.7}]})",
                    {0, 8}},
        CounterCase{"value_as_text",
                    R"({"stat": [{"name": "outbound>>>proxy>>>traffic>>>uplink", "value": 300},
                                 {"name": "outbound>>>proxy>>>traffic>>>downlink", "value": "900"}]})",
                    {0, 0}},
        CounterCase{"stat_not_a_list", R"({"stat": {"name": "outbound>>>proxy>>>traffic>>>uplink"}})", {0, 0}},
        CounterCase{"stat_null", R"({"stat": null})", {0, 0}}, CounterCase{"empty_object", "{}", {0, 0}},
        CounterCase{"error_text", "rpc error: code = Unavailable desc = connection refused", {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelk::v2ray
