#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace zelk::process {

// Turns output chunks into whole lines. A line ends at "\n", "\r\n" or a lone "\r";
// the ending is dropped, empty lines are kept. A partial last line waits for more.
class LineSplitter {
 public:
  // The lines this chunk completes.
  [[nodiscard]] QList<QByteArray> push(const QByteArray& chunk);
  // The partial last line, once no more output will come.
  [[nodiscard]] std::optional<QByteArray> finish();

 private:
  QByteArray _partial;
  // The previous chunk ended in "\r": a "\n" opening the next one belongs to it.
  bool _afterCarriageReturn = false;
};

}  // namespace zelk::process
