/*
 * Plays a picture sequence that follows the slider's thumb, under a title, subtitle and badge that
 * enter in turn, and leaves for the next screen once the slide is done. The slider only sets a
 * progress; a timer then steps the shown picture towards the matching number, and WelcomeFrames
 * decodes around it. The first decode result shows the slider and starts the entrance, whose ticks
 * run the layout. Completion waits until the last picture is reached, then stores the flag before
 * it navigates.
 */
#include "app/screens/entry/welcome_screen.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_gradients.h"
#include "app/core/utils/scale_layout.h"
#include "app/core/utils/window_metrics.h"
#include "app/core/widgets/text/app_header.h"
#include "app/screens/entry/entry_assets.h"
#include "app/screens/entry/entry_paint.h"
#include "app/screens/entry/welcome_frames.h"
#include "app/screens/entry/welcome_slider.h"
#include "foundation/animation/app_lifecycle.h"
#include "foundation/di/service_locator.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/decoded_image_cache.h"
#include "foundation/storage/preferences_store.h"
#include "foundation/view/navigator.h"

#include <QGraphicsOpacityEffect>
#include <QLoggingCategory>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zelk::screens {

namespace {
Q_LOGGING_CATEGORY(lcWelcome, "zelk.screens.welcome")

using D = WelcomeDesign;

QString text(const char* key) { return i18n::Translator::instance().tr(QString::fromLatin1(key)); }
double value(double t, D::Interval i) { return EntryPaint::interval(t, i.begin, i.end); }

// The hero's fade baked into each frame as it is decoded: the pictures fill their box, so the
// mask's rows are the picture's rows, and a step only copies the next one to the screen.
QImage bakeHeroMask(QImage image) {
  const int h = image.height();
  for (int y = 0; y < h; ++y) {
    const double t = h > 1 ? double(y) / (h - 1) : 0;
    const double alpha =
        t <= EntryPaint::kHeroMaskStart ? 1.0
        : t >= EntryPaint::kHeroMaskEnd
            ? 0.0
            : 1.0 - (t - EntryPaint::kHeroMaskStart) / (EntryPaint::kHeroMaskEnd - EntryPaint::kHeroMaskStart);
    // Scaled to 256 rather than 255 so that full alpha leaves a pixel as it was: 255 * 256 >> 8 is
    // 255. At half alpha a is 128 and 200 becomes 100.
    const int a = static_cast<int>(std::lround(alpha * 256));
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = line[x];
      // Colour is scaled along with alpha, which is right only for premultiplied 32-bit pixels.
      line[x] = qRgba(qRed(p) * a >> 8, qGreen(p) * a >> 8, qBlue(p) * a >> 8, qAlpha(p) * a >> 8);
    }
  }
  return image;
}

const QString kOnboardingKey = QStringLiteral("onboarding_complete");
}  // namespace

QString WelcomeDesign::framePath(const QString& folder, int n) {
  return folder + QStringLiteral("/frame_") + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')) +
         QStringLiteral(".webp");
}

int WelcomeDesign::targetFrame(double progress) {
  // Halves round upwards.
  const int step = static_cast<int>(std::floor(progress * 96 + 0.5));
  // Progress 0 gives picture 1, 0.5 gives 49 and 1 gives 97; values outside 0 to 1 end at the
  // first or last picture.
  return std::clamp(step, 0, 96) + 1;
}

// Worked out afresh from the window on each call and not stored. words and wordTexts run in
// parallel: the same index is the place and the text of one title piece.
struct WelcomeScreen::Geometry {
  ui::FormFactor form = ui::FormFactor::Phone;
  double sf = 1;
  QRectF hero;
  QRectF badge;
  QRectF title;
  std::vector<QPointF> words;
  QStringList wordTexts;
  ui::TextStyle titleStyle;
  QRectF subtitle;
  ui::TextStyle subtitleStyle;
  QRectF track;
};

