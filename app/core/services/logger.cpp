/*
 * Formats error reports and sends each to the replaceable sink, or to standard error when none is
 * set. One report may span several text lines.
 */
#include "app/core/services/logger.h"

#include <QDateTime>

#include <cstdio>

namespace zelk::app {
namespace {

Logger::Sink& sink() {
  // A function-local static is built on first use, so logging works even during static
  // initialisation.
  static Logger::Sink current;
  return current;
}

void emitLine(const QString& line) {
  if (const auto& target = sink()) {
    target(line);
    return;
  }
  const QByteArray bytes = line.toUtf8();
  std::fprintf(stderr, "%s\n", bytes.constData());
  std::fflush(stderr);
}

}  // namespace

void Logger::error(const QString& message, const QString& error, const QString& stackTrace) {
  try {
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    emitLine(QStringLiteral("[ERROR %1] %2").arg(now, message));
    if (!error.isEmpty()) {
      emitLine(QStringLiteral("[ERROR DETAILS] ") + error);
    }
    if (!stackTrace.isEmpty()) {
      emitLine(QStringLiteral("[STACK TRACE]\n") + stackTrace);
    }
  } catch (...) {
    // Logging never fails the caller.
  }
}

// The parameter hides the function of the same name, hence the qualified call.
void Logger::setSink(Sink sink) { zelk::app::sink() = std::move(sink); }

}  // namespace zelk::app
