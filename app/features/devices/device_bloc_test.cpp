/*
 * Runs DeviceBloc with the API repository against a local test backend and compares the states it
 * emits. Several devices sign in with one code, the bloc loads their sessions, and injected
 * answers replace the backend's own where a test needs a special list or a failure. Two signals
 * show that work is done: the number of states emitted and, where a failed disconnect emits
 * nothing, the captured log.
 */
#include "app/features/devices/device_bloc.h"

#include "app/core/services/logger.h"
#include "testing/support/backend_fixture.h"
#include "app/features/devices/session_name_generator.h"

#include <gtest/gtest.h>

namespace zelk::devices {
namespace {

using Json = nlohmann::ordered_json;

class DeviceBlocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString error = _fixture.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    app::Logger::setSink([this](const QString& line) { _log.append(line); });
  }
  // The sink captures this test object, so it must be taken out before the object goes.
  void TearDown() override { app::Logger::setSink({}); }

  // Signs in on other devices first, so this installation's session comes last.
  void signInDevices(int others) {
    for (int i = 0; i < others; ++i) {
      _fixture.signIn(QStringLiteral("ZELK-DEMO-PREM-0001"), QStringLiteral("other-device-%1").arg(i));
    }
    _fixture.signIn(QStringLiteral("ZELK-DEMO-PREM-0001"), QStringLiteral("this-device"));
  }

  // A load emits twice, first with loading on and then with the result, and a failed one does too.
  // Waiting for the second state therefore covers both endings. The subscription ends with the
  // function, as its callback counts in a local variable.
  [[nodiscard]] bool load(DeviceBloc& bloc) {
    int seen = 0;
    auto subscription = bloc.listen([&](const DevicesState&) { ++seen; });
    bloc.add(LoadDevices{});
    return testing::waitAdvancing(_fixture.clock, [&] { return seen >= 2; });
  }

  [[nodiscard]] bool logged(const QString& text) const {
    return std::any_of(_log.begin(), _log.end(), [&](const QString& line) { return line.contains(text); });
  }

  testing::BackendFixture _fixture;
  QStringList _log;
};

