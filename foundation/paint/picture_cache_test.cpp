#include "foundation/paint/cached_picture.h"
#include "foundation/paint/picture_cache.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zelk::paint {
namespace {

struct Key {
  int size;
  QString name;
  bool operator==(const Key&) const = default;
};
size_t qHash(const Key& k, size_t seed = 0) { return qHashMulti(seed, k.size, k.name); }

QImage picture(int side = 10) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  return image;
}

void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
  }
}

TEST(PictureCache, EvictsTheLeastRecentlyUsedByCountAndBytes) {
  PictureCache<Key> cache(2, 1 << 20);
  cache.insert({1, "a"}, picture());
  cache.insert({1, "b"}, picture());
  EXPECT_TRUE(cache.find({1, "a"}).has_value());  // a is now the most recent
  cache.insert({1, "c"}, picture());
  EXPECT_TRUE(cache.contains({1, "a"}));
  EXPECT_FALSE(cache.contains({1, "b"}));
  EXPECT_TRUE(cache.contains({1, "c"}));
  EXPECT_FALSE(cache.contains({2, "a"}));  // every field of the key counts

  PictureCache<int> bytes(100, 2 * picture().sizeInBytes());
  for (int key : {1, 2, 3}) {
    bytes.insert(key, picture());
  }
  EXPECT_EQ(bytes.size(), 2u);
  EXPECT_LE(bytes.bytes(), 2 * picture().sizeInBytes());
  // The newest always stays, even alone over the limit.
  bytes.insert(4, picture(400));
  EXPECT_EQ(bytes.size(), 1u);
  EXPECT_TRUE(bytes.contains(4));
  bytes.setLimits(100, 0);
  EXPECT_EQ(bytes.size(), 0u);
  EXPECT_EQ(bytes.bytes(), 0);
}

// Every cache empties at once (the window hidden in the tray), a widget's own picture too, and
// each keeps working afterwards.
TEST(PictureCache, ReleaseAllEmptiesEveryCache) {
  PictureCache<int> a(4, 1 << 20);
  auto b = std::make_unique<PictureCache<QString>>(4, 1 << 20);
  CachedPicture<int> own;
  a.insert(1, picture());
  b->insert("b1", picture());
  QImage target = picture(20);
  {
    QPainter p(&target);
    own.draw(p, QRegion(0, 0, 20, 20), QSize(20, 20), 7, [](QPainter&) {});
  }
  EXPECT_GE(PictureCacheBase::allBytes(), 2 * picture().sizeInBytes() + picture(20).sizeInBytes());
  const qint64 withB = PictureCacheBase::allBytes();
  b.reset();
  EXPECT_EQ(PictureCacheBase::allBytes(), withB - picture().sizeInBytes());
  PictureCacheBase::releaseAll();
  EXPECT_EQ(a.size(), 0u);
  EXPECT_TRUE(own.image().isNull());
  EXPECT_EQ(a.bytes() + own.bytes(), 0);
  a.insert(2, picture());
  EXPECT_TRUE(a.contains(2));
}

// A picture stays while a widget that shows it is on show: two tabs share one, each has one of
// its own, and one was stored for nobody. Hiding a tab lets its own go; the shared one goes with
// the last tab that showed it; the window's hide takes what its widgets showed; a widget that goes
// takes what only it used. The unused one stays until released.
TEST(PictureCache, APictureGoesOnceNoWidgetOnShowUsesIt) {
  QWidget window;
  window.resize(100, 100);
  auto* first = new QWidget(&window);
  auto* second = new QWidget(&window);
  window.show();
  settle();
  ASSERT_TRUE(first->isVisible() && second->isVisible());

  PictureCache<QString> cache(16, 1 << 20);
  cache.insert("first", picture(), first);
  cache.insert("shared", picture(), first);
  cache.insert("second", picture(), second);
  EXPECT_TRUE(cache.find("shared", second).has_value());
  cache.insert("nobody's", picture(), nullptr);

  first->hide();
  EXPECT_FALSE(cache.contains("first"));
  EXPECT_TRUE(cache.contains("shared"));
  EXPECT_TRUE(cache.contains("second"));
  second->hide();
  EXPECT_FALSE(cache.contains("shared"));
  EXPECT_FALSE(cache.contains("second"));
  EXPECT_TRUE(cache.contains("nobody's"));

  // Shown again, what is drawn again is kept again, until the window hides.
  first->show();
  second->show();
  cache.insert("first", picture(), first);
  EXPECT_FALSE(cache.find("shared", first).has_value());
  cache.insert("shared", picture(), first);
  (void)cache.find("shared", second);
  window.hide();
  EXPECT_FALSE(cache.contains("first"));
  EXPECT_FALSE(cache.contains("shared"));

  // A widget that goes while shown, and one that never showed: each takes what only it used.
  window.show();
  settle();
  cache.insert("first", picture(), first);
  cache.insert("shared", picture(), first);
  (void)cache.find("shared", second);
  delete first;
  EXPECT_FALSE(cache.contains("first"));
  EXPECT_TRUE(cache.contains("shared"));
  auto* hidden = new QWidget;
  cache.insert("hidden's", picture(), hidden);
  EXPECT_TRUE(cache.contains("hidden's"));  // kept while it may still show
  delete hidden;
  EXPECT_FALSE(cache.contains("hidden's"));

  // An evicted picture stored again for a shown widget is counted as shown once more.
  PictureCache<QString> small(1, 1 << 20);
  small.insert("a", picture(), second);
  small.insert("b", picture(), second);
  small.insert("a", picture(), second);
  second->hide();
  EXPECT_EQ(small.size(), 0u);
  EXPECT_TRUE(cache.contains("nobody's"));
}

