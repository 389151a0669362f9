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

// This process's live children (zombies left out).
inline QList<ChildProgram> liveChildren() {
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
    if (rest.size() < 2 || rest[1] != self || rest[0] == QLatin1String("Z")) {
      continue;
    }
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
    const auto args = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().split('\0') : QList<QByteArray>{};
    found.append({text.mid(open + 1, close - open - 1), args, entry.toLongLong()});
  }
  return found;
}

// The names of this process's live child programs.
inline QStringList childPrograms() {
  QStringList names;
  for (const auto& child : liveChildren()) {
    names << child.name;
  }
  return names;
}

inline bool tunnelProgramsRunning() {
  const auto names = childPrograms();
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