WelcomeScreen::WelcomeScreen(std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent), _onComplete(std::move(onComplete)), _entrance(D::kEntrance) {
  setObjectName(QStringLiteral("WelcomeScreen"));
  // Qt does not clear behind the widget with this set, so paintEvent has to cover the whole area
  // with the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  _slider = new SlideToStart([this] { _scheduleCompletion(); }, [this](double p) { _setProgress(p); }, this);
  _slider->setLabel(text("v2.welcome.slide_to_start"));
  _slider->setVisible(false);
  _badge = QImage(entryAssetPath(QStringLiteral("assets/images/credit_badge.png")));
  _entranceTick = _entrance.addListener([this](double) { _layout(); });
  // Has to come after the slider is made, since _layout moves and scales it.
  ui::ScaleLayout::install(this, [this](const ui::ResponsiveScale&) { _layout(); });
  // The frame timer pauses with the application.
  _lifecycle = anim::AppLifecycle::instance().listen([this](anim::AppLifecycleState) { _syncFrameTimer(); });
  // The sequence is chosen once the screen knows its window: after the first frame.
  _loadStart = time::Clock::global().singleShot(time::Duration{0}, [this] { _load(); });
}

WelcomeScreen::~WelcomeScreen() { _frameTimer.cancel(); }

void WelcomeScreen::_load() {
  const auto scale = ui::ResponsiveScale::of(this);
  _folder = scale.isTablet() ? QStringLiteral("assets/images/hf_tablet") : QStringLiteral("assets/images/hf_mobile");
  _folderPath = entryAssetPath(_folder);
  // The path function copies the folder instead of holding this. The choice of folder is made once
  // here, so a window that later changes form keeps its sequence.
  _frames = std::make_unique<WelcomeFrames>([folder = _folderPath](int n) { return D::framePath(folder, n); },
                                            D::kFrames, bakeHeroMask);
  _frames->onDecoded([this](int n, const QImage& image) { _frameDecoded(n, image); });
  _frames->want(_frame, D::targetFrame(_progress));
}

void WelcomeScreen::_frameDecoded(int n, const QImage& image) {
  if (image.isNull()) {
    qCWarning(lcWelcome) << "Onboarding picture" << n << "could not be read from" << _folderPath;
  }
  // A failed first picture passes here too, so missing files leave the user with a usable slider
  // rather than an empty screen.
  if (!_loaded) {
    // The entrance and the track wait for the first picture only; the rest follow the thumb.
    _loaded = true;
    _slider->setVisible(true);
    _entrance.forward();
    _layout();
    const qint64 after = _sinceFirstPaint.isValid() ? _sinceFirstPaint.elapsed() : 0;
    qCInfo(lcWelcome).noquote() << QStringLiteral("Welcome: slider shown %1 ms after the first frame").arg(after);
  }
  // Pictures decoded ahead are not visible yet, so they cause no repaint.
  if (n == _frame) {
    update(frameRect());
  }
}

void WelcomeScreen::_setProgress(double progress) {
  _progress = progress;
  if (_frames) {
    _frames->want(_frame, D::targetFrame(_progress));
  }
  _syncFrameTimer();
}

// Starts or stops the timer from the current state alone, so it may be called at any time, and
// must be after a change to the progress, the picture or the completion flags. The timer runs only
// while there is a step to make, and an idle screen has no ticks.
void WelcomeScreen::_syncFrameTimer() {
  const bool paused = anim::AppLifecycle::instance().isPaused();
  const bool unsettled = _frame != D::targetFrame(_progress) || (_completionPending && _frame == D::kFrames);
  if (paused || !unsettled || _completed) {
    _frameTimer.cancel();
    return;
  }
  // A running timer is left as it is: restarting it on each slider movement would keep putting off
  // the next tick.
  if (!_frameTimer.isActive()) {
    _frameTimer = time::Clock::global().periodic(D::kFrameTick, [this] { _stepFrame(); });
  }
}

// Moves one picture per tick however far the target is, so a quick slide from picture 1 to 97
// still plays through in 96 ticks, and a thumb moving back plays it in reverse.
void WelcomeScreen::_stepFrame() {
  ++_ticks;
  const int target = D::targetFrame(_progress);
  if (_frame < target) {
    ++_frame;
  } else if (_frame > target) {
    --_frame;
  }
  if (_frames) {
    _frames->want(_frame, target);
  }
  update(frameRect());
  if (_completionPending && _frame == D::kFrames) {
    _completionPending = false;
    // Returns straight after, because the callback or the navigator may have taken this screen
    // down.
    _completeOnboarding();
    return;
  }
  _syncFrameTimer();
}