// The widget a picture is drawn for: the one the painter paints, else the innermost scope's.
TEST(PictureCache, DrawingForNamesTheWidgetAPictureIsDrawnFor) {
  class Probe : public QWidget {
   public:
    QWidget* seen = nullptr;

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      seen = drawingFor(p);
    }
  };
  QWidget outer;
  Probe probe;
  probe.resize(10, 10);
  EXPECT_EQ(DrawingFor::current(), nullptr);
  {
    const DrawingFor scope(&outer);
    QImage image = picture();
    QPainter p(&image);
    EXPECT_EQ(drawingFor(p), &outer);
    {
      const DrawingFor inner(&probe);
      EXPECT_EQ(drawingFor(p), &probe);
    }
    EXPECT_EQ(DrawingFor::current(), &outer);
    (void)probe.grab();
    EXPECT_EQ(probe.seen, &probe);
  }
  EXPECT_EQ(DrawingFor::current(), nullptr);
}

// A picture is made once however many ask: the waiters run when it is finished (a waiter whose
// context went does not), a failure keeps nothing and frees the key, and a picture finished after
// the cache was emptied is not kept.
TEST(PictureCache, RendersOnceAndKeepsOnlyWhatFinishesInItsGeneration) {
  PictureCache<int> cache(8, 1 << 20);
  const quint64 ticket = cache.startRender(1);
  ASSERT_NE(ticket, 0u);
  EXPECT_EQ(cache.startRender(1), 0u);
  EXPECT_TRUE(cache.isRendering(1));
  int ready = 0;
  auto context = std::make_unique<QObject>();
  cache.whenReady(1, nullptr, [&] { ++ready; });
  cache.whenReady(1, context.get(), [&] { ++ready; });
  auto gone = std::make_unique<QObject>();
  cache.whenReady(1, gone.get(), [&] { ready += 100; });
  gone.reset();
  EXPECT_TRUE(cache.finishRender(1, ticket, picture()));
  EXPECT_EQ(ready, 2);
  EXPECT_FALSE(cache.isRendering(1));
  EXPECT_TRUE(cache.contains(1));
  EXPECT_EQ(cache.startRender(1), 0u);  // kept

  const quint64 failing = cache.startRender(2);
  EXPECT_FALSE(cache.finishRender(2, failing, QImage()));
  EXPECT_FALSE(cache.contains(2));
  EXPECT_NE(cache.startRender(2), 0u);

  const quint64 early = cache.startRender(3);
  cache.clear();
  EXPECT_FALSE(cache.isRendering(3));
  const quint64 late = cache.startRender(3);
  cache.whenReady(3, nullptr, [&] { ++ready; });
  // The one from before the clear neither keeps its picture nor ends the one after it.
  EXPECT_FALSE(cache.finishRender(3, early, picture()));
  EXPECT_FALSE(cache.contains(3));
  EXPECT_TRUE(cache.isRendering(3));
  EXPECT_EQ(ready, 3);
  EXPECT_TRUE(cache.finishRender(3, late, picture()));
  EXPECT_TRUE(cache.contains(3));
}

