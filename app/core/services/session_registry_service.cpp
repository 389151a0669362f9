/*
 * Keeps a stored list of session ids and asks the backend to terminate them during clean-up. The
 * public methods hand a shared State to free coroutines; each step that touches the store first
 * takes State's mutex, and a step that changes the list reads it, edits it and writes it back
 * before letting go. Clean-up copies the list under the lock, releases it, then runs one
 * termination per entry. Each termination records its result through removeStep or
 * incrementAttempts, which take the lock again, so the lock is not held during network calls and
 * ids can be added meanwhile.
 */
#include "app/core/services/session_registry_service.h"

#include "app/core/api/api_exception.h"
#include "app/core/services/logger.h"
#include "foundation/async/detach.h"
#include "foundation/async/pending_result.h"
#include "foundation/storage/async_mutex.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

namespace zelk::app {

namespace {
using Json = nlohmann::ordered_json;

struct RegistryEntry {
  QString id;
  int a = 0;
};

// Throws std::runtime_error for anything but an array of texts and {"id": text, "a": number}.
std::vector<RegistryEntry> parse(const QString& text) {
  // Malformed JSON raises the library's own parse error; read() catches that together with the
  // errors thrown below.
  const Json json = Json::parse(text.toStdString());
  if (!json.is_array()) {
    throw std::runtime_error("the registry is not a list");
  }
  std::vector<RegistryEntry> entries;
  for (const auto& element : json) {
    // A bare text counts as an entry with 0 failures. The next write turns it into an object.
    if (element.is_string()) {
      entries.push_back({QString::fromStdString(element.get<std::string>()), 0});
      continue;
    }
    if (!element.is_object() || !element.contains("id") || !element["id"].is_string()) {
      throw std::runtime_error("a registry entry has no id");
    }
    RegistryEntry entry{QString::fromStdString(element["id"].get<std::string>()), 0};
    // A missing or null "a" leaves the count at 0; only a value that is present and not a number
    // makes the whole list unreadable.
    if (const auto it = element.find("a"); it != element.end() && !it->is_null()) {
      if (!it->is_number()) {
        throw std::runtime_error("a registry entry has an unreadable attempt count");
      }
      // The fraction is cut off, so 1.9 becomes 1. The clamp keeps the cast to int defined and
      // leaves room for the later + 1: 5e9 becomes 1000000.
      const double attempts = std::trunc(it->get<double>());
      entry.a = std::isfinite(attempts) ? static_cast<int>(std::clamp(attempts, -1.0e6, 1.0e6)) : 0;
    }
    entries.push_back(entry);
  }
  return entries;
}

QString serialize(const std::vector<RegistryEntry>& entries) {
  // Starting from an explicit array makes an empty list serialize as [] and not as null, which
  // parse() would reject.
  Json json = Json::array();
  for (const auto& entry : entries) {
    Json item;
    item["id"] = entry.id.toStdString();
    item["a"] = entry.a;
    json.push_back(item);
  }
  return QString::fromStdString(json.dump());
}
}  // namespace

// Held by shared_ptr and copied into every coroutine, so a step still running keeps the client,
// the store and the mutex alive after the service is gone. The methods here do not lock; the
// caller must already hold the mutex.
struct SessionRegistryServiceImpl::State {
  std::shared_ptr<api::SessionApiMixin> api;
  std::shared_ptr<storage::PreferencesStore> preferences;
  storage::detail::AsyncMutex mutex;

  void clearStored() {
    // A failed removal is only logged, so read() can still return an empty list after a corrupt
    // value.
    try {
      preferences->remove(kKey);
    } catch (...) {
      Logger::error(QStringLiteral("Failed to clear session registry"), api::describeError(std::current_exception()));
    }
  }

  // The stored list; an unparsable one is logged, cleared and read as empty. A store that
  // cannot be read at all (not a bad value) throws: its entries must survive for a later run.
  std::vector<RegistryEntry> read() {
    std::optional<QString> text;
    try {
      text = preferences->getString(kKey);
    } catch (const storage::PreferencesError&) {
      // The key holds a value of another type: as unreadable as bad JSON.
      Logger::error(QStringLiteral("Corrupted session registry, clearing"),
                    api::describeError(std::current_exception()));
      clearStored();
      return {};
    }
    if (!text || text->isEmpty()) {
      return {};
    }
    try {
      return parse(*text);
    } catch (...) {
      Logger::error(QStringLiteral("Corrupted session registry, clearing"),
                    api::describeError(std::current_exception()));
    }
    clearStored();
    return {};
  }

