#include "v2ray_desktop_client/v2ray_desktop_client.h"

#include "foundation/async/detach.h"
#include "foundation/process/line_splitter.h"
#include "v2ray_desktop_client/utils/owner_only_file.h"
#include "v2ray_desktop_client/utils/res_path.h"
#include "v2ray_desktop_client/utils/statistics_answer.h"
#include "v2ray_desktop_client/utils/tun_template.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTcpServer>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace zelk::v2ray {

namespace {

constexpr auto kConfigFile = "config.json";
constexpr auto kTunFile = "tun.json";
constexpr auto kTunnelAddress = "socks://127.0.0.1:10808";

// One poll's memory across its ticks.
struct PollCounters {
  std::int64_t upload = 0;
  std::int64_t download = 0;
  // xray's API has answered once in this run: the tunnel was up.
  bool answered = false;
  // Readings in a row without an uptime.
  int failures = 0;
};

// A lone failed reading while both programs run is a busy xray, not a drop; this many in a
// row are.
constexpr int kFailedReadingsForDrop = 3;

// A killed program ends within milliseconds; this only bounds one stuck in the kernel, which
// is then left to be reaped in the background.
constexpr std::chrono::milliseconds kProgramEndLimit{2000};

// Replaces the file through a temporary one, so a failed write leaves the old content.
void writeAtomically(const QString& path, const QByteArray& content, bool ownerOnly) {
  if (ownerOnly) {
    // The document carries the session's credentials: no other user may read it.
    if (const auto error = OwnerOnlyFile::write(path, content)) {
      throw std::runtime_error(QStringLiteral("Could not write %1: %2").arg(path, *error).toStdString());
    }
    return;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    throw std::runtime_error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()).toStdString());
  }
  if (file.write(content) != content.size() || !file.commit()) {
    throw std::runtime_error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()).toStdString());
  }
}

// The local ports xray's document opens (its inbounds) and the statistics address, in order.
QList<QPair<QHostAddress, quint16>> localPorts(const QString& config, const QString& apiServer) {
  QList<QPair<QHostAddress, quint16>> ports;
  const auto add = [&ports](const QString& host, qint64 port) {
    if (port <= 0 || port > 65535) {
      return;
    }
    QHostAddress address(host.isEmpty() ? QStringLiteral("127.0.0.1") : host);
    if (address.isNull()) {
      address = QHostAddress::LocalHost;
    }
    const QPair<QHostAddress, quint16> entry{address, quint16(port)};
    if (!ports.contains(entry)) {
      ports.append(entry);
    }
  };
  const auto document = nlohmann::json::parse(config.toStdString(), nullptr, false);
  if (document.is_object() && document.contains("inbounds") && document["inbounds"].is_array()) {
    for (const auto& inbound : document["inbounds"]) {
      if (!inbound.is_object() || !inbound.contains("port")) {
        continue;
      }
      const auto& port = inbound["port"];
      const qint64 number = port.is_number_integer() ? port.get<qint64>()
                            : port.is_string()       ? QString::fromStdString(port.get<std::string>()).toLongLong()
                                                     : 0;
      add(QString::fromStdString(inbound.value("listen", std::string())), number);
    }
  }
  const auto colon = apiServer.lastIndexOf(QLatin1Char(':'));
  if (colon > 0) {
    add(apiServer.left(colon), apiServer.mid(colon + 1).toLongLong());
  }
  return ports;
}

// A port that another program holds would leave xray unable to listen while that program
// answers in its place (an xray left over from a crashed run serves the old session).
void requireFreePorts(const QString& config, const QString& apiServer) {
  for (const auto& [address, port] : localPorts(config, apiServer)) {
    QTcpServer probe;
    if (!probe.listen(address, port) && probe.serverError() == QAbstractSocket::AddressInUseError) {
      throw std::runtime_error(
          QStringLiteral("Local port %1 is already in use by another program").arg(port).toStdString());
    }
  }
}

// A line of sing-box's log that tells why it stops.
bool isErrorLine(const QString& line) {
  const auto lower = line.toLower();
  for (const char* word : {"fatal", "panic", "error", "failed"}) {
    if (lower.contains(QLatin1String(word))) {
      return true;
    }
  }
  return false;
}

