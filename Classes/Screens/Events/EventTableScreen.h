// What the two event lists share: the screen titled "Events" with its back
// button, one table whose rows are fresh copies of the stored events each
// time the table is reloaded, the row look and height, and marking a row's
// event read in the store (written to disk before the event plays).
#pragma once

#include <memory>
#include <vector>

#include "Classes/Records/Eventinfo.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"

namespace sb {

class EventStore;

class EventTableScreen : public Screen, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  explicit EventTableScreen(EventStore &store, QWidget *parent = nullptr);
  ~EventTableScreen() override;

  TableView *tableView() const { return table_; }
  // The rows as last fetched.
  const std::vector<std::shared_ptr<Eventinfo>> &eventList() const { return eventList_; }
  // Reloads the rows from the store (a new event was stored).
  void eventListUpdate();
  // The back button's action.
  virtual void backToEventView() = 0;
  // The back button's image name for the device.
  static QString backImageName();

  // TableViewDataSource
  int numberOfRows(TableView *, int section) override;
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  // TableViewDelegate
  int heightForRow(TableView *, IndexPath path) override;

 protected:
  // The events this list shows, as fresh copies.
  virtual std::vector<std::shared_ptr<Eventinfo>> fetchEvents() = 0;
  // Whether the list shows anything at all.
  virtual bool hasRows() const { return true; }
  // Marks the row's event read in the store and writes the store, when it
  // is unread.
  void markRead(const Eventinfo &event);
  EventStore &store() { return store_; }

  void viewDidLoad() override;
  void viewWillAppear() override;
  // Rows wrap to the view's width: a new width measures them again.
  void resizeEvent(QResizeEvent *event) override;

 private:
  EventStore &store_;
  TableView *table_;
  std::vector<std::shared_ptr<Eventinfo>> eventList_;
  int measuredWidth_ = -1;
};

}  // namespace sb
