/*
 * Delivers server lists from the cache, from a request already under way or from the backend,
 * tried in that order. Records that arrive are parsed, mapped, filtered, given random latencies
 * and cached; without usable records an older list or the built-in pair is used. The work is a
 * coroutine that shares ownership of the State, so it can end after the ServerService is gone.
 * Whoever starts a request must end it through finish on every path, because joined callers wait
 * for it.
 */
#include "app/features/servers/server_service.h"

#include "foundation/async/pending_result.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace zelk::servers {

namespace {
using Pending = async::PendingResult<ServerList>;

struct CacheEntry {
  ServerList servers;
  QDateTime fetchedAt;
};
}  // namespace

struct ServerService::State {
  std::shared_ptr<api::ServerApiMixin> api;
  std::shared_ptr<RandomSource> random;
  // Not owned: the clock must outlive the service and any fetch that has yet to read it.
  time::Clock* clock;
  ServerMapper mapper;
  std::map<QString, CacheEntry> cache;
  std::map<QString, std::shared_ptr<Pending>> pending;

  // nextInt leaves out its bound, so 0..129 becomes 20..149.
  [[nodiscard]] int drawLatency() { return 20 + random->nextInt(130); }

  // Fresh latencies on copies, sorted; the input stays as it is.
  [[nodiscard]] ServerList randomized(const std::vector<Server>& servers) {
    std::vector<Server> copy;
    copy.reserve(servers.size());
    for (const auto& server : servers) {
      copy.push_back(server.copyWith(std::nullopt, drawLatency()));
    }
    // Stable, so servers that draw the same latency keep their order from the input.
    std::stable_sort(copy.begin(), copy.end(), [](const Server& a, const Server& b) { return a.latency < b.latency; });
    return std::make_shared<const std::vector<Server>>(std::move(copy));
  }

  // Singapore draws 20..49 and Germany 140..189, so the pair is in latency order without a sort.
  [[nodiscard]] ServerList builtIn() {
    Server singapore;
    singapore.id = QStringLiteral("sg-1");
    singapore.country = QStringLiteral("Singapore");
    singapore.countryCode = QStringLiteral("SG");
    singapore.city = QStringLiteral("Singapore");
    singapore.latency = 20 + random->nextInt(30);
    singapore.highPerformance = true;
    singapore.region = QStringLiteral("ap-southeast-1");
    singapore.performanceScore = 95.0;
    Server germany;
    germany.id = QStringLiteral("de-1");
    germany.country = QStringLiteral("Germany");
    germany.countryCode = QStringLiteral("DE");
    germany.city = QStringLiteral("Frankfurt");
    germany.latency = 140 + random->nextInt(50);
    germany.highPerformance = false;
    germany.region = QStringLiteral("eu-central-1");
    germany.performanceScore = 87.0;
    return std::make_shared<const std::vector<Server>>(std::vector<Server>{singapore, germany});
  }

  // Wakes the joined callers and frees the key for the next request. The entry is erased only if
  // it is still this request, so another one under the same key would be left alone.
  void finish(const QString& key, const std::shared_ptr<Pending>& request, const ServerList& result) {
    request->complete(result);
    if (const auto it = pending.find(key); it != pending.end() && it->second == request) {
      pending.erase(it);
    }
  }
};

namespace {
// The state is taken by value because a coroutine keeps its parameters in its frame; a reference
// could dangle after the first suspension.
QCoro::Task<ServerList> fetch(std::shared_ptr<ServerService::State> state, bool torOnly) {
  const QString key = torOnly ? QStringLiteral("tor") : QStringLiteral("all");
  // Taken before the request, so a list's age counts from the asking and a slow answer does not
  // lengthen its life.
  const QDateTime startedAt = state->clock->now();

  std::optional<CacheEntry> stale;
  if (const auto it = state->cache.find(key); it != state->cache.end()) {
    // A wall clock set back makes the entry look younger than it is; count it as stale.
    const qint64 age = it->second.fetchedAt.msecsTo(startedAt);
    // An age of 299999 ms is still fresh; 300000 ms is stale.
    if (age >= 0 && age < ServerService::kCacheLifetime.count()) {
      co_return state->randomized(*it->second.servers);
    }
    // A copy, since clearCache may empty the map while the request is awaited.
    stale = it->second;
  }

  if (const auto it = state->pending.find(key); it != state->pending.end()) {
    // Copied out of the map because finish erases the entry while this caller may still need the
    // request.
    auto request = it->second;
    co_return co_await request->wait();
  }

  auto request = std::make_shared<Pending>();
  // Nothing suspends between the lookup above and this line, so a second caller on the same thread
  // cannot slip in and start its own request.
  state->pending[key] = request;
  ServerList fallback;
  try {
    const auto records =
        co_await state->api->getServers(torOnly ? std::optional<QString>(QStringLiteral("tor")) : std::nullopt);
    if (records.empty()) {
      // An empty answer is not cached, so the next call asks again.
      const ServerList result = stale ? state->randomized(*stale->servers) : state->builtIn();
      state->finish(key, request, result);
      co_return result;
    }
    std::vector<Server> mapped;
    mapped.reserve(records.size());
    for (const auto& record : records) {
      // One record that cannot be parsed throws and sends the whole answer to the fallback below.
      Server server = state->mapper.map(ServerDto::fromJson(record));
      if (server.id == ServerService::kHiddenServerId) {
        continue;
      }
      // Checked here as well as asked for in the request; a server without a capabilities list
      // counts as not offering tor.
      if (torOnly && !server.capabilities.value_or(QStringList()).contains(QStringLiteral("tor"))) {
        continue;
      }
      mapped.push_back(std::move(server));
    }
    const ServerList result = state->randomized(mapped);
    // Stored before finish, so a caller arriving after the key is freed finds the list in the
    // cache. The cache and the callers hold the same list.
    state->cache[key] = CacheEntry{result, startedAt};
    state->finish(key, request, result);
    co_return result;
  } catch (...) {
    // Any failure: the stale list, else the built-in servers, and nothing cached.
    fallback = stale ? stale->servers : state->builtIn();
  }
  // Joined callers get the fallback with the figures it already has; only the caller that started
  // the request gets a new draw.
  state->finish(key, request, fallback);
  co_return state->randomized(*fallback);
}
}  // namespace

ServerService::ServerService(std::shared_ptr<api::ServerApiMixin> api, std::shared_ptr<RandomSource> random,
                             time::Clock& clock)
    : _state(std::make_shared<State>()) {
  _state->api = std::move(api);
  _state->random = std::move(random);
  _state->clock = &clock;
}

QCoro::Task<ServerList> ServerService::getServers(bool torOnly) { return fetch(_state, torOnly); }

void ServerService::clearCache() { _state->cache.clear(); }

}  // namespace zelk::servers
