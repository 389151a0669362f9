#pragma once

#include <chrono>

class QThreadPool;

namespace zelk::process {

// How the process's shared worker pool runs: Qt's raster engine splits every large fill and
// scaled image into slices on it while the UI thread waits, and pictures are rendered and
// decoded there. Left alone it starts one thread per core and keeps each idle for 30 s, and
// every one of them keeps the stack pages a fill touched (about 60 KB): a 15-core machine
// carried 15 such threads on every tab and in the tray.
class WorkerPoolSettings {
 public:
  // A few slices at a time are as quick for the window's fills, which are bound by memory.
  static constexpr int kMaxThreads = 4;
  // An idle thread ends after this; a tab's steps reuse the ones that are busy.
  static constexpr std::chrono::milliseconds kExpiry{2000};

  // Sets `pool`'s limits; the process's shared pool when none is given.
  static void apply(QThreadPool* pool = nullptr);
};

}  // namespace zelk::process
