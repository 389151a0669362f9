/*
 * Has the service run its relay on a local port and believes it only once that port answers. A
 * start stops a running relay, checks that the port is free, sends the command and then polls the
 * port, and the first of the last three steps to fail ends it in Error with a text. The mutex
 * keeps starts and stops apart, while state and port are atomics that can be read during a long
 * start.
 */
#include "plugin/windows/relay_proxy_manager.h"

#include <cstdlib>
#include <thread>

namespace zelk::plugin {

// Only a reference to the pipe client is kept, so the client must outlive the manager.
RelayProxyManager::RelayProxyManager(const ServicePipeClient& pipe, RelayWaitSettings wait)
    : _pipe(pipe), _wait(wait) {}

// The manager is never deleted, so the exit handler can still use it. Networking starts before the
// manager is made and ends after the last stop, which needs the pipe.
RelayProxyManager& RelayProxyManager::Instance() {
  static RelayProxyManager* manager = [] {
    StartNetworking();
    auto* made = new RelayProxyManager(ServicePipeClient::Default());
    std::atexit([] {
      Instance().StopIfIdle();
      StopNetworking();
    });
    return made;
  }();
  return *manager;
}

void RelayProxyManager::SetAppDir(const std::string& directory) {
  std::lock_guard lock(_mutex);
  _appDir = directory;
}

bool RelayProxyManager::Start(const RelayProxyParams& params, std::string& error) {
  std::lock_guard lock(_mutex);
  // Must be read before the state and port are overwritten below. Running on 10808 and started
  // again on 10808 skips the port check; started on 10809 it does not.
  const bool restartingOwnPort = _state.load() == RelayState::Running && _localPort.load() == params.local_port;
  if (_state.load() == RelayState::Running) {
    std::string scratch;
    (void)_pipe.StopRelayProxy(scratch);
  }
  _setState(RelayState::Starting);
  // Stored before the poll, which reads it from here. It stays set after a failed start until Stop
  // resets it.
  _localPort.store(params.local_port);

  // Something else already answering there (xray uses 10808 itself) would
  // pass the port wait without the relay ever listening. Our own relay, just
  // told to stop, may still be closing that port, so it does not count.
  if (!restartingOwnPort && LocalPortAnswers(params.local_port, _wait.connectWait)) {
    // The mask shows the low 16 bits: 70000 is reported as 4464.
    error = "Local port " + std::to_string(params.local_port & 0xFFFF) + " is already in use";
    _setState(RelayState::Error);
    return false;
  }

  const RelayStartRequest request{params.relay_domain, params.relay_port, params.password, params.obfs_password,
                                  params.local_port};
  if (!_pipe.StartRelayProxy(request, error)) {
    _setState(RelayState::Error);
    return false;
  }
  // After a time-out the relay could still come up, so it is told to stop; should that exchange
  // fail, its text replaces the time-out message.
  if (_waitForLocalPort(error)) {
    _setState(RelayState::Running);
    return true;
  }
  (void)_pipe.StopRelayProxy(error);
  _setState(RelayState::Error);
  return false;
}

void RelayProxyManager::Stop() {
  std::lock_guard lock(_mutex);
  _stopLocked();
}

void RelayProxyManager::StopIfIdle() {
  std::unique_lock lock(_mutex, std::try_to_lock);
  if (lock.owns_lock()) {
    _stopLocked();
  }
}

void RelayProxyManager::_stopLocked() {
  // Error is not Stopped, so stopping after a failed start still sends the command.
  if (_state.load() == RelayState::Stopped) {
    return;
  }
  std::string scratch;
  (void)_pipe.StopRelayProxy(scratch);
  _localPort.store(0);
  _setState(RelayState::Stopped);
}

bool RelayProxyManager::IsRunning() const {
  bool running = false;
  std::string scratch;
  (void)_pipe.IsRelayProxyRunning(running, scratch);
  return running;
}

std::int32_t RelayProxyManager::localPort() const { return _localPort.load(); }

bool RelayProxyManager::_waitForLocalPort(std::string& error) const {
  // With the default settings this takes up to about 6 s, 30 times 100 ms of connecting and 100 ms
  // of pause, and Start holds the lock all that time.
  for (int attempt = 0; attempt < _wait.attempts; ++attempt) {
    if (LocalPortAnswers(_localPort.load(), _wait.connectWait)) {
      return true;
    }
    std::this_thread::sleep_for(_wait.pause);
  }
  error = "Timeout waiting for relay proxy to start";
  return false;
}

}  // namespace zelk::plugin