  void write(const std::vector<RegistryEntry>& entries) { preferences->setString(kKey, serialize(entries)); }
};

namespace {
using State = SessionRegistryServiceImpl::State;

QCoro::Task<> addStep(std::shared_ptr<State> state, QString id) {
  // The lock lives until the coroutine ends and so covers both the read and the write. Without
  // that, two adds could read the same list and the later write would lose the first id.
  const auto lock = co_await state->mutex.lock();
  try {
    auto entries = state->read();
    for (const auto& entry : entries) {
      if (entry.id == id) {
        // Leaves without writing, so the stored text and the existing failure count stay as they
        // are.
        co_return;
      }
    }
    entries.push_back({id, 0});
    state->write(entries);
  } catch (...) {
    Logger::error(QStringLiteral("Failed to add session to registry"), api::describeError(std::current_exception()));
  }
}

QCoro::Task<> removeStep(std::shared_ptr<State> state, QString id) {
  const auto lock = co_await state->mutex.lock();
  try {
    auto entries = state->read();
    const auto before = entries.size();
    std::erase_if(entries, [&](const RegistryEntry& entry) { return entry.id == id; });
    // An unknown id causes no write.
    if (entries.size() != before) {
      state->write(entries);
    }
  } catch (...) {
    Logger::error(QStringLiteral("Failed to remove session from registry"),
                  api::describeError(std::current_exception()));
  }
}

QCoro::Task<> incrementAttempts(std::shared_ptr<State> state, RegistryEntry entry) {
  // Counted from the attempts read when the clean-up started.
  const int attempts = entry.a + 1;
  // With a limit of 3, a count of 1 is stored as 2, while a count of 2 reaches 3 and the id is
  // dropped. removeStep takes the mutex itself, so it must be called before this function locks.
  if (attempts >= SessionRegistryServiceImpl::kMaxAttempts) {
    co_await removeStep(state, entry.id);
    co_return;
  }
  const auto lock = co_await state->mutex.lock();
  try {
    auto entries = state->read();
    // If the id was removed while the request ran, nothing matches and nothing is written, so the
    // entry does not come back.
    for (auto& stored : entries) {
      if (stored.id == entry.id) {
        stored.a = attempts;
        state->write(entries);
        break;
      }
    }
  } catch (...) {
    Logger::error(QStringLiteral("Failed to update attempt count"), api::describeError(std::current_exception()));
  }
}

QCoro::Task<bool> terminateAndRemove(std::shared_ptr<State> state, RegistryEntry entry) {
  // co_await is not allowed inside a catch handler, so the handlers only set this flag and the
  // registry is updated after them.
  bool done = false;
  try {
    co_await state->api->terminateSession(entry.id, QStringLiteral("cleanup"));
    done = true;
  } catch (const api::NotFoundException&) {
    done = true;
  } catch (const api::ApiException& error) {
    // A 404 means the backend has no such session, which is as good as ended. Any other status
    // counts as a failed attempt.
    done = error.statusCode == 404;
  } catch (...) {
    done = false;
  }
  if (done) {
    co_await removeStep(state, entry.id);
  } else {
    co_await incrementAttempts(state, entry);
  }
  co_return done;
}

// Nothing to clean up when the store cannot be read now; its entries wait for the next run.
QCoro::Task<std::vector<RegistryEntry>> readStep(std::shared_ptr<State> state) {
  const auto lock = co_await state->mutex.lock();
  try {
    co_return state->read();
  } catch (...) {
    Logger::error(QStringLiteral("Failed to read session registry"), api::describeError(std::current_exception()));
  }
  co_return {};
}

// Shared by the runs of one clean-up: outstanding counts those not yet ended, and finished wakes
// the waiting caller.
struct Race {
  int outstanding = 0;
  std::shared_ptr<async::PendingResult<bool>> finished = std::make_shared<async::PendingResult<bool>>();
};

QCoro::Task<> runOne(std::shared_ptr<State> state, std::shared_ptr<Race> race, RegistryEntry entry) {
  const bool terminated = co_await terminateAndRemove(state, entry);
  // The registry is already updated here. With three entries that all fail, the count goes 2, 1, 0
  // and only the last one wakes the caller; a success wakes it at once. The value true says that
  // waiting is over, not that a session was ended.
  --race->outstanding;
  if (terminated || race->outstanding == 0) {
    race->finished->complete(true);
  }
}

QCoro::Task<> cleanupAndWait(std::shared_ptr<State> state) {
  const auto entries = co_await readStep(state);
  // With no entries no run would ever complete the race, and the wait below would not return.
  if (entries.empty()) {
    co_return;
  }
  auto race = std::make_shared<Race>();
  // Set in full before the first start, because a run may end inside the loop and must not see 0
  // too early.
  race->outstanding = static_cast<int>(entries.size());
  for (const auto& entry : entries) {
    // Each runs to its end whether or not the caller still waits.
    async::detach(runOne(state, race, entry), QStringLiteral("Cleaning up a registered session"));
  }
  (void)co_await race->finished->wait();
}

QCoro::Task<> cleanupInBackground(std::shared_ptr<State> state) {
  const auto entries = co_await readStep(state);
  for (const auto& entry : entries) {
    async::detach(terminateAndRemove(state, entry), QStringLiteral("Cleaning up a registered session"));
  }
}

QCoro::Task<> clearStep(std::shared_ptr<State> state) {
  const auto lock = co_await state->mutex.lock();
  state->clearStored();
}
}  // namespace

SessionRegistryServiceImpl::SessionRegistryServiceImpl(std::shared_ptr<api::SessionApiMixin> api,
                                                       std::shared_ptr<storage::PreferencesStore> preferences)
    : _state(std::make_shared<State>()) {
  _state->api = std::move(api);
  _state->preferences = std::move(preferences);
}

QCoro::Task<> SessionRegistryServiceImpl::addSession(QString sessionId) {
  return addStep(_state, std::move(sessionId));
}

QCoro::Task<> SessionRegistryServiceImpl::removeSession(QString sessionId) {
  return removeStep(_state, std::move(sessionId));
}

QCoro::Task<> SessionRegistryServiceImpl::cleanupAndWaitForOne() { return cleanupAndWait(_state); }

// A QCoro task starts when it is called and goes on after its Task object is dropped, so
// discarding it here does not cancel the clean-up.
void SessionRegistryServiceImpl::cleanupOrphanedSessionsAsync() { (void)cleanupInBackground(_state); }

QCoro::Task<> SessionRegistryServiceImpl::clear() { return clearStep(_state); }

}  // namespace zelk::app
