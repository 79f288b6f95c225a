// The user manual shown inside the client: a page that fills the screen
// with the manual kept among the client's resources, and a back button.
#pragma once

#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"

class QTextBrowser;

namespace sb {

class HelpViewController : public Screen {
  Q_OBJECT

 public:
  // Where the manual is kept.
  static constexpr const char *kManual = "qrc:/help/UserManual.html";

  explicit HelpViewController(QWidget *parent = nullptr);

  QTextBrowser *webView() const { return webView_; }
  // The back button: the page closes.
  void popview();

 protected:
  void viewDidLoad() override;
  void viewWillAppear() override;

 private:
  QTextBrowser *webView_ = nullptr;
};

}  // namespace sb
