// The management agent of a first-generation site. A first-generation
// server has no session, commit bracket or cache: the agent reads the whole
// entity tree through one protocol object and builds from it the same
// records the second-generation agent hands on, so the rest of the engine
// does not see the generation. Server ids are made from the servers' MAC
// addresses; two maps lead between them and the protocol's entity ids.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/agents/CManagementServerAgent.h"
#include "engine/devices/servers/ServerEntries.h"

struct SDeviceStatusInfo;

namespace Borea1X {
class BOREA_DeviceTreeData;
class BOREA_Entity;
class BOREA_EventActionPairSettingItem;
class BOREA_Indicator;
class BOREA_Panorama;
class BOREA_View;
class BOREA_ViewCarousel;
class BOREA_ViewFolder;
class IBorea1XRPCProtocol;
}  // namespace Borea1X

class CManagementServerAgentOneX : public CManagementServerAgent {
 public:
  explicit CManagementServerAgentOneX(CDeviceManager *deviceManager);
  ~CManagementServerAgentOneX() override;
  bool IsSecondGeneration() override { return false; }

  // ---- Construction, ids, site lists (CManagementServerAgentOneX.cpp) ----
  void SetBasicInfo(const QByteArray &host, int32_t port, uint64_t originalServerId, uint64_t targetServerId) override;
  void SetCredentials(const QByteArray &user, const QByteArray &password) override;
  int GetRemoteInfoList(int requestCode, const QList<qulonglong> &ids, qulonglong serverId) override;
  int FetchServerList(const QList<qulonglong> &filter);
  int FetchDeviceList(qulonglong serverId, const QList<qulonglong> &filter);
  int FetchEventActionPairs(qulonglong serverId, const QList<qulonglong> &filter);
  // 0 for a MAC that is not six bytes, all zero, or a kind without a key.
  static uint64_t MakeServerId(int kind, const std::vector<uint8_t> &mac);
  static std::vector<uint8_t> ParseMacAddress(const std::string &text);

  // ---- Data sets by request code (CManagementServerAgentOneXData.cpp) ----
  int GetRemoteInfo(int requestCode) override;
  bool HasAccessRight(int type, int key, qulonglong serverId, qulonglong deviceId) override;
  bool HasAccessRightOnAnyDevice(int type, int key) override;
  bool HasEventActionPair(int eventId, qulonglong serverId, qulonglong deviceId) override;

 protected:
  // Runs one protocol operation under protocolLock after writing its
  // "begin" line (none when null); `operation` reads the answer, which
  // lives only until the lock is released. A failure's text is written;
  // the result is the engine's code of the call.
  int CallProtocol(const char *beginLine, const std::function<void(Borea1X::IBorea1XRPCProtocol &, int *)> &operation);
  int FetchCameraAssociations();
  int FetchUserPrivilege();
  int FetchViewTree(bool privateTree);
  int FetchLayoutList();
  int FetchEMapTreeList();
  int FetchPanoramaList();
  void SetFixedEventCouples();
  int FetchAllEventActionPairs();
  int FetchSupportedEventList();
  // Guards the role, the access-right table and the restriction flag
  // between the privilege fetch and the access tests of other threads.
  std::mutex accessLock;

 public:
  // ---- The rest of the interface (CManagementServerAgentOneXSave.cpp) ----
  void GetPresentServerBasicStatus() override;
  bool GetDisconnectedServerList(QList<qulonglong> &out) override;
  bool IsSettingChanged() override;
  void LoadLocalData() override;
  bool CanConvertXml() override;
  CLayoutWrapper *ConvertXmlToLayoutWrapper(const std::string &text) override;
  void ConvertLayoutWrapperToXml(const ILayoutWrapper *layout, int index, std::string &text) override;
  CViewCarouselInfo *ConvertXmlToViewCarouselInfo(const std::string &text) override;
  void ConvertViewCarouselInfoToXml(const IViewCarouselInfo *carousel, std::string &text) override;
  std::vector<int32_t> GetSupportedTypeList() override;
  // A first-generation server offers no event query to this agent.
  void QueryEvent(const SQueryEventParam &param) override;

  // ---- Conversions into the site model; ids go through the entity maps
  // (servers and devices: CManagementServerAgentOneXConvert.cpp; E-Maps,
  // panoramas, views: CManagementServerAgentOneXConvertViews.cpp) ----
  void ConvertDeviceEntity(const Borea1X::BOREA_Entity &entity, int position, SDeviceEntry &out) const;
  void ConvertDeviceCapabilities(const Borea1X::BOREA_Entity &entity, SDeviceStatusInfo &out) const;
  void ConvertEMapIndicator(const Borea1X::BOREA_Indicator &indicator, SEMapIndicatorInfo &out) const;
  CPanoramaWrapper *ConvertPanorama(const Borea1X::BOREA_Panorama &panorama, int position) const;
  CViewFolderWrapper *ConvertViewFolder(const Borea1X::BOREA_ViewFolder *folder) const;
  CLayoutWrapper *ConvertView(const Borea1X::BOREA_View &view) const;
  CViewCarouselInfo *ConvertViewCarousel(const Borea1X::BOREA_ViewCarousel &carousel) const;

 protected:
  // ---- Saving (CManagementServerAgentOneXSave.cpp) ----
  void SavePrivateViews(CViewFolderWrapper *root) override;
  void SaveSharedViews(CViewFolderWrapper *root) override;
  bool SaveEMaps(QList<CEMapWrapper *> &list) override;
  bool SavePanoramas(QList<CPanoramaWrapper *> &list) override;
  // Sends a view tree of a type (0 shared, 1 private): whether it was
  // accepted, and the call's code.
  std::pair<bool, int> SendViewTree(CViewFolderWrapper *root, int type);

  // The site's event id for a protocol event id, the action type for a
  // protocol action id; 0 for ids outside the tables (nothing is added).
  int SiteEventId(int protocolEventId) const;
  int SiteActionType(int protocolActionId) const;
  // The server id made for an entity, 0 when none was (nothing is added).
  uint32_t CentralIdOfServer(uint64_t serverId) const;
  uint64_t ServerIdOfEntity(uint32_t centralId, int kind) const;
  // The kind of entity ServerIdOfEntity takes for a recording server.
  static constexpr int kRecordingServerKind = 1;

  // The protocol object is used by the worker and by the dispatcher's
  // thread; every call goes through this lock.
  std::mutex protocolLock;
  Borea1X::IBorea1XRPCProtocol *protocol = nullptr;
  // The fetches fill the server maps on the dispatcher's thread while the
  // worker's saves read them; the accessors above take this lock.
  mutable std::mutex entityMapLock;
  std::map<uint64_t, uint32_t> serverEntityMap;
  std::map<std::pair<uint32_t, int>, uint64_t> entityServerMap;
  std::map<int, int> eventIdMap;
  std::map<int, int> actionIdMap;

 private:
  // ---- Ids and site lists (CManagementServerAgentOneX.cpp) ----
  using TreeReader = std::function<void(const Borea1X::BOREA_DeviceTreeData &)>;
  // Fetches the whole entity tree and hands it to `read` under the
  // protocol lock; the engine's result code.
  int FetchDeviceTree(const char *logLine, const TreeReader &read);
  void PointProtocolAt(const QString &host, int32_t port);
  // Records the entity a server id was made from; a known id keeps its entry.
  void RegisterServerEntity(uint64_t serverId, uint32_t centralId, int kind);
};
