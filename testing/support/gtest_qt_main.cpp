#include <QApplication>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC 12's sanitizer runtime takes a thread-local block of a module loaded at run time that
// malloc happened to place 16 bytes into a page for the header of glibc 2.19's blocks, and
// reads the allocator's own chunk header before it as that block's bounds: the leak check at
// exit then scans a wild range and its tracer dies of SIGSEGV. Which block lands there depends
// on every allocation before it, so any change of the heap's history can bring it on (the
// media backend's libraries, loaded when the camera is looked for, each hold such a block).
// Since glibc 2.25 those blocks are ordinary heap blocks, reached through the thread's vector
// of them, so the check needs no guess at their bounds: it is told not to make one.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

// Tests run without a display: widgets render on the offscreen platform.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