TEST_F(DeviceBlocTest, LoadFillsOneSlotPerSessionNotRevoked) {
  signInDevices(2);
  DeviceBloc bloc(std::make_shared<ApiDeviceRepository>(_fixture.client));
  // The starting maximum of 3 is a default of the state; the list itself is still empty until the
  // first load.
  EXPECT_EQ(bloc.state().maxSlots(), 3);
  EXPECT_TRUE(bloc.state().deviceSlots().isEmpty());
  ASSERT_TRUE(load(bloc));
  ASSERT_EQ(bloc.state().deviceSlots().size(), 3);
  int current = 0;
  for (const auto& slot : bloc.state().deviceSlots()) {
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->name, SessionNameGenerator::fromSessionId(slot->id));
    if (slot->isCurrent) {
      ++current;
      EXPECT_EQ(slot->subtitle, QStringLiteral("Это устройство"));
    } else {
      EXPECT_EQ(slot->subtitle, QStringLiteral("IP: 127.0.0.1"));
    }
  }
  EXPECT_EQ(current, 1);

  // Four sessions, one of them revoked.
  _fixture.backend.injectFault({{"path", "/api/v1/account/sessions"},
                                {"method", "GET"},
                                {"status", 200},
                                {"json", {{"success", true}, {"data", Json::parse(R"([
                   {"id": "a", "is_current": true, "ip_address": "10.0.0.1", "is_revoked": false},
                   {"id": "b", "is_revoked": true, "ip_address": "10.0.0.2"},
                   {"id": "c", "is_current": null, "created_at": "2025-03-05T12:00:00Z", "is_revoked": null},
                   {"id": "d", "is_revoked": "true"}])")}}}});
  ASSERT_TRUE(load(bloc));
  const auto& state = bloc.state();
  EXPECT_FALSE(state.isLoading());
  EXPECT_EQ(state.maxSlots(), 3);
  // Only a boolean true counts as revoked, so "b" drops out while "c" with null and "d" with the
  // text "true" stay, which makes three.
  EXPECT_EQ(state.connectedCount(), 3);
  ASSERT_EQ(state.deviceSlots().size(), 3);
  EXPECT_EQ(state.deviceSlots()[0]->id, "a");
  // Being the current device wins over the address: "a" has an IP, yet it is not shown.
  EXPECT_EQ(state.deviceSlots()[0]->subtitle, QStringLiteral("Это устройство"));
  EXPECT_EQ(state.deviceSlots()[1]->id, "c");
  // Without an address the creation time is used, and "d", which has neither, falls back to the
  // plain active text.
  EXPECT_TRUE(state.deviceSlots()[1]->subtitle.startsWith(QStringLiteral("Подключено: ")));
  EXPECT_EQ(state.deviceSlots()[2]->id, "d");
  EXPECT_EQ(state.deviceSlots()[2]->subtitle, QStringLiteral("Активно"));

  _fixture.backend.injectFault({{"path", "/api/v1/account/sessions"},
                                {"method", "GET"},
                                {"status", 200},
                                {"json", {{"success", true}, {"data", Json::array()}}}});
  ASSERT_TRUE(load(bloc));
  EXPECT_TRUE(bloc.state().deviceSlots().isEmpty());
  // The maximum follows the number of sessions loaded, so an empty list gives 0 and not the
  // starting 3.
  EXPECT_EQ(bloc.state().maxSlots(), 0);
}

TEST_F(DeviceBlocTest, FailedLoadKeepsTheSlotsAndEndsLoading) {
  signInDevices(1);
  DeviceBloc bloc(std::make_shared<ApiDeviceRepository>(_fixture.client));
  ASSERT_TRUE(load(bloc));
  ASSERT_EQ(bloc.state().deviceSlots().size(), 2);

  _fixture.backend.injectFault({{"path", "/api/v1/account/sessions"},
                                {"method", "GET"},
                                {"status", 404},
                                {"json", {{"success", false}, {"error", "gone"}}}});
  // A 404 is an ordinary failure when loading, whereas a disconnect takes it as success. The load
  // still counts as finished, because the second state is emitted with loading off.
  ASSERT_TRUE(load(bloc));
  EXPECT_FALSE(bloc.state().isLoading());
  EXPECT_EQ(bloc.state().deviceSlots().size(), 2);
  // This 2 comes from the first load, with one other device and this one; the failed load did not
  // touch it.
  EXPECT_EQ(bloc.state().maxSlots(), 2);
  EXPECT_TRUE(logged("Failed to load sessions: "));
}

TEST_F(DeviceBlocTest, RevokeEmptiesTheSlotUnlessTheBackendFailed) {
  struct Case {
    const char* name;
    int status;
    bool emptied;
  };
  // Status 0: the stand-in's own answer.
  const Case cases[] = {{"stand-in", 0, true}, {"200", 200, true}, {"204", 204, true},
                        {"404", 404, true},    {"409", 409, true}, {"500", 500, false}};
  signInDevices(2);
  for (const auto& c : cases) {
    DeviceBloc bloc(std::make_shared<ApiDeviceRepository>(_fixture.client));
    ASSERT_TRUE(load(bloc)) << c.name;
    const auto before = bloc.state().deviceSlots();
    ASSERT_EQ(before.size(), 3) << c.name;
    int target = -1;
    for (int i = 0; i < before.size(); ++i) {
      // Picks the last slot that is not this installation's. Its index is kept as well as its id,
      // to show later that the slot was emptied in place.
      if (!before[i]->isCurrent) {
        target = i;
      }
    }
    ASSERT_GE(target, 0);
    const QString id = before[target]->id;
    if (c.status != 0) {
      Json fault = {{"path", "/api/v1/account/sessions/" + id.toStdString()},
                    {"method", "DELETE"},
                    {"status", c.status},
                    {"times", -1}};
      // A 204 answer has no body, so none is set. For the others "success" is true with 200 alone,
      // which leaves 404 and 409 to be accepted by their status.
      if (c.status != 204) {
        fault["json"] = {{"success", c.status == 200}, {"error", "refused"}};
      }
      _fixture.backend.injectFault(fault);
    }
    // Cleared so that a line from an earlier step cannot end the wait for the failure message.
    _log.clear();
    int seen = 0;
    auto subscription = bloc.listen([&](const DevicesState&) { ++seen; });
    bloc.add(DisconnectDevice{id});
    if (c.emptied) {
      // Exactly one state is expected: a disconnect does not announce itself with a loading state
      // as a load does.
      ASSERT_TRUE(testing::waitAdvancing(_fixture.clock, [&] { return seen == 1; })) << c.name;
      const auto after = bloc.state().deviceSlots();
      ASSERT_EQ(after.size(), 3);
      // The list still has three entries and the maximum is unchanged; just this slot has no
      // value, so the connected count falls to 2.
      EXPECT_FALSE(after[target].has_value()) << c.name;
      EXPECT_EQ(bloc.state().connectedCount(), 2);
      EXPECT_EQ(bloc.state().maxSlots(), 3);
      if (c.status == 0) {
        // The backend now lists it as revoked, so a reload leaves it out.
        ASSERT_TRUE(load(bloc));
        EXPECT_EQ(bloc.state().deviceSlots().size(), 2);
        EXPECT_EQ(bloc.state().maxSlots(), 2);
      }
    } else {
      // With a 500 no state is emitted, so the log line is the only sign that the request has
      // ended. Checking the count of states before it would prove nothing.
      ASSERT_TRUE(testing::waitAdvancing(_fixture.clock, [&] { return logged("Failed to revoke session " + id); }))
          << c.name;
      EXPECT_EQ(seen, 0);
      EXPECT_EQ(bloc.state().connectedCount(), 3);
    }
    // The next case needs three sessions again and no leftover injected answer, so the backend is
    // reset and the devices sign in anew.
    _fixture.backend.reset();
    signInDevices(2);
  }
}

}  // namespace
}  // namespace zelk::devices
