// The page with the client's logo: one picture, laid out again when the
// window changes its size. The shell keeps it; nothing presents it.
#pragma once

#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"

class QLabel;

namespace sb {

class LogoPage : public Screen {
  Q_OBJECT

 public:
  explicit LogoPage(QWidget *parent = nullptr);

  QLabel *imageview() const { return imageview_; }
  void setImageview(QLabel *imageview);

  // Every orientation is allowed.
  bool shouldAutorotate() const { return true; }

 protected:
  void viewDidLoad() override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  QLabel *imageview_ = nullptr;
};

}  // namespace sb
