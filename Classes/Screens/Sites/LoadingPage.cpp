#include "Classes/Screens/Sites/LoadingPage.h"

#include <QVBoxLayout>

#include "Classes/Screens/Sites/SiteListController.h"
#include "Classes/UIKit/ActivityIndicator.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

LoadingPage::LoadingPage(SiteListController *parent) : parent_(parent) {}

void LoadingPage::viewDidLoad() {
  setAutoFillBackground(true);
  setStyleSheet(QStringLiteral("background: black;"));
  auto *layout = new QVBoxLayout(this);
  auto *indicator = new ActivityIndicator(ActivityIndicator::Style::WhiteLarge, this);
  layout->addStretch(1);
  layout->addWidget(indicator, 0, Qt::AlignCenter);
  layout->addStretch(1);
  indicator->startAnimating();
  auto *back = new BarButtonItem(QStringLiteral("Back"));
  back->setAccessibleName(QStringLiteral("loading_back"));
  connect(back, &BarButtonItem::triggered, this, &LoadingPage::backFromLoading);
  setLeftBarItem(back);
}

void LoadingPage::backFromLoading() {
  if (parent_) {
    if (const auto &session = parent_->m_ServerMgr()) session->abortLoginAllServer();
    parent_->setServerManager(nullptr);
  }
  if (NavigationController *nav = navigationController()) nav->pop();
}

}  // namespace sb
