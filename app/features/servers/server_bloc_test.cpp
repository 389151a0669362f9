/*
 * Checks the favourites service alone on an in-memory store, then the bloc together with a backend
 * fixture, a real server service and a real selection holder. The bloc tests create a bloc, add
 * events and wait until the count of published states has grown by the expected number. They then
 * compare the bloc's state with what the preferences or the selection holder contain. The
 * preferences and the selection belong to the test fixture, so a test can change them before a
 * bloc exists or behind its back.
 */
#include "app/features/servers/server_bloc.h"

#include "app/core/services/logger.h"
#include "testing/support/backend_fixture.h"
#include "foundation/storage/memory_preferences_store.h"

#include <gtest/gtest.h>

namespace zelk::servers {
namespace {

// The id is what the selection tests compare; fields not set here keep their defaults.
Server named(const char* id) {
  Server server;
  server.id = QString::fromLatin1(id);
  server.city = QStringLiteral("Town");
  return server;
}

// The steps build on each other: every expected list follows from the one stored by the lines
// above it.
TEST(FavoriteServersServiceTest, ReadModifyWrite) {
  auto preferences = std::make_shared<storage::MemoryPreferencesStore>();
  FavoriteServersService favorites(preferences);
  EXPECT_TRUE(testing::runTask(favorites.load()).isEmpty());
  EXPECT_EQ(testing::runTask(favorites.addFavorite("b")), QStringList{"b"});
  EXPECT_EQ(testing::runTask(favorites.addFavorite("a")), (QStringList{"b", "a"}));
  // Marking b again neither moves it nor adds a second entry.
  EXPECT_EQ(testing::runTask(favorites.addFavorite("b")), (QStringList{"b", "a"}));
  // saveFavorites stores the list as given, duplicates included, which sets up the next check.
  testing::runTask(favorites.saveFavorites({"x", "a", "x"}));
  // Only the first x goes, so [x, a, x] becomes [a, x].
  EXPECT_EQ(testing::runTask(favorites.removeFavorite("x")), (QStringList{"a", "x"}));
  EXPECT_EQ(testing::runTask(favorites.removeFavorite("zzz")), (QStringList{"a", "x"}));
  EXPECT_EQ(preferences->getStringList(FavoriteServersService::kKey), (QStringList{"a", "x"}));

  // Quick steps started together all land.
  std::vector<QCoro::Task<QStringList>> steps;
  // The stored list is [a, x] here. The tasks are kept in the vector and not awaited one by one,
  // so the service itself has to put them in order.
  for (const char* id : {"p", "q", "r"}) {
    steps.push_back(favorites.addFavorite(id));
  }
  steps.push_back(favorites.removeFavorite("a"));
  // Adding p, q and r to [a, x] gives [a, x, p, q, r], and removing a leaves [x, p, q, r]. A step
  // that started from an outdated list would lose one of these changes.
  ASSERT_TRUE(testing::waitUntil([&] {
    return preferences->getStringList(FavoriteServersService::kKey) == QStringList({"x", "p", "q", "r"});
  }));
}

class ServerBlocTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so no test goes on without a backend.
  void SetUp() override {
    const QString error = _fixture.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    _fixture.signIn(QStringLiteral("ZELK-DEMO-PREM-0001"));
    _service =
        std::make_shared<ServerService>(_fixture.client, std::make_shared<DefaultRandomSource>(), _fixture.clock);
    // The sink writes into a member of this fixture, so TearDown has to take it out before the
    // fixture is destroyed.
    app::Logger::setSink([this](const QString& line) { _log.append(line); });
  }
  void TearDown() override { app::Logger::setSink({}); }

  // Adds a counting listener to the new bloc. All blocs of one test share the counter, so waits
  // compare it with a value taken just before the event.
  std::unique_ptr<ServerBloc> makeBloc() {
    auto bloc = std::make_unique<ServerBloc>(_service, _selection, _preferences);
    _subscription = bloc->listen([this](const ServerState&) { ++_published; });
    return bloc;
  }
  // A load publishes twice, first the loading state and then the list, hence the wait for two more
  // states. The result is false when the wait runs out.
  [[nodiscard]] bool load(ServerBloc& bloc) {
    const int before = _published;
    bloc.add(LoadServers{});
    return testing::waitUntil([&] { return _published >= before + 2; });
  }
  // Returns a copy, which stays valid when the bloc publishes another list.
  [[nodiscard]] static std::optional<Server> find(const ServerBloc& bloc, const char* id) {
    for (const auto& server : *bloc.state().servers()) {
      if (server.id == QLatin1String(id)) {
        return server;
      }
    }
    return std::nullopt;
  }
  // The "<absent>" entry tells a key that was never written from a stored empty list.
  [[nodiscard]] QStringList storedFavorites() const {
    return _preferences->getStringList(FavoriteServersService::kKey).value_or(QStringList{"<absent>"});
  }
  // Waits for one more state, so it suits only ids in the current list; an unlisted id publishes
  // nothing and would fail here.
  void toggle(ServerBloc& bloc, const char* id) {
    const int before = _published;
    bloc.add(ToggleFavorite{QString::fromLatin1(id)});
    ASSERT_TRUE(testing::waitUntil([&] { return _published > before; }));
  }

