#include "v2ray_desktop_client/utils/system_proxy_control.h"

#include <QDir>
#include <QRegularExpression>

namespace zelk::v2ray {

namespace {

constexpr auto kInternetSettings = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// PowerShell reads the address from here, so no value is ever parsed as script.
constexpr auto kAddressVariable = "ZELK_PROXY_ADDRESS";

bool isHostName(const QString& host) {
  static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
  if (host.isEmpty() || host.size() > 253) {
    return false;
  }
  const auto labels = host.split('.');
  for (const auto& part : labels) {
    if (!label.match(part).hasMatch()) {
      return false;
    }
  }
  // All-numeric names are dotted quads or nonsense.
  static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
  if (numeric.match(host).hasMatch()) {
    static const QRegularExpression quad(
        QStringLiteral("^((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)\\.){3}(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)$"));
    return quad.match(host).hasMatch();
  }
  return true;
}

bool isIpv6Literal(const QString& host) {
  static const QRegularExpression ipv6(QStringLiteral("^\\[[0-9A-Fa-f:.]{2,45}\\]$"));
  return ipv6.match(host).hasMatch() && host.count(':') >= 2;
}

process::ProcessCommand invocation(const QString& program, QStringList arguments) {
  process::ProcessCommand result;
  result.program = program;
  result.arguments = std::move(arguments);
  return result;
}

}  // namespace

bool isValidProxyAddress(const QString& address) {
  const auto colon = address.lastIndexOf(':');
  if (colon <= 0) {
    return false;
  }
  const auto host = address.left(colon);
  const auto portText = address.mid(colon + 1);
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
  if (!digits.match(portText).hasMatch()) {
    return false;
  }
  const int port = portText.toInt();
  if (port < 1 || port > 65535) {
    return false;
  }
  return host.startsWith('[') ? isIpv6Literal(host) : isHostName(host);
}

QList<process::ProcessCommand> windowsProxyCommands(const QString& systemDirectory, const QString& address) {
  const auto tool = [&](const QString& name) { return QDir::toNativeSeparators(systemDirectory + "/" + name); };
  const auto reg = tool("reg.exe");
  const auto netsh = tool("netsh.exe");
  const auto setx = tool("setx.exe");
  const auto powershell = tool("WindowsPowerShell/v1.0/powershell.exe");
  const bool set = !address.isEmpty();

  QList<process::ProcessCommand> commands;
  commands << invocation(
      reg, {"add", kInternetSettings, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", set ? "1" : "0", "/f"});
  if (set) {
    commands << invocation(reg, {"add", kInternetSettings, "/v", "ProxyServer", "/t", "REG_SZ", "/d", address, "/f"});
    // No quotes inside the arguments: no shell reads them, and netsh takes the bare forms.
    commands << invocation(netsh,
                           {"winhttp", "set", "proxy", "proxy-server=" + address, "bypass-list=*.local;<local>"});
  } else {
    commands << invocation(netsh, {"winhttp", "reset", "proxy"});
  }
  commands << invocation(setx, {"http_proxy", address});
  commands << invocation(setx, {"https_proxy", address});
  for (const char* variable : {"http_proxy", "https_proxy"}) {
    auto command = invocation(
        powershell, {"-Command", QStringLiteral("[System.Environment]::SetEnvironmentVariable(\"%1\",$env:%2)")
                                     .arg(variable, kAddressVariable)});
    command.environment.insert(kAddressVariable, address);
    commands << command;
  }
  return commands;
}

}  // namespace zelk::v2ray
