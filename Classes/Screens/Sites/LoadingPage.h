// The page shown while the servers of a chosen site or My View log in: black,
// with a spinning indicator, and a back button that abandons the login.
// The site list replaces it by the live view or a failure alert.
#pragma once

#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"

namespace sb {

class SiteListController;

class LoadingPage : public Screen {
  Q_OBJECT

 public:
  explicit LoadingPage(SiteListController *parent);

  // The back button: the login is abandoned and the site list keeps no
  // session.
  void backFromLoading();

 protected:
  void viewDidLoad() override;

 private:
  SiteListController *parent_;  // not owned
};

}  // namespace sb
