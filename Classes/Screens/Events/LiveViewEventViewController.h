// Plays back one stored event of the site being watched live, opened from
// the live view's event list over the session that is already logged in:
// no login by event and no site list behind it. The playback, controls and
// layout are those of the event playback screen; "Go Live" returns to the
// live-view screen that opened the list, on the event's camera, and the
// back button returns to the list with playback ended.
#pragma once

#include <QPointer>

#include "Classes/Screens/Events/EventViewController.h"

namespace sb {

// The live-view screen that opened the event list (the pager or the
// single-camera screen): leaving the playback for live view of a channel.
class LiveViewEventViewContorlDelegate {
 public:
  virtual ~LiveViewEventViewContorlDelegate() = default;
  virtual bool implementsFromEventViewToLiveView() const { return true; }
  virtual void lvctrlFromEventViewToLiveView(int32_t /*channel*/) {}
};

class LiveViewEventViewController : public EventViewController {
  Q_OBJECT

 public:
  // serverMgr: the live view's session (not owned, kept alive by the
  // caller's pointer); liveViewDelegate: not owned.
  LiveViewEventViewController(std::shared_ptr<ServerManager> serverMgr,
                              LiveViewEventViewContorlDelegate *liveViewDelegate, QWidget *parent = nullptr);
  ~LiveViewEventViewController() override;

  LiveViewEventViewContorlDelegate *liveViewDelegate() const { return liveViewDelegate_; }
  BarButtonItem *backButton() const { return SiteListButton_; }

  void pressLiveViewButton() override;
  void pressBackButton();

 protected:
  void pressNavigationBack() override { pressBackButton(); }
  void viewWillAppear() override;
  void viewDidAppear() override;
  void viewDidDisappear() override;
  void showAlert(int32_t code) override;
  void UnsupportedFormatButton() override;

 private:
  LiveViewEventViewContorlDelegate *liveViewDelegate_ = nullptr;
};

}  // namespace sb
