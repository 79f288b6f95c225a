// What the camera list of a My View works on, without its widgets: one row
// per camera (or multi-site sensor) of one server or recording server with
// its switch, the view's entry for that server, the 64-camera limit while
// switches change, and the save that writes the switched-on set into the
// view and renumbers the whole view's camera orders.
//
// The rows' id texts take the forms every reader of a view compares with:
// a single server's cameras "%d" of their first sensor with recording server
// "0"/"0", a multi-site server's sensors and recording servers "%llu".
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "Classes/Records/MyViewInfo.h"
#include "engine/sdk/rosdk.h"
#include "engine/sdk/rosdk.hpp"

namespace sb {

class MyViewCameraChoice {
 public:
  struct Row {
    QString camCentralID;
    QString camLocalID;
    QString cameraName;
    bool on = false;
  };

  // The list of `view` for the server that `serverID` and `userName`
  // identify, scoped to the recording server (0, 0 for a single server).
  MyViewCameraChoice(std::shared_ptr<MyViewInfo> view, QString serverID, QString userName, uint64_t recordingServerCID,
                     uint64_t recordingServerLID);

  // Rows of a single server's cameras: the first sensor's ids, the camera's
  // name; a camera without a sensor gives none.
  static std::vector<Row> rowsOfCameras(const std::vector<rosdk::ST_Rp_Device> &cameras);
  // Rows of a recording server's cameras: one per sensor, named
  // "<camera>-<sensor>".
  static std::vector<Row> rowsOfRecordingServer(const std::vector<rosdk::ST_Rp_Device_Ext> &cameras);

  // Takes the rows and sets their switches from the view (initAllSwitch).
  void setRows(std::vector<Row> rows);
  const std::vector<Row> &rows() const { return rows_; }
  int rowCount() const { return static_cast<int>(rows_.size()); }
  void initAllSwitch();
  // Index of the view's entry for this server, -1 while there is none.
  int myviewInfoServerIndex() const { return myviewInfoServerIndex_; }

  // The cameras the view would hold if saved now.
  int cameraCountIfSaved() const;
  // Whether one more camera may be switched on.
  bool checkCameraLimit() const;
  // The "All" switch changed: off turns every row off; on turns rows on in
  // order while the limit allows. False when the limit stopped it.
  bool selectAll();
  bool isSelectAll() const { return isSelectAll_; }
  // A row's switch changed to `on`; false when turning it on went over the
  // limit (it is off again).
  bool switchChange(int row, bool on);

  // The highest camera order of the view, -1 without cameras.
  int32_t getMaxCameraOrder() const;
  // Writes the switched-on rows into the view (this scope's other cameras
  // go, cameras of other scopes stay), drops emptied server entries and
  // renumbers the view's cameras 0..n-1.
  void save();

  QString recordingServerCIDText() const { return rsCentral_; }
  QString recordingServerLIDText() const { return rsLocal_; }

 private:
  // The first entry of the view with this server's id and user, or null.
  std::shared_ptr<MyViewServerInfo> findEntry(int *index = nullptr) const;
  bool inScope(const MyViewCameraInfo &camera) const;
  int switchesOn() const;

  std::shared_ptr<MyViewInfo> view_;
  QString serverID_;
  QString userName_;
  QString rsCentral_;
  QString rsLocal_;
  std::vector<Row> rows_;
  bool isSelectAll_ = false;
  int myviewInfoServerIndex_ = -1;
};

}  // namespace sb
