// Fills the missing recording-server identifiers of My View cameras: a
// camera of a multi-site server (a site of type 5 or 3) stored with
// recording server "0"/"0" gets the identifiers of the first recording
// server its site lists.
//
// Finding them takes logins, so it runs in two steps: findFixes on a worker
// thread over copies of the lists, then apply on the main thread, which
// changes only cameras that still hold "0"/"0" and the same camera
// identifiers (the user may have edited the views meanwhile).
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "Classes/Records/MyViewInfo.h"
#include "Classes/Records/ServerInfo.h"

namespace sb {

class MyViewRepair {
 public:
  struct Fix {
    size_t view = 0, server = 0, camera = 0;  // positions in the lists
    QString camCentralID, camLocalID;         // the camera's identifiers before
    QString rsCentralID, rsLocalID;           // the recording server found
  };

  // Whether the camera waits for its recording server.
  static bool needsFix(const MyViewCameraInfo &camera);

  // Blocking (logins through the flat interface, one session per server
  // entry, logged out after it). A failed login or server list leaves that
  // server entry's cameras as they are.
  static std::vector<Fix> findFixes(const std::vector<std::shared_ptr<MyViewInfo>> &views,
                                    const std::vector<std::shared_ptr<ServerInfo>> &sites);
  // The number of cameras changed.
  static int apply(const std::vector<std::shared_ptr<MyViewInfo>> &views, const std::vector<Fix> &fixes);
};

}  // namespace sb
