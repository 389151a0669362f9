/*
 * Keeps the stack at a single page: the constructor puts in a waiting page, and each later call to
 * setPage swaps the whole content.
 */
#include "app/main_window.h"

#include <QStackedLayout>

namespace zelk::app {
namespace {

QWidget* makeWaitingPage(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("codeGateWaitingPage"));
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(MainWindow::kWaitingBackground));
  page->setPalette(palette);
  page->setAutoFillBackground(true);
  return page;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent), _pages(new QStackedLayout(this)) {
  _pages->setContentsMargins(0, 0, 0, 0);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(kWaitingBackground));
  setPalette(palette);
  setAutoFillBackground(true);
  setPage(makeWaitingPage(this));
}

void MainWindow::setPage(QWidget* page) {
  // The old page leaves the stack at once but is deleted later from the event loop, so a page may
  // ask for its own replacement.
  while (_pages->count() > 0) {
    QWidget* old = _pages->widget(0);
    _pages->removeWidget(old);
    old->deleteLater();
  }
  _pages->addWidget(page);
  _pages->setCurrentWidget(page);
}

}  // namespace zelk::app
