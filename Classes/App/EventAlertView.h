// One incoming server event shown to the user: an alert with the event's
// message and the buttons "Close" and "View". The choice goes to the
// delegate (the application shell); "View" marks the event read first.
#pragma once

#include <QPointer>
#include <memory>

#include "Classes/Records/Eventinfo.h"
#include "Classes/UIKit/AlertController.h"

class QWidget;

namespace sb {

class EventAlertView;

class EventAlertViewDelegate {
 public:
  virtual ~EventAlertViewDelegate() = default;
  // Whether the delegate handles the call of that name.
  enum class Call { ShowEventView, RemoveAlertFromList };
  virtual bool implements(Call) const { return true; }
  // "View" was chosen.
  virtual void eventAlertViewShowEventView(EventAlertView &) {}
  // The alert closed any other way.
  virtual void eventAlertViewRemoveAlertFromList(EventAlertView &) {}
};

class EventAlertView {
 public:
  EventAlertView() = default;
  ~EventAlertView();
  EventAlertView(const EventAlertView &) = delete;
  EventAlertView &operator=(const EventAlertView &) = delete;

  EventAlertViewDelegate *handledelegate() const { return handledelegate_; }
  void setHandledelegate(EventAlertViewDelegate *delegate) { handledelegate_ = delegate; }
  const std::shared_ptr<Eventinfo> &eInfo() const { return eInfo_; }
  void setEInfo(std::shared_ptr<Eventinfo> info) { eInfo_ = std::move(info); }

  // Shows the alert over `over`: no title, the event's message, "Close"
  // (index 0) and "View" (index 1).
  void showAlert(QWidget *over);
  // Closes the alert as if "Close" had been chosen; the delegate hears it
  // before this returns.
  void dismissAlert();
  // The alert shown, while it is.
  AlertController *alert() const { return alert_; }

  // What a dismissal with the button at `index` does.
  void didDismissWithButtonIndex(int index);

 private:
  EventAlertViewDelegate *handledelegate_ = nullptr;  // not owned
  std::shared_ptr<Eventinfo> eInfo_;
  QPointer<AlertController> alert_;
  bool dismissed_ = false;
};

}  // namespace sb
