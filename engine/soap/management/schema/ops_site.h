// Panorama and carousel lists, E-Maps (images travel as MIME attachments,
// never inside these elements), server and device lists, and changes of
// device units and server lists. The E-Map image records and answers are
// declared with the first generation's (shared/emap_images.h).

#import "shared/emap_images.h"

struct rp__getPanoramaListResponse {
  // A null pointer leaves the element out, while an empty list is still written as an element.
  // Readers should handle both.
  struct PanoramaList *panoramaList;
};
int rp__getPanoramaList(unsigned int sessionId, struct rp__getPanoramaListResponse &r);
struct rp__setPanoramaListResponse { };
// Takes the type that the get returns, so the usual cycle is to read, change and send back. The
// empty answer cannot tell which entry was refused.
int rp__setPanoramaList(unsigned int sessionId, unsigned int commitId, struct PanoramaList *panoramaList,
                        struct rp__setPanoramaListResponse &r);
struct rp__getCarouselListResponse {
  struct CarouselList *carouselList;
};
int rp__getCarouselList(unsigned int sessionId, struct rp__getCarouselListResponse &r);
struct rp__setCarouselListResponse { };
// Works like rp__setPanoramaList, on carousels.
int rp__setCarouselList(unsigned int sessionId, unsigned int commitId, struct CarouselList *carouselList,
                        struct rp__setCarouselListResponse &r);

struct rp__getEMapTreeListResponse {
  EMapTreeList *eMapTreeList;
};
int rp__getEMapTreeList(unsigned int sessionId, struct rp__getEMapTreeListResponse &r);
struct rp__setEMapTreeListResponse { };
// Sends the tree only. The images have their own operations, each addressing one image by its id.
int rp__setEMapTreeList(unsigned int sessionId, unsigned int commitId, EMapTreeList *eMapTreeList,
                        struct rp__setEMapTreeListResponse &r);
int rp__getEMapImageIDList(unsigned int sessionId, struct rp__getEMapImageIDListResponse &r);
int rp__getEMapIconImageIDList(unsigned int sessionId, struct rp__getEMapIconImageIDListResponse &r);
int rp__getEMapImage(unsigned int sessionId, int id, struct rp__getEMapImageResponse &r);
int rp__getEMapIconImage(unsigned int sessionId, int id, struct rp__getEMapIconImageResponse &r);
int rp__setEMapImage(unsigned int sessionId, unsigned int commitId, int id, struct rp__setEMapImageResponse &r);
// iconType comes before id and both are int, so swapped arguments still compile. rp__setEMapImage
// has no such extra parameter.
int rp__setEMapIconImage(unsigned int sessionId, unsigned int commitId, int iconType, int id,
                         struct rp__setEMapIconImageResponse &r);

struct rp__getServerListResponse {
  // Servers that could not be read are listed here, so serverList may be shorter than the request.
  struct FailConfigItem6List failList;
  struct ServerEntityList serverList;
};
int rp__getServerList(unsigned int sessionId, struct ServerIDItemList serverIdList,
                      struct rp__getServerListResponse &r);
struct rp__getDeviceListResponse {
  struct FailConfigItemList failList;
  struct EntityList deviceList;
};
int rp__getDeviceList(unsigned int sessionId, ULONG64 serverId, struct BITS64_IDList unitDeviceIdList,
                      struct rp__getDeviceListResponse &r);

struct AllocatedChildIdItem {
  ULONG64 unitDeviceId;
  // A list in spite of its singular name: one unit device can receive several child ids, for
  // example unit 7 with children 71 and 72.
  struct BITS64_IDList childId;
};
struct AllocatedChildIdList {
  std::vector<struct AllocatedChildIdItem> item;
};
struct rp__addUnitDevicesResponse {
  // Uses the failure report type to carry allocated ids, and the answer has no failList. Code that
  // looks for failures by that member name will not find them here.
  struct FailConfigItemList allocatedIdList;
  struct AllocatedChildIdList allocatedChildIdList;
};
int rp__addUnitDevices(unsigned int sessionId, unsigned int commitId, ULONG64 serverId,
                       struct EntityList unitDeviceList, struct rp__addUnitDevicesResponse &r);
struct rp__modifyUnitDevicesResponse {
  struct FailConfigItemList failList;
  // A modification can also allocate child ids, so take them over here as after
  // rp__addUnitDevices.
  struct AllocatedChildIdList allocatedChildIdList;
};
int rp__modifyUnitDevices(unsigned int sessionId, unsigned int commitId, ULONG64 serverId,
                          struct EntityList unitDeviceList, struct rp__modifyUnitDevicesResponse &r);
struct rp__removeUnitDevicesResponse {
  struct FailConfigItemList failList;
};
// Needs only unit ids. The answer has no child list, so a client must drop the children it had
// stored for a removed unit itself.
int rp__removeUnitDevices(unsigned int sessionId, unsigned int commitId, ULONG64 serverId,
                          struct BITS64_IDList unitDeviceIdList, struct rp__removeUnitDevicesResponse &r);
struct rp__modifyDeviceBasicInfoResponse {
  struct FailConfigItemList failList;
};
// Shares EntityList with the add and modify operations, but its answer cannot bring new child ids.
int rp__modifyDeviceBasicInfo(unsigned int sessionId, unsigned int commitId, ULONG64 serverId,
                              struct EntityList deviceBasicInfoList,
                              struct rp__modifyDeviceBasicInfoResponse &r);
struct rp__setServerListResponse {
  struct FailConfigItem6List failList;
};
// Takes ServerEntityBasicConfigList, not the ServerEntityList that rp__getServerList returns, so
// entries that were read must be converted first.
int rp__setServerList(unsigned int sessionId, unsigned int commitId,
                      struct ServerEntityBasicConfigList serverList, struct rp__setServerListResponse &r);
struct rp__removeServerListResponse {
  struct FailConfigItem6List failList;
};
int rp__removeServerList(unsigned int sessionId, unsigned int commitId, struct ServerIDItemList serverIdList,
                         struct rp__removeServerListResponse &r);
