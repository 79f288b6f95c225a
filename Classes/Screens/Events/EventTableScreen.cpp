/*
 * Runs a table whose row count doubles as its data fetch: numberOfRows() replaces eventList_, and
 * cellForRow() and heightForRow() then index that list. The count must therefore be asked for
 * before the rows. Heights depend on the screen's width, so the width of the last fetch is
 * remembered and a different one reloads the table.
 */
#include "Classes/Screens/Events/EventTableScreen.h"

#include <QFile>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "Classes/Platform/DeviceProfile.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/Screens/Events/EventListRow.h"
#include "Classes/Store/EventStore.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

EventTableScreen::EventTableScreen(EventStore &store, QWidget *parent)
    : Screen(parent), store_(store), table_(new TableView(TableView::Style::Plain, this)) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
  table_->setDataSource(this);
  table_->setDelegate(this);
}

EventTableScreen::~EventTableScreen() {
  // The table is a child widget and is deleted later, by the base class; cleared pointers keep it
  // from calling a screen that is already partly destroyed.
  table_->setDataSource(nullptr);
  table_->setDelegate(nullptr);
}

QString EventTableScreen::backImageName() {
  return DeviceProfile::instance()->isTablet() ? QStringLiteral("Back_48x48_nor.png")
                                               : QStringLiteral("Back_32x32_nor.png");
}

void EventTableScreen::viewDidLoad() {
  setTitle(localized(QStringLiteral("Events")));
  const QString image = backImageName();
  // The button's picture where the client ships one, else its text.
  const QString picture = QStringLiteral(":/images/") + image;
  auto *back = new BarButtonItem(QFile::exists(picture) ? QIcon(picture) : QIcon(), localized(QStringLiteral("Back")));
  back->setObjectName(image);
  connect(back, &BarButtonItem::triggered, this, [this] { backToEventView(); });
  setLeftBarItem(back);
  table_->reloadData();
}

void EventTableScreen::viewWillAppear() {
  if (NavigationController *navigation = navigationController()) {
    navigation->setNavigationBarHidden(false);
    navigation->setToolbarHidden(true);
  }
}

void EventTableScreen::resizeEvent(QResizeEvent *event) {
  Screen::resizeEvent(event);
  // A change of height alone wraps nothing differently and costs no fetch.
  if (isViewLoaded() && width() != measuredWidth_) eventListUpdate();
}

void EventTableScreen::eventListUpdate() {
  table_->reloadData();
  table_->update();
}

int EventTableScreen::numberOfRows(TableView *, int) {
  // Noted before the test for rows, so that an empty list also counts as measured at this width.
  measuredWidth_ = width();
  if (!hasRows()) {
    eventList_.clear();
    return 0;
  }
  eventList_ = fetchEvents();
  return static_cast<int>(eventList_.size());
}

TableCell *EventTableScreen::cellForRow(TableView *, IndexPath path) {
  // A row beyond the list gets a blank cell, and heightForRow() answers 0 for it.
  if (path.row < 0 || size_t(path.row) >= eventList_.size()) return new TableCell;
  return EventListRow::makeCell(*eventList_[size_t(path.row)], width());
}

int EventTableScreen::heightForRow(TableView *, IndexPath path) {
  if (!hasRows() || path.row < 0 || size_t(path.row) >= eventList_.size()) return 0;
  return EventListRow::height(eventList_[size_t(path.row)]->eventMsg, width());
}

void EventTableScreen::markRead(const Eventinfo &event) {
  // An event already read costs no write to disk. The passed event keeps its unread flag; the row
  // loses its red at the next reload, which fetches fresh copies.
  if (event.isNotRead == 0) return;
  store_.setReadEvent(event);
  store_.saveEventList();
}

}  // namespace sb