// UTF-8 across chunks: a character split between two chunks is joined, bad bytes become U+FFFD.
std::function<void(QByteArray)> decodedChunks(std::function<void(const QString&)> log, QString prefix) {
  auto decoder = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
  return [decoder, log = std::move(log), prefix = std::move(prefix)](const QByteArray& chunk) {
    const QString text = decoder->decode(chunk);
    if (!text.isEmpty() && log) {
      log(prefix + text);
    }
  };
}

}  // namespace

namespace detail {

struct ClientCore {
  V2rayDesktopClient::LogListener logListener;
  V2rayDesktopClient::StatusListener statusListener;
  V2rayClientSettings settings;
  time::Clock& clock;
  std::shared_ptr<process::ProcessLauncher> launcher;
  std::shared_ptr<SystemProxyControl> systemProxy;

  std::unique_ptr<process::ChildProcess> _xrayProcess;
  std::unique_ptr<process::ChildProcess> _singBoxProcess;
  // Killed programs not yet ended.
  std::vector<std::shared_ptr<process::ChildProcess>> ending;
  time::TimerHandle _statusTimer;
  ConnectionType _connectionType = ConnectionType::systemProxy;

  // The run under way: a step whose token is cancelled belongs to an older run, or to a
  // client that is gone. The first one is the removal of a left-over "config.json".
  async::CancelToken run;
  // The "config.json" this client wrote, removed again at stop.
  std::optional<QString> configPath;
  // Why a program of this run ended on its own ("sing-box exited with code 1"), and the last
  // error line it wrote.
  std::optional<QString> exitReason;
  QString exitDetail;
  QString singBoxLastError;
  bool proxySetByUs = false;

  ClientCore(V2rayDesktopClient::LogListener log, V2rayDesktopClient::StatusListener status, V2rayClientSettings s,
             time::Clock& c, std::shared_ptr<process::ProcessLauncher> l, std::shared_ptr<SystemProxyControl> p)
      : logListener(std::move(log)),
        statusListener(std::move(status)),
        settings(std::move(s)),
        clock(c),
        launcher(std::move(l)),
        systemProxy(std::move(p)) {}

  void log(const QString& text) const {
    if (logListener) {
      logListener(text);
    }
  }

  // Our own xray ended without being asked: its run is over, and the owner hears of it as a
  // drop (the zero, disconnected reading). Called from the process's exit report.
  void xrayEnded(process::ChildProcess* ended, int exitCode, bool crashed) {
    if (!_xrayProcess || _xrayProcess.get() != ended) {
      return;
    }
    // Not deleted inside its own report.
    _xrayProcess.release()->deleteLater();
    removeConfig();
    programEnded(crashed ? QStringLiteral("xray was killed") : QStringLiteral("xray exited with code %1").arg(exitCode),
                 QString(), QStringLiteral("[Xray] failed: "));
  }

  // Without sing-box the machine's traffic no longer goes through xray: a drop like xray's own end.
  void singBoxEnded(process::ChildProcess* ended, int exitCode, bool crashed) {
    if (!_singBoxProcess || _singBoxProcess.get() != ended) {
      return;
    }
    _singBoxProcess.release()->deleteLater();
    programEnded(
        crashed ? QStringLiteral("sing-box was killed") : QStringLiteral("sing-box exited with code %1").arg(exitCode),
        singBoxLastError, QStringLiteral("[sing-box] failed: "));
  }

  void programEnded(const QString& reason, const QString& detail, const QString& logPrefix) {
    if (!exitReason) {
      exitReason = reason;
      exitDetail = detail;
    }
    log(logPrefix + withDetail(reason, detail));
    // No reading may say connected once a program is gone.
    _statusTimer.cancel();
    if (statusListener) {
      statusListener(V2rayStatus::zero());
    }
  }

  [[nodiscard]] static QString withDetail(const QString& reason, const QString& detail) {
    return detail.isEmpty() ? reason : reason + QStringLiteral(": ") + detail;
  }

  [[nodiscard]] std::optional<QString> endedProgram() const {
    if (!exitReason) {
      return std::nullopt;
    }
    return withDetail(*exitReason, exitDetail);
  }