// The first call wins and later ones are ignored. If the pictures are still catching up with the
// thumb, completion is only marked as pending and _stepFrame carries it out on reaching the last
// one.
void WelcomeScreen::_scheduleCompletion() {
  if (_completionRequested) {
    return;
  }
  _completionRequested = true;
  _slider->setCompleting(true);
  if (_frame == D::kFrames) {
    _completeOnboarding();
  } else {
    _completionPending = true;
    _syncFrameTimer();
  }
}

void WelcomeScreen::_completeOnboarding() {
  if (_completed) {
    return;
  }
  // Set before the work below, so a call that comes back in during navigation returns at once and
  // _syncFrameTimer cannot start the timer again.
  _completed = true;
  _frameTimer.cancel();
  // The sequence is done with: its pictures go, and so do those other screens left.
  _frames.reset();
  // This empties the cache shared by the application, not just this screen's part. The picture on
  // screen survives in _shownFrame, so a repaint during the transition still has something to
  // draw.
  paint::DecodedImageCache::instance().clear();
  // Stored before anything navigates, so the shell never shows this screen twice.
  try {
    di::ServiceLocator::instance().get<storage::PreferencesStore>()->setBool(kOnboardingKey, true);
  } catch (const std::exception& error) {
    // A failed store is logged and the user still moves on.
    qCWarning(lcWelcome) << "Could not store that onboarding is complete:" << error.what();
  }
  // A given callback takes over entirely: the navigator is used only without one.
  if (_onComplete) {
    _onComplete();
    return;
  }
  if (auto* navigator = view::Navigator::of(this)) {
    (void)navigator->pushNamedAndRemoveAll(QStringLiteral("/home"));
  } else {
    qCWarning(lcWelcome) << "No navigator above the welcome screen";
  }
}

// Holds its own reference to the last picture found, so eviction from the window or the end of
// _frames cannot take it off the screen. The result is null only before the first picture has been
// found.
QImage WelcomeScreen::_frameImage() {
  if (_shownNumber == _frame && !_shownFrame.isNull()) {
    return _shownFrame;
  }
  if (_frames) {
    if (auto image = _frames->find(_frame)) {
      _shownFrame = *image;
      _shownNumber = _frame;
    }
  }
  // Until the next picture is decoded the one before stays.
  return _shownFrame;
}

