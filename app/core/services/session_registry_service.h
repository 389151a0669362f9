#pragma once

#include "app/core/api/mixins/session_api_mixin.h"
#include "foundation/storage/preferences_store.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace zelk::app {

// Remembers every backend session that was created and not yet confirmed as terminated,
// and terminates the remembered ones later. No operation ever fails towards its caller:
// failures are logged and swallowed.
class SessionRegistryService {
 public:
  virtual ~SessionRegistryService() = default;

  // Appends the id with no failed attempts unless it is listed already.
  virtual QCoro::Task<> addSession(QString sessionId) = 0;
  // Removes every entry with the id.
  virtual QCoro::Task<> removeSession(QString sessionId) = 0;
  // Terminates every entry at once; completes at the first success or when all have ended.
  // Terminations still running go on in the background.
  virtual QCoro::Task<> cleanupAndWaitForOne() = 0;
  // Starts terminating every entry and returns at once.
  virtual void cleanupOrphanedSessionsAsync() = 0;
  // Removes the stored registry.
  virtual QCoro::Task<> clear() = 0;
};

// Kept in the preference "zelk_vpn_session_registry" as a JSON array of {"id", "a"}, "a"
// counting failed terminations; an id is dropped at its third failure. Every step that
// reads the list and writes it back runs alone, in the order the steps were started.
class SessionRegistryServiceImpl final : public SessionRegistryService {
 public:
  static inline const QString kKey = QStringLiteral("zelk_vpn_session_registry");
  static constexpr int kMaxAttempts = 3;

  SessionRegistryServiceImpl(std::shared_ptr<api::SessionApiMixin> api,
                             std::shared_ptr<storage::PreferencesStore> preferences);

  QCoro::Task<> addSession(QString sessionId) override;
  QCoro::Task<> removeSession(QString sessionId) override;
  QCoro::Task<> cleanupAndWaitForOne() override;
  void cleanupOrphanedSessionsAsync() override;
  QCoro::Task<> clear() override;

  struct State;

 private:
  std::shared_ptr<State> _state;
};

}  // namespace zelk::app
