// A My View: a named camera set put together from cameras of several sites.
// The session bridge renames, reorders and removes cameras of a view it
// holds while the view's owner still holds it, so the parts of a view are
// shared.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace sb {

// One camera inside a view; the identifiers are decimal texts.
struct MyViewCameraInfo {
  QString rsCentralID;  // the recording server that records the camera
  QString rsLocalID;
  QString camCentralID;
  QString camLocalID;
  int32_t cameraOrder = 0;  // position in the view, counted over all its servers
  QString cameraName;
};

// One server inside a view.
struct MyViewServerInfo {
  QString serverID;  // the serverID of the site it was reached through
  QString userName;  // userName_P2P of a site reached by server ID, else userName
  std::vector<std::shared_ptr<MyViewCameraInfo>> cameraList;
};

struct MyViewInfo {
  QString viewName;
  std::vector<std::shared_ptr<MyViewServerInfo>> serverList;
  int32_t myViewLayoutType = 0;
};

}  // namespace sb
