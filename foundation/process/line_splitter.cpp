/*
 * Scans each chunk for line endings, carrying an unfinished line and a trailing carriage return
 * over from one push to the next, until finish hands out what is left.
 */
#include "foundation/process/line_splitter.h"

namespace zelk::process {

QList<QByteArray> LineSplitter::push(const QByteArray& chunk) {
  QList<QByteArray> lines;
  qsizetype start = 0;
  if (_afterCarriageReturn && chunk.startsWith('\n')) {
    start = 1;
  }
  // An empty chunk leaves the flag set, so "b\r", "", "\nc" still holds one line ending, not two.
  if (!chunk.isEmpty()) {
    _afterCarriageReturn = false;
  }
  for (qsizetype i = start; i < chunk.size(); ++i) {
    const char c = chunk.at(i);
    if (c != '\n' && c != '\r') {
      continue;
    }
    _partial.append(chunk.constData() + start, i - start);
    lines.append(std::exchange(_partial, {}));
    if (c == '\r') {
      if (i + 1 == chunk.size()) {
        _afterCarriageReturn = true;
      } else if (chunk.at(i + 1) == '\n') {
        ++i;
      }
    }
    start = i + 1;
  }
  _partial.append(chunk.constData() + start, chunk.size() - start);
  return lines;
}

std::optional<QByteArray> LineSplitter::finish() {
  _afterCarriageReturn = false;
  if (_partial.isEmpty()) {
    return std::nullopt;
  }
  return std::exchange(_partial, {});
}

}  // namespace zelk::process