  testing::BackendFixture _fixture;
  std::shared_ptr<ServerService> _service;
  std::shared_ptr<ServerSelectionBloc> _selection = std::make_shared<ServerSelectionBloc>();
  std::shared_ptr<storage::MemoryPreferencesStore> _preferences = std::make_shared<storage::MemoryPreferencesStore>();
  async::Subscription _subscription;
  int _published = 0;
  QStringList _log;
};

TEST_F(ServerBlocTest, LoadMarksExactlyTheStoredFavourites) {
  // The first id matches no listed server and must neither add an entry nor disturb the other
  // mark.
  _preferences->setStringList(FavoriteServersService::kKey, {"unknown-id", "worker-nyc-001"});
  auto bloc = makeBloc();
  EXPECT_TRUE(bloc->state().servers()->empty());
  EXPECT_FALSE(bloc->state().isLoading());
  bool sawLoading = false;
  // The loading state is already replaced when load() returns, so a second listener has to
  // remember having seen it.
  auto watch = bloc->listen([&](const ServerState& s) { sawLoading = sawLoading || s.isLoading(); });
  ASSERT_TRUE(load(*bloc));
  EXPECT_TRUE(sawLoading);
  EXPECT_FALSE(bloc->state().isLoading());
  ASSERT_EQ(bloc->state().servers()->size(), 2u);
  EXPECT_TRUE(find(*bloc, "worker-nyc-001")->isFavorite);
  EXPECT_FALSE(find(*bloc, "worker-fra-001")->isFavorite);
  const auto& servers = *bloc->state().servers();
  // The list is expected in order of rising latency.
  EXPECT_LE(servers[0].latency, servers[1].latency);
}

// With no favourite to mark, the list shown is the one the service keeps, not a second copy of
// every server; a stored favourite still gets a list of its own with the mark.
TEST_F(ServerBlocTest, AListTheFavouritesLeaveAsItIsIsHeldOnce) {
  auto bloc = makeBloc();
  ASSERT_TRUE(load(*bloc));
  const ServerList shown = bloc->state().servers();
  // The count includes the service's cached reference. If the bloc had made its own copy, clearing
  // the cache would leave the count of the shown list unchanged.
  const long holders = shown.use_count();
  _service->clearCache();
  EXPECT_EQ(shown.use_count(), holders - 1) << "the bloc holds a copy of the service's list";

  _preferences->setStringList(FavoriteServersService::kKey, {"worker-fra-001"});
  auto marked = makeBloc();
  ASSERT_TRUE(load(*marked));
  EXPECT_TRUE(find(*marked, "worker-fra-001")->isFavorite);
  EXPECT_FALSE(find(*marked, "worker-nyc-001")->isFavorite);
}

TEST_F(ServerBlocTest, ToggleWritesThenFlipsTheMark) {
  auto bloc = makeBloc();
  ASSERT_TRUE(load(*bloc));
  // Holding the old list keeps its address from being reused, so the pointer comparison below
  // really proves that a new list was made.
  const ServerList beforeToggle = bloc->state().servers();
  toggle(*bloc, "worker-fra-001");
  EXPECT_TRUE(find(*bloc, "worker-fra-001")->isFavorite);
  EXPECT_NE(bloc->state().servers().get(), beforeToggle.get());
  toggle(*bloc, "worker-nyc-001");
  // Stored in the order of marking, fra before nyc.
  EXPECT_EQ(storedFavorites(), (QStringList{"worker-fra-001", "worker-nyc-001"}));
  toggle(*bloc, "worker-fra-001");
  EXPECT_FALSE(find(*bloc, "worker-fra-001")->isFavorite);
  EXPECT_EQ(storedFavorites(), QStringList{"worker-nyc-001"});

  // An id that is not listed changes and writes nothing.
  const int before = _published;
  bloc->add(ToggleFavorite{"nowhere"});
  (void)testing::waitUntil([] { return false; }, std::chrono::milliseconds(100));
  // No state can be awaited for an unlisted id, so the test lets 100 ms pass and then checks that
  // the counter stood still.
  EXPECT_EQ(_published, before);
  EXPECT_EQ(storedFavorites(), QStringList{"worker-nyc-001"});
}

TEST_F(ServerBlocTest, MarkedButNotStoredIsClearedAndTheListStored) {
  _preferences->setStringList(FavoriteServersService::kKey, {"worker-fra-001"});
  auto bloc = makeBloc();
  ASSERT_TRUE(load(*bloc));
  // The store changes behind the bloc's back. The toggle goes by the mark on screen, which is set,
  // so it removes an id that is no longer stored: the mark clears and [other] stays.
  _preferences->setStringList(FavoriteServersService::kKey, {"other"});
  toggle(*bloc, "worker-fra-001");
  EXPECT_FALSE(find(*bloc, "worker-fra-001")->isFavorite);
  EXPECT_EQ(storedFavorites(), QStringList{"other"});
}

TEST_F(ServerBlocTest, QuickTogglesLoseNothing) {
  auto bloc = makeBloc();
  ASSERT_TRUE(load(*bloc));
  const int before = _published;
  // The second toggle is added without waiting for the first, so their writes may overlap in time.
  // Each handler rebuilds the list current after its own write, so both marks must be there at the
  // end.
  bloc->add(ToggleFavorite{"worker-fra-001"});
  bloc->add(ToggleFavorite{"worker-nyc-001"});
  ASSERT_TRUE(testing::waitUntil([&] { return _published >= before + 2; }));
  QStringList stored = storedFavorites();
  // Sorted because this test is about losing no id, not about the order of the two writes.
  stored.sort();
  EXPECT_EQ(stored, (QStringList{"worker-fra-001", "worker-nyc-001"}));
  EXPECT_TRUE(find(*bloc, "worker-fra-001")->isFavorite);
  EXPECT_TRUE(find(*bloc, "worker-nyc-001")->isFavorite);
}

TEST_F(ServerBlocTest, UnreadableFavouritesCountAsNone) {
  // A bool under the list's key makes the read throw, which the service turns into a log line and
  // an empty list.
  _preferences->setBool(FavoriteServersService::kKey, true);
  auto bloc = makeBloc();
  ASSERT_TRUE(load(*bloc));
  EXPECT_FALSE(bloc->state().isLoading());
  ASSERT_EQ(bloc->state().servers()->size(), 2u);
  for (const auto& server : *bloc->state().servers()) {
    EXPECT_FALSE(server.isFavorite);
  }
  EXPECT_TRUE(std::any_of(_log.begin(), _log.end(),
                          [](const QString& line) { return line.contains("Failed to read favourite servers"); }));
  // Marking one replaces the unreadable value.
  toggle(*bloc, "worker-fra-001");
  // The toggle reads the bad value as an empty list, appends one id and writes a proper list over
  // it.
  EXPECT_EQ(storedFavorites(), QStringList{"worker-fra-001"});
}

TEST_F(ServerBlocTest, SelectionIsSharedWithTheSelectionHolder) {
  // Set before the bloc exists: the constructor must take this server as its starting selection,
  // with no event sent.
  _selection->add(selection::SelectServer{named("engine-pick")});
  auto bloc = makeBloc();
  EXPECT_EQ(bloc->state().selectedServer()->id, "engine-pick");

  bloc->add(SelectServer{named("user-pick")});
  // Checked without a wait, since the handler reaches its emit without suspending.
  EXPECT_EQ(bloc->state().selectedServer()->id, "user-pick");
  EXPECT_EQ(_selection->selectedServer()->id, "user-pick");

  // The engine reports a server: it reaches the list holder without a screen event.
  _selection->add(selection::SelectServer{named("engine-again")});
  ASSERT_TRUE(testing::waitUntil([&] { return bloc->state().selectedServer()->id == "engine-again"; }));

  // The same server again publishes nothing; a state without a server keeps the selection.
  int selectionStates = 0;
  auto sub = _selection->listen([&](const ServerSelectionState&) { ++selectionStates; });
  _selection->add(selection::SelectServer{named("engine-again")});
  _selection->add(selection::ClearSelectedServer{});
  // Exactly one state is expected from the two events: the repeated server gives none and the
  // clearing gives one.
  ASSERT_TRUE(testing::waitUntil([&] { return selectionStates == 1; }));
  EXPECT_EQ(_selection->state(), ServerSelectionState(ServerSelectionPersisted{}));
  (void)testing::waitUntil([] { return false; }, std::chrono::milliseconds(50));
  // Clearing the holder must not clear the bloc, whose handler skips states without a server. The
  // pause before this gives a wrong update time to show up.
  EXPECT_EQ(bloc->state().selectedServer()->id, "engine-again");

  // Loading takes the selection holder's server when it has one; here it has none.
  ASSERT_TRUE(load(*bloc));
  EXPECT_EQ(bloc->state().selectedServer()->id, "engine-again");

  // Closing cancels the subscription, so the holder's next server no longer reaches this bloc.
  bloc->close();
  _selection->add(selection::SelectServer{named("after-close")});
  EXPECT_EQ(bloc->state().selectedServer()->id, "engine-again");
}

}  // namespace
}  // namespace zelk::servers
