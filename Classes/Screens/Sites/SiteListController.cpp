#include "Classes/Screens/Sites/SiteListController.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Classes/UIKit/NavigationController.h"

namespace sb {

namespace {

constexpr int kHeaderHeight = 35;
constexpr int kRowHeight = 60;

QString sectionTitle(int section) { return section == 0 ? QStringLiteral("My Server") : QStringLiteral("My View"); }

// A row: the main text over the detail text, the whole row one button.
QPushButton *makeRow(const QString &text, const QString &detail) {
  auto *row = new QPushButton;
  row->setFlat(true);
  row->setFixedHeight(kRowHeight);
  row->setCursor(Qt::PointingHandCursor);
  row->setStyleSheet(
      QStringLiteral("QPushButton { background: white; border: none; border-bottom: 1px solid "
                     "#c8c7cc; text-align: left; } QPushButton:pressed { background: #d9d9d9; }"));
  auto *layout = new QVBoxLayout(row);
  layout->setContentsMargins(15, 6, 15, 6);
  layout->setSpacing(2);
  auto *main = new QLabel(text);
  QFont mainFont(QStringLiteral("Georgia"));
  mainFont.setPixelSize(18);
  mainFont.setBold(true);
  mainFont.setItalic(true);
  main->setFont(mainFont);
  main->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
  main->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(main);
  if (!detail.isEmpty()) {
    auto *sub = new QLabel(detail);
    QFont subFont(QStringLiteral("Georgia"));
    subFont.setPixelSize(16);
    sub->setFont(subFont);
    sub->setStyleSheet(QStringLiteral("color: #555555; background: transparent;"));
    sub->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(sub);
  }
  return row;
}

}  // namespace

SiteListController::SiteListController(SiteStore &store, SessionFactory makeSession, PagerFactory makePager,
                                       QWidget *parent)
    : Screen(parent), store_(store), makeSession_(std::move(makeSession)), makePager_(std::move(makePager)) {
  headers_.resize(2);
  rowWidgets_.resize(2);
}

SiteListController::~SiteListController() { setServerManager(nullptr); }

void SiteListController::viewDidLoad() {
  setTitle(QStringLiteral("My Sites"));
  setStyleSheet(QStringLiteral("background: white;"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto *content = new QWidget;
  rows_ = new QVBoxLayout(content);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  // The My View list's first load; with any My View stored, that section
  // starts open and the sites' closed.
  const bool anyView = !store_.displayedMyView().empty();
  isShowMyView_ = anyView;
  isShowMyServer_ = !anyView;
  reloadData();
}

void SiteListController::viewWillAppear() {
  if (auto *nav = navigationController()) {
    nav->setNavigationBarHidden(false);
    nav->setToolbarHidden(false);
  }
  reloadData();
}

void SiteListController::setIsShowMyServer(bool show) {
  isShowMyServer_ = show;
  reloadData();
}

void SiteListController::setIsShowMyView(bool show) {
  isShowMyView_ = show;
  reloadData();
}

void SiteListController::headerTapped(int section) {
  if (section == 0)
    setIsShowMyServer(!isShowMyServer_);
  else if (section == 1)
    setIsShowMyView(!isShowMyView_);
}

int SiteListController::rowCount(int section) const {
  if (section == 0) return isShowMyServer_ ? static_cast<int>(store_.displayedObjects().size()) : 0;
  if (section == 1) return isShowMyView_ ? static_cast<int>(store_.displayedMyView().size()) : 0;
  return 0;
}

QString SiteListController::rowText(int section, int row) const {
  if (row < 0 || row >= rowCount(section)) return QString();
  if (section == 0) {
    const ServerInfo &site = *store_.displayedObjects()[static_cast<size_t>(row)];
    return site.serverName.isEmpty() ? site.serverIP : site.serverName;
  }
  return store_.displayedMyView()[static_cast<size_t>(row)]->viewName;
}

QString SiteListController::rowDetail(int section, int row) const {
  if (section != 0 || row < 0 || row >= rowCount(section)) return QString();
  const ServerInfo &site = *store_.displayedObjects()[static_cast<size_t>(row)];
  return QStringLiteral("%1    %2").arg(site.serverIP, site.serverPort);
}

QWidget *SiteListController::rowWidget(int section, int row) const {
  if (section < 0 || section > 1 || row < 0 || row >= rowWidgets_[section].size()) return nullptr;
  return rowWidgets_[section][row];
}

QWidget *SiteListController::headerWidget(int section) const {
  return section >= 0 && section < headers_.size() ? headers_[section] : nullptr;
}

void SiteListController::reloadData() {
  if (!rows_) return;
  while (QLayoutItem *item = rows_->takeAt(0)) {
    if (QWidget *widget = item->widget()) widget->deleteLater();
    delete item;
  }
  for (int section = 0; section < 2; ++section) {
    const bool open = section == 0 ? isShowMyServer_ : isShowMyView_;
    auto *header = new QPushButton;
    header->setFlat(true);
    header->setFixedHeight(kHeaderHeight);
    // Black at 0.8 over the sites, 0.6 over the My Views, as drawn on the white table.
    header->setStyleSheet(section == 0 ? QStringLiteral("QPushButton { background: rgb(51,51,51); border: none; }")
                                       : QStringLiteral("QPushButton { background: rgb(102,102,102); border: none; }"));
    auto *arrow = new QLabel(open ? QStringLiteral("\u25BC") : QStringLiteral("\u25B2"), header);
    arrow->setGeometry(5, 5, 25, 25);
    arrow->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *label = new QLabel(sectionTitle(section), header);
    QFont font = label->font();
    font.setPixelSize(20);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label->setGeometry(40, 5, 600, 25);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(header, &QPushButton::clicked, this, [this, section] { headerTapped(section); });
    rows_->addWidget(header);
    headers_[section] = header;
    rowWidgets_[section].clear();
    for (int row = 0; row < rowCount(section); ++row) {
      QPushButton *widget = makeRow(rowText(section, row), rowDetail(section, row));
      connect(widget, &QPushButton::clicked, this, [this, section, row] { didSelectRow(section, row); });
      rows_->addWidget(widget);
      rowWidgets_[section].push_back(widget);
    }
  }
  rows_->addStretch(1);
}

}  // namespace sb