  // Both programs of this run still run (sing-box once it was started).
  [[nodiscard]] bool tunnelIntact(const process::ChildProcess* xray) const {
    return !exitReason && xray && _xrayProcess.get() == xray && _xrayProcess->isRunning() &&
           (!_singBoxProcess || _singBoxProcess->isRunning());
  }

  void forgetExit() {
    exitReason.reset();
    exitDetail.clear();
    singBoxLastError.clear();
  }

  void removeConfig() {
    if (const auto path = std::exchange(configPath, std::nullopt)) {
      QFile::remove(*path);
    }
  }

  void _stopXRay() {
    _kill(std::move(_xrayProcess));
    removeConfig();
  }

  void _stopSingBox() { _kill(std::move(_singBoxProcess)); }

  // Killed, and kept until the system has ended it (programsEnded), so that its ports are free
  // again once a stop completes.
  void _kill(std::unique_ptr<process::ChildProcess> process) {
    if (process) {
      // What it still writes, and its end, belong to no run.
      process->onStdout(nullptr);
      process->onStderr(nullptr);
      process->onExit(nullptr);
      process->kill();
      ending.push_back(std::move(process));
    }
  }

  // Everything a run left behind, without the zero status.
  void halt() {
    run.cancel();
    _stopXRay();
    _stopSingBox();
    _statusTimer.cancel();
  }
};

using CorePtr = std::shared_ptr<ClientCore>;

// Until every program killed so far has ended: awaited, never waited for on the thread.
QCoro::Task<> programsEnded(CorePtr core) {
  const auto ending = core->ending;
  for (const auto& program : ending) {
    co_await program->waitForExit(kProgramEndLimit);
    std::erase(core->ending, program);
  }
}

QCoro::Task<std::optional<QString>> executableDirectory(CorePtr core) {
  if (core->settings.executableDirectory) {
    co_return co_await core->settings.executableDirectory();
  }
  co_return co_await geResPath();
}

// True when this run's xray was started.
QCoro::Task<bool> _runXRay(CorePtr core, QString config, async::CancelToken run) {
  if (core->_xrayProcess) {
    co_return false;
  }
  const auto directory = co_await executableDirectory(core);
  if (run.isCancelled() || !directory) {
    co_return false;
  }
  requireFreePorts(config, core->settings.apiServer);
  const auto configPath = joinPath(*directory, kConfigFile);
  writeAtomically(configPath, config.toUtf8(), true);
  core->configPath = configPath;

  auto process = core->launcher->create();
  process->onStdout(decodedChunks(core->logListener, QStringLiteral("[Xray] ")));
  // Not forwarded, but always read: a full pipe would stall xray.
  process->onStderr([](const QByteArray&) {});
  const std::weak_ptr<ClientCore> weak = core;
  process->onExit([weak, ended = process.get()](int exitCode, bool crashed) {
    if (const auto locked = weak.lock()) {
      locked->xrayEnded(ended, exitCode, crashed);
    }
  });
  process::ProcessCommand invocation;
  invocation.program = joinPath(*directory, programFileName(QStringLiteral("xray")));
  invocation.arguments = QStringList{QStringLiteral("run"), QStringLiteral("-c"), configPath};
  try {
    co_await process->start(invocation);
  } catch (...) {
    if (!run.isCancelled()) {
      // Without xray the credentials on disk serve nobody.
      core->removeConfig();
    }
    throw;
  }
  if (run.isCancelled()) {
    co_return false;  // stopped meanwhile: the process dies with its handle
  }
  const bool running = process->isRunning();
  core->_xrayProcess = std::move(process);
  if (!running) {
    core->xrayEnded(core->_xrayProcess.get(), -1, false);
  }
  co_return true;
}

QCoro::Task<> _runSingBox(CorePtr core, async::CancelToken run) {
  if (core->_singBoxProcess) {
    co_return;
  }
  const auto directory = co_await executableDirectory(core);
  if (run.isCancelled() || !directory) {
    co_return;
  }
  core->log(QStringLiteral("[sing-box] started"));
  auto process = core->launcher->create();
  process->onStdout(decodedChunks(core->logListener, QStringLiteral("[sing-box] ")));
  auto splitter = std::make_shared<process::LineSplitter>();
  const std::weak_ptr<ClientCore> weak = core;
  const auto errLine = [weak, run](const QByteArray& line) {
    const auto locked = weak.lock();
    if (!locked) {
      return;
    }
    const auto text = QString::fromUtf8(line);
    if (!run.isCancelled() && isErrorLine(text)) {
      locked->singBoxLastError = text.trimmed();
    }
    locked->log(QStringLiteral("[sing-box][err] ") + text);
  };
  process->onStderr([splitter, errLine](const QByteArray& chunk) {
    for (const auto& line : splitter->push(chunk)) {
      errLine(line);
    }
  });
  process->onExit([splitter, errLine, weak, ended = process.get()](int exitCode, bool crashed) {
    if (const auto rest = splitter->finish()) {
      errLine(*rest);
    }
    if (const auto locked = weak.lock()) {
      locked->singBoxEnded(ended, exitCode, crashed);
    }
  });
  process::ProcessCommand invocation;
  invocation.program = joinPath(*directory, programFileName(QStringLiteral("sing-box")));
  invocation.arguments = QStringList{QStringLiteral("run"), QStringLiteral("-c"), joinPath(*directory, kTunFile)};
  invocation.workingDirectory = *directory;
  invocation.environment.insert(QStringLiteral("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS"), QStringLiteral("true"));
  co_await process->start(invocation);
  if (run.isCancelled()) {
    co_return;
  }
  const bool running = process->isRunning();
  core->_singBoxProcess = std::move(process);
  if (!running) {
    core->singBoxEnded(core->_singBoxProcess.get(), -1, false);
  }
}

QCoro::Task<> _updateTunJsonDomain(CorePtr core, QString config, async::CancelToken run) {
  const auto directory = co_await executableDirectory(core);
  if (run.isCancelled() || !directory) {
    co_return;
  }
  const auto path = joinPath(*directory, kTunFile);
  if (!QFileInfo::exists(path)) {
    core->log(QStringLiteral("[TUN] tun.json not found"));
    co_return;
  }
  try {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      throw std::runtime_error(file.errorString().toStdString());
    }
    const auto rewrite = rewriteTunTemplate(file.readAll(), config);
    file.close();
    if (rewrite.note) {
      core->log(*rewrite.note);
    }
    if (rewrite.text) {
      writeAtomically(path, *rewrite.text, false);
    }
  } catch (const std::exception& error) {
    core->log(QStringLiteral("[TUN] Error updating tun.json: ") + QString::fromUtf8(error.what()));
  }
}

