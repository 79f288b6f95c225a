#include "Classes/Store/MyViewRepair.h"

#include "Classes/Utility/StringConversion.h"
#include "engine/sdk/rosdk.h"

namespace sb {

namespace {

const QString kNoServer = QStringLiteral("0");

// The first stored site of the server entry that is a multi-site server.
std::shared_ptr<ServerInfo> siteOf(const MyViewServerInfo &server,
                                   const std::vector<std::shared_ptr<ServerInfo>> &sites) {
  for (const auto &site : sites)
    if (site && site->serverID == server.serverID && (site->serverType == 5 || site->serverType == 3)) return site;
  return nullptr;
}

// The first recording server with status 0 of the site; false when the
// login or the list fails, or none answers.
bool firstRecordingServer(const ServerInfo &site, uint64_t *centralID, uint64_t *localID) {
  rosdk::RoSDKHandle *handle = nullptr;
  // The port is read as a number and cut to 16 bits, as the site's logins do.
  const uint16_t port = uint16_t(site.serverPort.toLongLong());
  const int32_t login = rosdk::RoSDK_LoginOnly(
      &handle, rosdk::RoSDK_TYPE_SITE_EXT, wstringFromNSString(site.userName).c_str(),
      wstringFromNSString(site.userPassword).c_str(), wstringFromNSString(site.serverIP).c_str(), port);
  if (login != rosdk::RoSDK_OK || !handle) {
    if (handle) rosdk::RoSDK_Logout(handle);
    return false;
  }
  bool found = false;
  rosdk::ST_Rp_ServerList list{};
  if (rosdk::RoSDK_GetServerList(handle, &list) == rosdk::RoSDK_OK) {
    // The flat interface lists the recording servers the site knows, with
    // their display order in place of a status: the first one listed is
    // taken.
    if (list.size > 0 && list.items) {
      *centralID = list.items[0].ID.centralID;
      *localID = list.items[0].ID.localID;
      found = true;
    }
    rosdk::RoSDK_FreeServerList(handle, &list);
  }
  rosdk::RoSDK_Logout(handle);
  return found;
}

}  // namespace

bool MyViewRepair::needsFix(const MyViewCameraInfo &camera) {
  return camera.rsCentralID == kNoServer && camera.rsLocalID == kNoServer;
}

std::vector<MyViewRepair::Fix> MyViewRepair::findFixes(const std::vector<std::shared_ptr<MyViewInfo>> &views,
                                                       const std::vector<std::shared_ptr<ServerInfo>> &sites) {
  std::vector<Fix> fixes;
  for (size_t v = 0; v < views.size(); ++v) {
    if (!views[v]) continue;
    const auto &servers = views[v]->serverList;
    for (size_t s = 0; s < servers.size(); ++s) {
      if (!servers[s]) continue;
      const auto site = siteOf(*servers[s], sites);
      if (!site) continue;
      const auto &cameras = servers[s]->cameraList;
      bool asked = false, found = false;
      uint64_t centralID = 0, localID = 0;
      for (size_t c = 0; c < cameras.size(); ++c) {
        if (!cameras[c] || !needsFix(*cameras[c])) continue;
        // One session per server entry: a second multi-site server of the
        // same view gets its own, never the first one's identifiers.
        if (!asked) {
          asked = true;
          found = firstRecordingServer(*site, &centralID, &localID);
        }
        if (!found) break;
        fixes.push_back(Fix{v, s, c, cameras[c]->camCentralID, cameras[c]->camLocalID, QString::number(centralID),
                            QString::number(localID)});
      }
    }
  }
  return fixes;
}

int MyViewRepair::apply(const std::vector<std::shared_ptr<MyViewInfo>> &views, const std::vector<Fix> &fixes) {
  int changed = 0;
  for (const Fix &fix : fixes) {
    if (fix.view >= views.size() || !views[fix.view]) continue;
    const auto &servers = views[fix.view]->serverList;
    if (fix.server >= servers.size() || !servers[fix.server]) continue;
    const auto &cameras = servers[fix.server]->cameraList;
    if (fix.camera >= cameras.size() || !cameras[fix.camera]) continue;
    MyViewCameraInfo &camera = *cameras[fix.camera];
    if (!needsFix(camera) || camera.camCentralID != fix.camCentralID || camera.camLocalID != fix.camLocalID) continue;
    camera.rsCentralID = fix.rsCentralID;
    camera.rsLocalID = fix.rsLocalID;
    // The camera's central id is its recording server's, as the multi-site
    // server's own camera ids give it.
    camera.camCentralID = fix.rsCentralID;
    ++changed;
  }
  return changed;
}

}  // namespace sb
