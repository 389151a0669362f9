// Writes the entry screens' pictures into an asset folder:
//   onboarding_pictures <assets folder> [--with-desktop-hero]
// images/hf_mobile/frame_01.webp .. frame_97.webp, the same under images/hf_tablet,
// images/welcome-desktop.png and images/credit_badge.png.
#include "app/screens/entry/pictures/onboarding_pictures.h"

#include <QAtomicInt>
#include <QDir>
#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageWriter>
#include <QThreadPool>

#include <cstdio>

using zelk::screens::pictures::OnboardingPictureSizes;

namespace {

// Prints the writer's own reason to stderr and reports it as false, so the callers only have to
// count. A quality of -1 leaves the choice to the format's default, which the PNG calls below use.
bool write(const QImage& image, const QString& path, const char* format, int quality) {
  QImageWriter writer(path, format);
  writer.setQuality(quality);
  if (!writer.write(image)) {
    std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  // The option counts only as the second argument after the program name; a different word there,
  // or a missing folder, ends in the usage text and exit code 2.
  const bool withHero = argc == 3 && QByteArray(argv[2]) == "--with-desktop-hero";
  if (argc != 2 && !withHero) {
    std::fprintf(stderr, "usage: onboarding_pictures <assets folder> [--with-desktop-hero]\n");
    return 2;
  }
  // The badge's lines in the interface's display face, where the set-up script installed it.
  QDirIterator fonts(QStringLiteral("/usr/local/share/zelk/fonts"),
                     {QStringLiteral("Raleway_6*.ttf"), QStringLiteral("Raleway_7*.ttf")}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (fonts.hasNext()) {
    QFontDatabase::addApplicationFont(fonts.next());
  }
  const QDir root(QString::fromLocal8Bit(argv[1]));
  const QString mobile = root.filePath(QStringLiteral("images/hf_mobile"));
  const QString tablet = root.filePath(QStringLiteral("images/hf_tablet"));
  if (!QDir().mkpath(mobile) || !QDir().mkpath(tablet)) {
    std::fprintf(stderr, "cannot make the folders under %s\n", argv[1]);
    return 1;
  }
  // Pool threads add to this together, so it is atomic. Relaxed order is enough because it is read
  // only after waitForDone.
  QAtomicInt failures = 0;
  QThreadPool pool;
  for (int n = 1; n <= OnboardingPictureSizes::kFrameCount; ++n) {
    // n is copied because the loop moves on before the task runs. The rest is held by reference,
    // which is valid only because waitForDone comes before these locals go.
    pool.start([&, n] {
      // Picture 7 becomes /frame_07.webp, the padding WelcomeDesign::framePath uses when it reads
      // them back.
      const QString name = QStringLiteral("/frame_%1.webp").arg(n, 2, 10, QLatin1Char('0'));
      using zelk::screens::pictures::renderOnboardingFrame;
      // A failed phone picture skips its tablet twin, so a number adds at most one failure.
      if (!write(renderOnboardingFrame(n, OnboardingPictureSizes::kPhoneFrame), mobile + name, "webp", 82) ||
          !write(renderOnboardingFrame(n, OnboardingPictureSizes::kTabletFrame), tablet + name, "webp", 82)) {
        failures.fetchAndAddRelaxed(1);
      }
    });
  }
  pool.waitForDone();
  if ((withHero && !write(zelk::screens::pictures::renderDesktopHero(OnboardingPictureSizes::kDesktopHero),
                          root.filePath(QStringLiteral("images/welcome-desktop.png")), "png", -1)) ||
      !write(zelk::screens::pictures::renderCreditBadge(OnboardingPictureSizes::kCreditBadge),
             root.filePath(QStringLiteral("images/credit_badge.png")), "png", -1)) {
    failures.fetchAndAddRelaxed(1);
  }
  return failures.loadRelaxed() == 0 ? 0 : 1;
}
