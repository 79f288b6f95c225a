#include "Classes/Screens/Sites/HelpViewController.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "Classes/UIKit/BarButtonItem.h"

// Outside any namespace, as Q_INIT_RESOURCE needs.
static void initManual() { Q_INIT_RESOURCE(help); }

namespace sb {

HelpViewController::HelpViewController(QWidget *parent) : Screen(parent) { initManual(); }

void HelpViewController::viewDidLoad() {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The manual is a page of text and pictures: a text browser shows it
  // without a web engine, and links inside it stay inside it.
  webView_ = new QTextBrowser;
  webView_->setOpenExternalLinks(false);
  webView_->setFrameShape(QFrame::NoFrame);
  webView_->setSource(QUrl(QString::fromLatin1(kManual)));
  layout->addWidget(webView_);
  auto *back = new BarButtonItem(QStringLiteral("Back"));
  back->setAccessibleName(QStringLiteral("help_back"));
  connect(back, &BarButtonItem::triggered, this, &HelpViewController::popview);
  setLeftBarItem(back);
}

void HelpViewController::viewWillAppear() {
  if (NavigationController *nav = navigationController()) nav->setToolbarHidden(true);
}

void HelpViewController::popview() {
  if (NavigationController *nav = navigationController()) {
    if (nav->topScreen() == this) nav->pop();
  }
}

}  // namespace sb
