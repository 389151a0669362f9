#include "foundation/paint/cached_picture.h"
#include "foundation/paint/straight_target.h"
#include "testing/support/premultiplied_noise.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPicture>
#include <QWidget>
#include <gtest/gtest.h>

#include <random>

namespace zelk::paint {
namespace {

using zelk::testing::premultipliedNoise;

// An opaque widget with a busy pattern beneath the pictures.
class Ground : public QWidget {
 public:
  Ground() { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(QPointF(0, 0), QPointF(width(), height()));
    g.setColorAt(0, QColor(200, 30, 90));
    g.setColorAt(1, QColor(10, 220, 140));
    p.fillRect(rect(), g);
  }
};

// Draws its picture with drawImageInRegion within its paint event's region.
class Picture : public QWidget {
 public:
  Picture(QImage image, QPointF at, QWidget* parent) : QWidget(parent), image(std::move(image)), at(at) {}
  QImage image;
  QPointF at;
  int straight = 0;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    straight += StraightTarget::of(p, image.devicePixelRatio()).has_value();
    drawImageInRegion(p, at, image, event->region());
  }
};

// Laid straight into an image (a window's backing store, a render), a picture leaves the pixels
// QPainter leaves drawing it through a clip of the same region: premultiplied and Alpha8
// pictures, over the whole widget and over parts of it made of several rectangles, at offsets,
// at one and two device pixels to the logical one.
TEST(StraightTarget, LaysPicturesAsQPainterDrawsThem) {
  QImage alpha(90, 70, QImage::Format_Alpha8);
  std::mt19937 random(5);
  for (int y = 0; y < alpha.height(); ++y) {
    for (int x = 0; x < alpha.width(); ++x) {
      alpha.scanLine(y)[x] = static_cast<uchar>(random() % 3 == 0 ? 0 : random() % 256);
    }
  }
  const struct {
    QImage image;
    QPointF at;
  } pictures[] = {
      {premultipliedNoise(120, 90, 1), {3, 4}}, {alpha, {-5, 10}}, {premultipliedNoise(240, 180, 2, 2.0), {2.5, 1}}};
  const struct {
    QPoint offset;
    QRegion part;
  } renders[] = {{{0, 0}, QRegion(0, 0, 180, 140)},
                 {{7, 3}, QRegion(20, 15, 60, 40) + QRegion(50, 40, 70, 50) + QRegion(0, 100, 30, 8)},
                 {{-9, -4}, QRegion(30, 30, 100, 90)}};
  const QPoint childAt(13, 7);
  for (const auto& picture : pictures) {
    const qreal dpr = picture.image.devicePixelRatio();
    for (const auto& render : renders) {
      Ground ground;
      ground.resize(180, 140);
      auto* child = new Picture(picture.image, picture.at, &ground);
      child->setGeometry(QRect(childAt, QSize(140, 110)));
      ground.ensurePolished();
      QImage straight(static_cast<int>(200 * dpr), static_cast<int>(160 * dpr), QImage::Format_ARGB32_Premultiplied);
      straight.setDevicePixelRatio(dpr);
      straight.fill(Qt::black);
      QImage drawn = straight.copy();
      ground.render(&straight, render.offset, render.part);
      EXPECT_GT(child->straight, 0) << "into an image the picture is laid straight";
      // The reference: the ground alone, then the picture through QPainter's clip of the part.
      child->hide();
      ground.render(&drawn, render.offset, render.part);
      {
        QPainter p(&drawn);
        p.translate(render.offset - render.part.boundingRect().topLeft());
        p.setClipRegion(render.part & QRect(childAt, child->size()));
        p.translate(childAt);
        p.drawImage(picture.at, picture.image);
      }
      EXPECT_EQ(drawn, straight) << picture.image.format() << " at " << picture.at.x() << "," << picture.at.y()
                                 << ", rendered at " << render.offset.x() << "," << render.offset.y();
    }
  }
}

// Only a plain translation by whole device pixels at full opacity in source-over is written
// straight; the target's origin and the pixels allowed follow the painter's translation and clip.
TEST(StraightTarget, IsOnlyForPlainTranslationsOfARasterImage) {
  QImage image(100, 80, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&image);
    p.translate(10, 5);
    p.setClipRect(QRect(0, 0, 20, 10));
    const auto target = StraightTarget::of(p, 1.0);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->origin(), QPoint(10, 5));
    EXPECT_EQ(target->allowed(), QRegion(10, 5, 20, 10));
    EXPECT_EQ(target->covering(QRegion(15, 5, 10, 10)), QRegion(25, 10, 5, 5));
    EXPECT_FALSE(StraightTarget::of(p, 2.0).has_value()) << "another ratio";
    p.setOpacity(0.5);
    EXPECT_FALSE(StraightTarget::of(p, 1.0).has_value()) << "an opacity";
    p.setOpacity(1.0);
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    EXPECT_FALSE(StraightTarget::of(p, 1.0).has_value()) << "another mode";
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.translate(0.5, 0);
    EXPECT_FALSE(StraightTarget::of(p, 1.0).has_value()) << "a fraction of a pixel";
    p.translate(-0.5, 0);
    p.rotate(10);
    EXPECT_FALSE(StraightTarget::of(p, 1.0).has_value()) << "a rotation";
  }
  {
    image.setDevicePixelRatio(2.0);
    QPainter p(&image);
    p.translate(3, 2);
    const auto target = StraightTarget::of(p, 2.0);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->origin(), QPoint(6, 4));
    EXPECT_EQ(target->covering(QRegion(0, 0, 4, 3)), QRegion(6, 4, 8, 6));
  }
  QImage indexed(10, 10, QImage::Format_Grayscale8);
  QPainter g(&indexed);
  EXPECT_FALSE(StraightTarget::of(g, 1.0).has_value()) << "a format of other pixels";
  g.end();
  QPicture recording;
  QPainter q(&recording);
  EXPECT_FALSE(StraightTarget::of(q, 1.0).has_value()) << "a recording";
}

}  // namespace
}  // namespace zelk::paint