QCoro::Task<> runTunnel(CorePtr core, QString address, std::optional<QString> config, async::CancelToken run) {
  if (address.isEmpty()) {
    core->_stopSingBox();
    co_return;
  }
  if (config) {
    co_await _updateTunJsonDomain(core, *config, run);
    if (run.isCancelled()) {
      co_return;
    }
  }
  co_await _runSingBox(core, run);
  if (run.isCancelled()) {
    co_return;
  }
  co_await run.sleep(core->settings.tunnelStartWait, core->clock);
}

// One statistics command's output and error text, trimmed; none when it could not run or
// did not end in time.
QCoro::Task<std::optional<QString>> queryStats(CorePtr core, QString program, QString command) {
  process::ProcessCommand invocation;
  invocation.program = std::move(program);
  invocation.arguments =
      QStringList{QStringLiteral("api"), command, QStringLiteral("--server=") + core->settings.apiServer};
  const auto launcher = core->launcher;
  process::ProcessResult result;
  try {
    result = co_await launcher->run(invocation, core->settings.statsCommandTimeout);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  if (result.timedOut) {
    co_return std::nullopt;
  }
  co_return QString::fromUtf8(result.standardOutput + result.standardError).trimmed();
}

// A reading without an uptime. Before the API first answered it says the tunnel is not up
// yet; afterwards the connection stays up until a program ends or the failures pile up.
ConnectionState afterFailedReading(const ClientCore& core, const process::ChildProcess* xray, PollCounters& poll) {
  ++poll.failures;
  const bool grace = poll.answered && poll.failures < kFailedReadingsForDrop && core.tunnelIntact(xray);
  return grace ? ConnectionState::connected : ConnectionState::disconnected;
}

QCoro::Task<> statisticsTick(CorePtr core, async::CancelToken run, QString directory,
                             std::shared_ptr<PollCounters> previous) {
  // A reading counts only while the xray of this run answers it: another program on its port
  // (an xray left over from a crashed run) must not pass for ours.
  const process::ChildProcess* const ours = core->_xrayProcess.get();
  if (!core->tunnelIntact(ours)) {
    co_return;
  }
  const auto report = [&core](const V2rayStatus& status) {
    try {
      if (core->statusListener) {
        core->statusListener(status);
      }
    } catch (...) {
      return false;
    }
    return true;
  };
  const auto xray = joinPath(directory, programFileName(QStringLiteral("xray")));
  const auto system = co_await queryStats(core, xray, QStringLiteral("statssys"));
  if (run.isCancelled()) {
    co_return;
  }
  if (!system) {
    // No answer at all (not started, or past its limit): nothing to report, unless it ends a
    // connection that was up.
    if (afterFailedReading(*core, ours, *previous) == ConnectionState::disconnected && previous->answered &&
        core->tunnelIntact(ours)) {
      V2rayStatus status;
      status.totalDownload = previous->download;
      status.totalUpload = previous->upload;
      report(status);
    }
    co_return;
  }
  const auto query = co_await queryStats(core, xray, QStringLiteral("statsquery"));
  if (!query || run.isCancelled() || !core->tunnelIntact(ours)) {
    co_return;
  }
  const auto uptime = parseUptime(*system);
  const auto counters = parseTrafficCounters(*query);
  V2rayStatus status;
  status.duration = std::chrono::seconds(uptime.value_or(0));
  if (uptime) {
    previous->answered = true;
    previous->failures = 0;
    status.state = ConnectionState::connected;
  } else {
    status.state = afterFailedReading(*core, ours, *previous);
  }
  status.download = counters.downlink - previous->download;
  status.upload = counters.uplink - previous->upload;
  status.totalDownload = counters.downlink;
  status.totalUpload = counters.uplink;
  if (!report(status)) {
    co_return;
  }
  previous->upload = counters.uplink;
  previous->download = counters.downlink;
}

QCoro::Task<> _startStatusTimer(CorePtr core, async::CancelToken run) {
  const auto directory = co_await executableDirectory(core);
  if (run.isCancelled() || !directory) {
    co_return;
  }
  auto previous = std::make_shared<PollCounters>();
  co_await run.sleep(core->settings.pollSetupDelay, core->clock);
  if (run.isCancelled()) {
    co_return;
  }
  std::weak_ptr<ClientCore> weak = core;
  core->_statusTimer = core->clock.periodic(core->settings.pollPeriod, [weak, run, dir = *directory, previous] {
    const auto locked = weak.lock();
    if (!locked || run.isCancelled()) {
      return;
    }
    // Not serialised: a slow tick runs beside the next one.
    async::detach(statisticsTick(locked, run, dir, previous), QStringLiteral("Statistics reading"));
  });
}

// A program of this run ended during the start: what still runs is stopped, and the start
// fails naming the program and its last error line.
std::runtime_error endedBeforeTheTunnel(const CorePtr& core, const QString& fallback) {
  const auto reason = core->exitReason.value_or(fallback);
  const auto detail = core->exitDetail;
  core->halt();
  return std::runtime_error(
      ClientCore::withDetail(reason + QStringLiteral(" before the tunnel started"), detail).toStdString());
}

// A "config.json" that a crashed run left holds that session's credentials; nothing reads it
// before this client's first start writes its own.
QCoro::Task<> removeLeftoverConfig(CorePtr core) {
  const auto run = core->run;
  const auto directory = co_await executableDirectory(core);
  if (run.isCancelled() || !directory) {
    co_return;
  }
  const auto path = joinPath(*directory, kConfigFile);
  if (QFileInfo::exists(path) && QFile::remove(path)) {
    core->log(QStringLiteral("[Xray] removed a config.json left by an earlier run"));
  }
}

}  // namespace detail