WelcomeScreen::Geometry WelcomeScreen::_geometry() const {
  Geometry g;
  const auto scale = ui::ResponsiveScale::of(this);
  const double sf = scale.scaleFactor();
  const double w = width();
  const double h = height();
  g.form = scale.formFactor();
  g.sf = sf;
  const bool tablet = scale.isTablet();
  const QSizeF frameSize = tablet ? QSizeF(666, 720) : QSizeF(452, 520);
  const double aspect = frameSize.height() / frameSize.width();
  if (tablet) {
    const double heroW = 666.4 * h / 1194;
    // In a window 1194 high the picture is 666.4 wide, starts 142 from the top and is about 720.4
    // high, and all of it scales with the window's height alone.
    g.hero = QRectF((w - heroW) / 2, 142.0 * h / 1194, heroW, heroW * aspect);
  } else {
    // A phone's window is 393 sf wide, so the pictures overhang it by the same on each side;
    // a wider window gets them at its own scale, centred.
    const double heroW = D::kPhoneHeroWidth * sf;
    const double bottom = h - h * D::kPhoneHeroBottom;
    g.hero = QRectF((w - heroW) / 2, bottom - heroW * aspect, heroW, heroW * aspect);
  }
  const auto insets = ui::WindowMetrics::safeAreaInsets(this);
  const QSizeF badge(D::kBadgeWidth * sf, D::kBadgeHeight * sf);
  // Anchored to the bottom above the safe area; the tablet lift is not multiplied by sf, unlike
  // the badge's size.
  g.badge = QRectF((w - badge.width()) / 2, h - insets.bottom() - (tablet ? D::kTabletBadgeLift : 0) - badge.height(),
                   badge.width(), badge.height());

  const double colW = D::kColumnWidth * sf;
  const double colX = (w - colW) / 2;
  g.titleStyle = {ui::ZelkFonts::kRaleway, D::kTitleSize * sf, 700, 1.3, Qt::white};
  g.subtitleStyle = {ui::ZelkFonts::kRaleway, D::kSubtitleSize * sf, 600, 1.32,
                     QColor::fromRgba(EntryPaint::kSubtitle)};
  const ui::TextBlock sub(text("v2.welcome.subtitle"), g.subtitleStyle, colW);
  // Measured on a sample text, so the three title lines are equally high whatever the translation
  // says.
  const double lineH = ui::TextBlock(QStringLiteral("Ag"), g.titleStyle, colW).height();
  const double columnBottom = h - (65 * sf + h * D::kTrackBottom + 38 * sf);
  // The column is built upwards from its bottom: a subtitle that wraps onto one more line pushes
  // the title up and leaves the track where it is.
  double y = columnBottom - (3 * lineH + 16 * sf + sub.height());
  g.title = QRectF(colX, y, colW, 3 * lineH);
  g.wordTexts = {text("v2.welcome.title_line1"), text("v2.welcome.title_line2_part1"),
                 text("v2.welcome.title_line2_part2"), text("v2.welcome.title_line3_part1"),
                 text("v2.welcome.title_line3_part2")};
  // The huge width keeps a piece from wrapping, so this is its length on one line.
  auto widthOf = [&](const QString& s) { return ui::TextBlock(s, g.titleStyle, 100000).naturalWidth(); };
  // Piece 0 fills the first line, 1 and 2 share the second, 3 and 4 the third. The second piece of
  // a line starts where the first ends, with no gap added. The order must match wordTexts, because
  // _paintOver pairs them by index.
  g.words = {QPointF(colX, y), QPointF(colX, y + lineH), QPointF(colX + widthOf(g.wordTexts[1]), y + lineH),
             QPointF(colX, y + 2 * lineH), QPointF(colX + widthOf(g.wordTexts[3]), y + 2 * lineH)};
  y += 3 * lineH + 16 * sf;
  g.subtitle = QRectF(colX, y, colW, sub.height());
  const QSizeF track = QSizeF(_slider->size());
  g.track = QRectF((w - track.width()) / 2, h - h * D::kTrackBottom - track.height(), track.width(), track.height());
  return g;
}

void WelcomeScreen::_layout() {
  const auto scale = ui::ResponsiveScale::of(this);
  // Must come before _geometry, which reads the slider's size to place the track.
  _slider->setScaleFactor(scale.scaleFactor());
  const Geometry g = _geometry();
  const double v = value(_entrance.value(), D::kSlider);
  _slider->move(QPointF(g.track.left(), g.track.top() + (1 - v) * EntryPaint::kRiseElement).toPoint());
  if (v < 1) {
    // The slider is a child widget and paints itself, so its fade needs an effect. One is reused
    // through the entrance.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(_slider->graphicsEffect());
    if (!effect) {
      effect = new QGraphicsOpacityEffect(_slider);
      _slider->setGraphicsEffect(effect);
    }
    effect->setOpacity(v);
  } else if (_slider->graphicsEffect()) {
    // Setting null deletes the effect, and the slider paints directly again instead of through an
    // offscreen picture.
    _slider->setGraphicsEffect(nullptr);
  }
  update();
}

// Rounded outwards with one pixel to spare, so smoothing at a fractional edge leaves no strip of
// the previous picture.
QRect WelcomeScreen::frameRect() const { return heroRect().toAlignedRect().adjusted(-1, -1, 1, 1); }

QRectF WelcomeScreen::heroRect() const { return _geometry().hero; }

