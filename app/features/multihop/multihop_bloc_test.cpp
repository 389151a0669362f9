/*
 * Runs the bloc from stored preferences to the emitted state, with a backend process standing in
 * for the real service. The test first obtains a token and stores it, then fills the preferences,
 * and only then sends the load event. One of the three ids is deliberately unknown to the backend,
 * to show that a hop can stay unresolved without spoiling the others.
 */
#include "app/features/multihop/multihop_bloc.h"
#include "app/features/multihop/multihop_local_datasource.h"
#include "app/features/multihop/multihop_repository_impl.h"

#include "app/core/services/logger.h"
#include "foundation/storage/memory_preferences_store.h"
#include "foundation/storage/memory_secure_store.h"
#include "testing/fake_backend/fake_backend_launcher.h"
#include "testing/support/backend_fixture.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

namespace zelk::multihop {
namespace {

using Ds = MultihopLocalDatasourceImpl;
using zelk::testing::FakeBackend;

// The bloc over the real server service, against the stand-in backend.
TEST(MultihopBlocTest, ResolvesTheStoredSelectionToServers) {
  FakeBackend backend;
  QString error;
  ASSERT_TRUE(backend.start(false, &error)) << error.toStdString();
  auto secureStore = std::make_shared<storage::MemorySecureStore>();
  auto client = zelk::testing::clientOver(backend, secureStore);
  const auto token = zelk::testing::runTask(
      client->getAuthToken(QStringLiteral("ZELK-DEMO-PREM-0001"), QStringLiteral("dev-1"), QStringLiteral("PC")));
  // The client was built over this same secure store, so the token has to be in it before the
  // server list is requested.
  zelk::testing::runTask(secureStore->write(QStringLiteral("access_token"),
                                            QString::fromStdString(token["data"]["access_token"].get<std::string>())));
  auto serverService = std::make_shared<servers::ServerService>(client);

  auto prefs = std::make_shared<storage::MemoryPreferencesStore>();
  prefs->setBool(Ds::kEnabledKey, true);
  prefs->setString(Ds::kEntryKey, QStringLiteral("worker-fra-001"));
  prefs->setString(Ds::kMiddleKey, QStringLiteral("worker-nyc-001"));
  prefs->setString(Ds::kExitKey, QStringLiteral("nowhere-9"));

  // Passing the service explicitly keeps the constructor from asking the global locator, which
  // this test does not set up.
  MultihopBloc bloc(std::make_shared<MultihopRepositoryImpl>(std::make_shared<Ds>(prefs)), serverService);
  EXPECT_EQ(bloc.state(), MultihopState{});
  std::vector<MultihopState> states;
  // Subscribed before the event is added, so the first emitted state cannot be missed.
  auto sub = bloc.listen([&](const MultihopState& s) { states.push_back(s); });
  bloc.add(LoadMultihop{});
  ASSERT_TRUE(zelk::testing::waitUntil([&] { return !states.empty(); }, std::chrono::seconds(10)));
  const auto& state = states.back();
  // Valid by its ids alone, though the exit is not in the list.
  EXPECT_TRUE(state.enabled);
  ASSERT_TRUE(state.entry.has_value());
  EXPECT_EQ(state.entry->id, QStringLiteral("worker-fra-001"));
  ASSERT_TRUE(state.middle.has_value());
  EXPECT_EQ(state.middle->id, QStringLiteral("worker-nyc-001"));
  EXPECT_FALSE(state.exit.has_value());

  bloc.add(UpdateSelection{});
  // The condition is never true, so this just waits 50 ms and gives the second event time to be
  // handled; the count must still be one.
  zelk::testing::waitUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(states.size(), 1u);
  bloc.close();
}

}  // namespace
}  // namespace zelk::multihop