V2rayDesktopClient::V2rayDesktopClient(LogListener logListener, StatusListener statusListener,
                                       V2rayClientSettings settings, time::Clock& clock,
                                       std::shared_ptr<process::ProcessLauncher> launcher,
                                       std::shared_ptr<SystemProxyControl> systemProxy) {
  if (!launcher) {
    launcher = std::make_shared<process::SystemProcessLauncher>(clock);
  }
  if (!systemProxy) {
    systemProxy = makeSystemProxyControl(launcher);
  }
  _core = std::make_shared<detail::ClientCore>(std::move(logListener), std::move(statusListener), std::move(settings),
                                               clock, std::move(launcher), std::move(systemProxy));
  async::detach(detail::removeLeftoverConfig(_core), QStringLiteral("Removing a left-over config"));
}

V2rayDesktopClient::~V2rayDesktopClient() {
  _core->halt();
  // Steps still under way (a stop waiting for its programs' end) tell a gone owner nothing.
  _core->statusListener = nullptr;
  _core->logListener = nullptr;
}

QCoro::Task<> V2rayDesktopClient::startV2Ray(QString config, async::CancelToken token) {
  const auto core = _core;
  // A start while an earlier run still holds a program: that program would keep the old
  // session's document, so everything starts afresh.
  if (core->_xrayProcess || core->_singBoxProcess || core->_statusTimer.isActive()) {
    core->halt();
  }
  core->run.cancel();
  const auto run = core->run = token.child();
  // The programs of an earlier run hold the ports this run's take.
  co_await detail::programsEnded(core);
  if (run.isCancelled()) {
    co_return;
  }
  core->forgetExit();
  core->_connectionType = ConnectionType::vpn;
  const bool started = co_await detail::_runXRay(core, config, run);
  if (run.isCancelled()) {
    co_return;
  }
  async::detach(detail::_startStatusTimer(core, run), QStringLiteral("Status polling"));
  co_await run.sleep(core->settings.xrayStartWait, core->clock);
  if (run.isCancelled()) {
    co_return;
  }
  if (started && !core->_xrayProcess) {
    throw detail::endedBeforeTheTunnel(core, QStringLiteral("xray ended"));
  }
  co_await detail::runTunnel(core, QString::fromLatin1(kTunnelAddress), config, run);
  if (!run.isCancelled() && core->exitReason) {
    throw detail::endedBeforeTheTunnel(core, QStringLiteral("a tunnel program ended"));
  }
}