// Renderings end in any order on a pool: the picture asked for last stays whichever ends first,
// and asking again for one on its way counts as its use.
TEST(PictureCache, RenderingsThatEndOutOfOrderKeepTheLatestAskedFor) {
  struct Case {
    const char* name;
    std::vector<int> asked;     // startRender, or asking again, in this order
    std::vector<int> finished;  // finishRender in this order
    std::vector<int> kept;
  };
  const Case cases[] = {
      {"in order", {1, 2, 3}, {1, 2, 3}, {2, 3}},
      {"the last ends first", {1, 2, 3}, {3, 2, 1}, {2, 3}},
      {"the last ends between", {1, 2, 3}, {2, 3, 1}, {2, 3}},
      {"the first asked again", {1, 2, 3, 1}, {1, 2, 3}, {1, 3}},
  };
  for (const Case& c : cases) {
    PictureCache<int> cache(2, 1 << 20);
    QHash<int, quint64> tickets;
    for (const int key : c.asked) {
      if (const quint64 t = cache.startRender(key)) {
        tickets.insert(key, t);
      }
    }
    for (const int key : c.finished) {
      cache.finishRender(key, tickets.value(key), picture());
    }
    std::vector<int> kept;
    for (const int key : {1, 2, 3}) {
      if (cache.contains(key)) {
        kept.push_back(key);
      }
    }
    EXPECT_EQ(kept, c.kept) << c.name;
  }
  // A picture kept by hand is used later than one whose rendering started before it.
  PictureCache<int> cache(1, 1 << 20);
  const quint64 ticket = cache.startRender(1);
  cache.insert(2, picture());
  cache.finishRender(1, ticket, picture());
  EXPECT_FALSE(cache.contains(1));
  EXPECT_TRUE(cache.contains(2));
}

// A picture painted off screen for a widget (a list drawing rows into its layer) is that
// widget's and goes when it hides, the pixels lent to it too; lent pixels of the right size are
// painted into rather than new ones.
TEST(CachedPicture, APicturePaintedForAWidgetGoesWhenItHides) {
  QWidget list;
  list.resize(40, 40);
  list.show();
  settle();
  CachedPicture<int> row;
  const auto paintRow = [&] {
    const DrawingFor drawing(&list);
    return row.picture(1, QSize(20, 10), 1.0, [](QPainter& p) { p.fillRect(0, 0, 20, 10, Qt::red); });
  };
  EXPECT_EQ(paintRow().pixel(5, 5), qRgb(255, 0, 0));
  EXPECT_TRUE(row.holds(1, QSize(20, 10), 1.0));
  EXPECT_FALSE(row.holds(2, QSize(20, 10), 1.0));

  QImage lent = row.take();
  EXPECT_TRUE(row.image().isNull());
  const uchar* pixels = lent.constBits();
  row.adopt(std::move(lent));
  EXPECT_EQ(paintRow().constBits(), pixels);
  EXPECT_EQ(row.renders(), 2);

  list.hide();
  EXPECT_TRUE(row.image().isNull());
  EXPECT_EQ(row.bytes(), 0);
  // Shown again: painted again at its next draw.
  list.show();
  EXPECT_EQ(paintRow().pixel(5, 5), qRgb(255, 0, 0));
  EXPECT_EQ(row.renders(), 3);

  // Given its owner, a picture is watched before its first draw.
  QWidget owner;
  owner.show();
  settle();
  CachedPicture<int> owned(&owner);
  (void)owned.picture(1, QSize(4, 4), 1.0, [](QPainter&) {});
  owned.adopt(picture(4));
  owner.hide();
  EXPECT_EQ(owned.bytes(), 0);
}

// A picture laid again is laid by its runs: over the same pixels it leaves what Qt's own drawing
// of it leaves, and a picture painted anew at the same size is not laid by the old one's runs.
TEST(CachedPicture, LaidAgainItLeavesWhatQtLeavesAndNewContentIsLaidWhole) {
  const QSize size(240, 60);
  QImage under(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      under.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, (x + y) & 255));
    }
  }
  const auto ink = [](int left) {
    return [left](QPainter& p) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setBrush(QColor(255, 255, 255, 150));
      p.setPen(Qt::NoPen);
      p.drawEllipse(QRectF(left + 0.5, 10.25, 40, 30));
    };
  };
  CachedPicture<int> page;
  // Content 1 drawn twice (the second time by its runs), then content 2 at the same size, twice.
  for (const int key : {1, 1, 2, 2}) {
    QImage ours = under.copy();
    {
      QPainter p(&ours);
      page.draw(p, QRegion(QRect(QPoint(0, 0), size)), size, key, ink(key == 1 ? 10 : 180));
    }
    QImage theirs = under.copy();
    {
      QPainter p(&theirs);
      p.drawImage(QPointF(0, 0), page.image());
    }
    EXPECT_EQ(ours, theirs) << "content " << key;
  }
  EXPECT_EQ(page.renders(), 2);
}

}  // namespace
}  // namespace zelk::paint