void WelcomeScreen::paintEvent(QPaintEvent*) {
  if (!_sinceFirstPaint.isValid()) {
    _sinceFirstPaint.start();
  }
  const Geometry g = _geometry();
  const double t = _entrance.value();
  const qreal dpr = devicePixelRatioF();
  const bool settled = t >= 1;
  // Once the entrance is over, the background and the texts stand still, so they are drawn once
  // into two images and a picture step costs three image copies. The key is the size in device
  // pixels, so a resize or a move to a screen of another density builds them again.
  if (settled && (_layersFor != size() * dpr || _under.isNull())) {
    _under = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    _under.setDevicePixelRatio(dpr);
    {
      QPainter p(&_under);
      const ui::RadialGlow glow = ui::ZelkGradients::glowFor(g.form);
      ui::ZelkGradients::paintBackground(p, QRectF(rect()), glow, glow.center);
    }
    _over = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    _over.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels, and the picture beneath has to show between the texts.
    _over.fill(Qt::transparent);
    {
      QPainter p(&_over);
      _paintOver(p, g, t);
    }
    _layersFor = size() * dpr;
  }
  QPainter painter(this);
  if (settled) {
    painter.drawImage(QPointF(0, 0), _under);
  } else {
    const ui::RadialGlow glow = ui::ZelkGradients::glowFor(g.form);
    ui::ZelkGradients::paintBackground(painter, QRectF(rect()), glow, glow.center);
  }
  const double hero = value(t, D::kHero);
  const QImage frame = _frameImage();
  if (hero > 0 && !frame.isNull()) {
    painter.setOpacity(hero);
    // Near 1:1 the plain copy is sharper and cheaper than filtering.
    const bool scaled = std::abs(g.hero.width() * dpr - frame.width()) > 2;
    // A tablet window 1194 high at ratio 1 shows a 666 wide picture at 666.4, which is copied
    // plainly; at ratio 2 it needs 1332.8 and is filtered.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scaled);
    painter.drawImage(g.hero.translated(0, (1 - hero) * EntryPaint::kRiseElement), frame);
    painter.setOpacity(1);
  }
  if (settled) {
    painter.drawImage(QPointF(0, 0), _over);
  } else {
    _paintOver(painter, g, t);
  }
}

// Paints what lies above the picture, either straight to the screen during the entrance or once
// into _over. It must therefore leave the background alone and take its time from t.
void WelcomeScreen::_paintOver(QPainter& painter, const Geometry& g, double t) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The logo has no entrance: it shows from the start, over the background.
  const double logoH = 15.23 * 1.38 * g.sf;
  const double logoW = logoH * ui::AppLogoDesign::kAspect;
  ui::AppLogoPainter::paint(
      painter, QRectF((width() - logoW) / 2, ui::WindowMetrics::safeAreaInsets(this).top() + 25 * g.sf, logoW, logoH),
      QColor::fromRgba(0xFFC1C1C1));
  const double badge = value(t, D::kBadge);
  if (badge > 0 && !_badge.isNull()) {
    painter.setOpacity(badge);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fitted inside the badge box with its proportions kept, then centred, so a picture of another
    // shape is not stretched.
    const QSizeF fitted = _badge.deviceIndependentSize().scaled(g.badge.size(), Qt::KeepAspectRatio);
    const QRectF box(g.badge.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    painter.drawImage(box.translated(0, (1 - badge) * EntryPaint::kRiseElement), _badge);
    painter.setOpacity(1);
  }
  std::vector<EntryPaint::Word> words;
  for (int k = 0; k < static_cast<int>(g.words.size()); ++k) {
    const double v = value(t, D::word(k));
    // One value drives both effects: at v = 0 a word sits kRiseWord below its place, at 1 it has
    // arrived.
    words.push_back({g.wordTexts[k], g.words[k], v, (1 - v) * EntryPaint::kRiseWord});
  }
  EntryPaint::paintTitle(painter, words, g.titleStyle, g.title);
  const double sub = value(t, D::kSubtitle);
  if (sub > 0) {
    painter.setOpacity(sub);
    const ui::TextBlock block(text("v2.welcome.subtitle"), g.subtitleStyle, g.subtitle.width(), Qt::AlignLeft, this);
    block.paint(painter, g.subtitle.topLeft() + QPointF(0, (1 - sub) * EntryPaint::kRiseElement));
  }
}

}  // namespace zelk::screens