QCoro::Task<> V2rayDesktopClient::runWinTunnel(QString address, std::optional<QString> config) {
  const auto core = _core;
  co_await detail::runTunnel(core, std::move(address), std::move(config), core->run);
}

QCoro::Task<> V2rayDesktopClient::stopV2Ray() {
  const auto core = _core;
  core->run.cancel();
  core->forgetExit();
  core->_stopXRay();
  if (core->_connectionType == ConnectionType::vpn) {
    core->_stopSingBox();
  } else if (std::exchange(core->proxySetByUs, false)) {
    // Only a proxy this client set is cleared: the user's own settings stay.
    async::detach(core->systemProxy->apply(QString(), core->logListener), QStringLiteral("Clearing the system proxy"));
  }
  core->_statusTimer.cancel();
  co_await detail::programsEnded(core);
  // A start meanwhile has its own readings.
  if (core->statusListener && core->run.isCancelled()) {
    core->statusListener(V2rayStatus::zero());
  }
}

void V2rayDesktopClient::setSystemProxy(QString address) {
  const auto core = _core;
  if (!address.isEmpty() && !isValidProxyAddress(address)) {
    core->log(QStringLiteral("[Proxy] Refused a system proxy address that is not host:port"));
    return;
  }
  core->proxySetByUs = !address.isEmpty();
  async::detach(core->systemProxy->apply(std::move(address), core->logListener),
                QStringLiteral("Setting the system proxy"));
}

ConnectionType V2rayDesktopClient::connectionType() const { return _core->_connectionType; }
bool V2rayDesktopClient::holdsXray() const { return static_cast<bool>(_core->_xrayProcess); }
bool V2rayDesktopClient::holdsSingBox() const { return static_cast<bool>(_core->_singBoxProcess); }
bool V2rayDesktopClient::isPolling() const { return _core->_statusTimer.isActive(); }
std::optional<QString> V2rayDesktopClient::endedProgram() const { return _core->endedProgram(); }

}  // namespace zelk::v2ray
