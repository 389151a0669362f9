#include "app/screens/devices/camera_frame_source.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace zelk::screens {
namespace {

// The camera stack is a module beside the executable, loaded only when a source is made: a
// process that never opens a scanner maps none of it.
TEST(CameraFrameSource, LoadsTheModuleOnlyWhenMadeAndReportsNoCamera) {
  ASSERT_TRUE(QFileInfo::exists(CameraFrameSource::modulePath())) << qPrintable(CameraFrameSource::modulePath());
  const auto mapped = [] {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia");
  };
  EXPECT_FALSE(mapped()) << "linked into the program";

  CameraFrameSource source;
  EXPECT_TRUE(source.hasFeed());
  EXPECT_TRUE(mapped());
  // This machine has no camera: said once per start, never active.
  QSignalSpy unavailable(&source, &QrFrameSource::unavailable);
  if (!source.isAvailable()) {
    source.start();
    ASSERT_EQ(unavailable.count(), 1);
    EXPECT_EQ(unavailable.at(0).at(0).toString(), QStringLiteral("No camera"));
    EXPECT_FALSE(source.isActive());
  }
  // A second source shares the loaded module.
  CameraFrameSource another;
  EXPECT_TRUE(another.hasFeed());
}

}  // namespace
}  // namespace zelk::screens
