#pragma once

// What a test program has started and left running: its live child programs, read from /proc.

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

namespace zelk::testing {

struct ChildProgram {
  QString name;
  QList<QByteArray> args;
  qint64 pid = 0;
};

// This process's children; zombies (ended, not yet reaped by the event loop) only when asked.
inline QList<ChildProgram> children(bool withZombies) {
  QList<ChildProgram> found;
  const auto self = QString::number(::getpid());
  for (const auto& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat.open(QIODevice::ReadOnly)) {
      continue;
    }
    const auto text = QString::fromLatin1(stat.readAll());
    const auto open = text.indexOf('(');
    const auto close = text.lastIndexOf(')');
    if (open < 0 || close < 0) {
      continue;
    }
    const auto rest = text.mid(close + 2).split(' ');
    if (rest.size() < 2 || rest[1] != self || (!withZombies && rest[0] == QLatin1String("Z"))) {
      continue;
    }
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
    const auto args = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().split('\0') : QList<QByteArray>{};
    found.append({text.mid(open + 1, close - open - 1), args, entry.toLongLong()});
  }
  return found;
}

// This process's live children.
inline QList<ChildProgram> liveChildren() { return children(false); }

// The names of this process's child programs.
inline QStringList childPrograms(bool withZombies = false) {
  QStringList names;
  for (const auto& child : children(withZombies)) {
    names << child.name;
  }
  return names;
}

inline bool tunnelProgramsRunning() {
  const auto names = childPrograms();
  return names.contains("fake_xray") || names.contains("fake_singbox") || names.contains("xray") ||
         names.contains("sing-box");
}

// Running, or ended and not yet reaped: whoever waits for their end has not heard it yet.
inline bool tunnelProgramsLeft() {
  const auto names = childPrograms(true);
  return names.contains("fake_xray") || names.contains("fake_singbox") || names.contains("xray") ||
         names.contains("sing-box");
}

// The process ids of one program's tunnel runs.
inline QList<qint64> tunnelPids(const QString& program) {
  QList<qint64> pids;
  for (const auto& child : liveChildren()) {
    if (child.args.size() >= 2 && QFileInfo(QString::fromLocal8Bit(child.args[0])).fileName() == program &&
        child.args[1] == "run") {
      pids.append(child.pid);
    }
  }
  return pids;
}

// The tunnel runs of one program ("xray run ...", "sing-box run ..."), not xray's short
// statistics queries.
inline int runningTunnels(const QString& program) { return static_cast<int>(tunnelPids(program).size()); }

}  // namespace zelk::testing
