#pragma once

#include <QFile>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define ZELK_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELK_HEAP_FROM_SANITIZER 1
#endif
#endif

#ifdef ZELK_HEAP_FROM_SANITIZER
// The sanitizer's count of bytes allocated and not yet freed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelk::testing {

namespace detail {

// A "<field>: <n> kB" line of /proc/self/status, in bytes; -1 when unreadable.
inline qint64 statusBytes(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) {
    return -1;
  }
  const QByteArray prefix = QByteArray(field) + ':';
  for (const auto& line : status.readAll().split('\n')) {
    if (line.startsWith(prefix)) {
      return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
  }
  return -1;
}

}  // namespace detail

// The process's resident high-water mark, which resetResidentPeak() brings down to what is
// resident now.
// Bytes allocated and not yet freed; -1 where the allocator cannot tell.
inline qint64 liveHeapBytes() {
#if defined(ZELK_HEAP_FROM_SANITIZER)
  return qint64(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
  const auto info = mallinfo2();
  return qint64(info.uordblks + info.hblkhd);
#else
  return -1;
#endif
}

inline qint64 peakResidentBytes() { return detail::statusBytes("VmHWM"); }
inline qint64 residentBytes() { return detail::statusBytes("VmRSS"); }
inline void resetResidentPeak() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) {
    refs.write("5");
  }
}

// The peak of what the process holds, over its threads, from its making to stop(). Under the
// address sanitizer the resident size also counts freed blocks it keeps back to catch late uses
// (up to 256 MB): there the live heap is sampled instead, every millisecond.
class PeakGrowth {
 public:
  PeakGrowth() {
    resetResidentPeak();
    _residentBefore = residentBytes();
#ifdef ZELK_HEAP_FROM_SANITIZER
    _before = qint64(__sanitizer_get_current_allocated_bytes());
    _peak = _before;
    _sampler = std::thread([this] {
      while (!_stop) {
        const auto now = qint64(__sanitizer_get_current_allocated_bytes());
        qint64 peak = _peak;
        while (now > peak && !_peak.compare_exchange_weak(peak, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
#else
    _before = _residentBefore;
#endif
  }
  ~PeakGrowth() { stop(); }
  PeakGrowth(const PeakGrowth&) = delete;
  PeakGrowth& operator=(const PeakGrowth&) = delete;

  // Ends the sampling; the growth of the live heap (or of the resident size without the sanitizer).
  qint64 stop() {
#ifdef ZELK_HEAP_FROM_SANITIZER
    if (_sampler.joinable()) {
      _stop = true;
      _sampler.join();
    }
    return _peak - _before;
#else
    return peakResidentBytes() - _before;
#endif
  }
  // The resident high-water mark's growth, whatever it counts.
  [[nodiscard]] qint64 resident() const { return peakResidentBytes() - _residentBefore; }

 private:
  qint64 _before = 0;
  qint64 _residentBefore = 0;
  std::atomic<qint64> _peak = 0;
  std::atomic<bool> _stop = false;
  std::thread _sampler;
};

}  // namespace zelk::testing
