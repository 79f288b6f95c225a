// What the single-camera screen asks of the live-view pager that opened it.
// Every call is optional: the defaults do nothing.
#pragma once

#include <QString>
#include <cstdint>

namespace sb {

class MySingleCamViewControllerDelegate {
 public:
  virtual ~MySingleCamViewControllerDelegate() = default;
  // The user left the screen by its back button while it showed `channel`.
  virtual void backFromBackBtn(int32_t /*channel*/) {}
  // The user asked to edit the My View.
  virtual void singleViewEditBtnPressed() {}
  // The user chose a grid layout: "1X2", "1X3", "2X2", "2X3" or "3X5".
  virtual void changeToSpecificLayout(const QString& /*layout*/) {}
};

// The receiver of the camera picker's choice.
class MyCameraListControllerDelegate {
 public:
  virtual ~MyCameraListControllerDelegate() = default;
  virtual void switchToCameraIndex(int32_t channel) = 0;
};

}  // namespace sb
