// The live view's camera selection for the My View open in it: the My View
// editor's server screen over a copy of the open view. The sites the open
// view is logged in to count as connected from the start; OK hands the copy
// and the logins it needs to the session (or, unchanged, gives the session's
// logins back) and ends every other login; Cancel ends the logins made here
// and leaves the open view as it was.
#pragma once

#include <memory>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Screens/MyView/MyViewServerController.h"

namespace sb {

class MyViewModifyController : public MyViewServerController {
  Q_OBJECT

 public:
  // `serverMgr` is the open view's session (not owned).
  MyViewModifyController(ServerManager *serverMgr, BridgeServices services = {}, QWidget *parent = nullptr);
  ~MyViewModifyController() override;

  // The screen in a modal stack of its own over `over`, titled `title`.
  static MyViewModifyController *present(NavigationController *over, ServerManager *serverMgr, SiteListController *list,
                                         const QString &title, BridgeServices services = {});

  const std::shared_ptr<MyViewInfo> &newViewInfo() const { return newViewInfo_; }
  BarButtonItem *okItem() const { return saveItem_; }

  // Whether the working copy differs from the open view's.
  bool isChangeViewInfo() const;
  void save() override;
  void cancel() override;

 protected:
  void viewDidLoad() override;
  void viewDidAppear() override {}
  void viewWillDisappear() override;
  std::shared_ptr<MyViewInfo> editedView() const override { return newViewInfo_; }
  bool triesMultiSiteFirst(int32_t serverType) const override;
  void makeBarItems() override;
  void setButtonsEnabled(bool enabled) override;

 private:
  void close();

  ServerManager *serverMgr_;
  std::shared_ptr<MyViewInfo> newViewInfo_;
};

}  // namespace sb
