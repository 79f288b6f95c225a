// Metadata plug-in catalogue and node tags, node additional parameters,
// metadata source administration and string filter profiles.

struct PluginData {
  std::string version;
  std::string displayName;
  std::string info;
  // The member name is also the element name, so this spelling is part of the message format and
  // must stay as it is.
  std::string vender;
  std::string model;
  std::string manufacturer;
};
struct SourceDeviceData {
  std::string displayName;
  std::string info;
  // Holds numeric event ids for the device as a whole; SourceNodeSpecInfoItem has a list of the
  // same type for each kind of node.
  struct BITS32_IDList supportEventIdList;
  unsigned int maxCustomEvent;
};
struct ParentChildMapItem {
  // The `@` makes gSOAP write this member as an XML attribute of the item, while the members below
  // become child elements.
  @std::string pluginNodeId;
  std::string displayName;
  std::string info;
  // Struct members are written in declaration order, so the maximum comes before the minimum in
  // the message; swapping the two lines changes the schema.
  unsigned int maxAmount;
  unsigned int minAmount;
  // Children are named by id and not nested. If the item for "A" lists "B" and "C" here, their own
  // children are found by looking up the items whose pluginNodeId is "B" and "C".
  struct stringList childPluginNodeIdList;
};
struct ParentChildMapList {
  std::vector<struct ParentChildMapItem> item;
};
// Describes a tree in flat form: the root ids say where to start, and parentChildMapList gives the
// step from each parent to its children. Neither member is enough alone to rebuild the tree.
struct SourceNodeRelation {
  struct stringList rootPluginNodeIdList;
  struct ParentChildMapList parentChildMapList;
};
struct SourceNodeSpecInfoItem {
  // The same kind of key as in ParentChildMapItem, so the facts about a node are joined to its
  // place in the tree by comparing these strings.
  @std::string pluginNodeId;
  struct BITS32_IDList supportEventIdList;
  // Held by value, so a profile object exists in each item even when nothing has filled it. There
  // is no null to signal that a node has none.
  StringFilterProfile buildInStringFilterProfile;
};
struct SourceNodeSpecList {
  std::vector<struct SourceNodeSpecInfoItem> item;
};
// One plug-in with all that describes it: general data, limits of its source device, the node tree
// and the facts per node. The catalogue and the answer to an installation share this type, so a
// change affects both.
struct SupportMetadataPluginItem {
  @std::string pluginId;
  bool isDefault;
  std::string licenseType;
  std::string licenseName;
  struct PluginData pluginData;
  struct SourceDeviceData sourceDeviceData;
  struct SourceNodeRelation sourceNodeRelation;
  struct SourceNodeSpecList sourceNodeSpecList;
};
struct SupportMetadataPluginList {
  std::vector<struct SupportMetadataPluginItem> item;
};
struct BasicTagItem {
  std::string name;
  // Sent as a number from 0 to 255, because gSOAP treats unsigned char as a small integer.
  unsigned char format;
};
struct BasicTagItemList {
  std::vector<struct BasicTagItem> item;
};
// Groups the tags by plug-in node id, so tags with the same name under two nodes remain separate
// entries.
struct SourceNodeTagItem {
  @std::string pluginNodeId;
  struct BasicTagItemList tagList;
};
struct SourceNodeTagList {
  std::vector<struct SourceNodeTagItem> item;
};

struct rp__getSupportMetadataPluginInfoResponse {
  struct SupportMetadataPluginList supportMetadataPluginList;
};
int rp__getSupportMetadataPluginInfo(unsigned int sessionId, ULONG64 serverId,
                                     struct rp__getSupportMetadataPluginInfoResponse &r);
struct rp__getMetadataSourceNodeTagResponse {
  // This failure type appears where the request is keyed by strings, here and in
  // rp__uninstallMetadataSourceDevicePlugin; requests keyed by 64-bit device ids use
  // FailConfigItemList.
  struct FailConfigItem2List failList;
  struct SourceNodeTagList sourceNodeTagList;
};
int rp__getMetadataSourceNodeTag(unsigned int sessionId, ULONG64 serverId, struct stringList pluginNodeIdList,
                                 struct rp__getMetadataSourceNodeTagResponse &r);

// Node additional parameters.
struct MetadataDisplayZone {
  // The zone is a corner and a size, not two corners. With left 0.1 and width 0.5 the right edge
  // is at 0.6.
  float top;
  float left;
  float width;
  float height;
};
struct MetadataOSDInfo {
  std::string font;
  unsigned int fontSize;
  bool boldFace;
  unsigned int textColor;
  unsigned int textEdgeColor;
  unsigned int backgroundColor;
  bool displayWithAssociateCamera;
  unsigned int displayFreshMode;
  unsigned int displayTimeout;
  // Nested by value, so the zone is part of each OSD record and cannot be marked as absent.
  struct MetadataDisplayZone displayZone;
};
struct MetadataNodeInfo {
  // The key of the record, written as an attribute. It tells the entries of a MetadataNodeInfoList
  // apart, since the set operation has no separate device parameter.
  @ULONG64 deviceId;
  // The flag and dbFilterProfileId are both plain values, so the id is present whatever the flag
  // says. Look at the flag before using the id.
  bool useDefaultFilterProfile;
  ULONG64 dbFilterProfileId;
  // Paired with retentionDays in the same way: the number is there even when the flag is false, so
  // a 0 in it does not by itself mean that no retention is set.
  bool individualRetention;
  unsigned int retentionDays;
  struct AttributedScheduleList schedules;
  struct MetadataOSDInfo osdInfo;
};
struct MetadataNodeInfoList {
  std::vector<struct MetadataNodeInfo> item;
};
struct rp__getMetadataSourceNodeAdditionalParameterResponse {
  // Nodes that failed are listed apart from those that were read, so a short metadataNodeInfoList
  // should be compared with this list.
  struct FailConfigItemList failList;
  struct MetadataNodeInfoList metadataNodeInfoList;
};
int rp__getMetadataSourceNodeAdditionalParameter(unsigned int sessionId, ULONG64 serverId,
                                                 struct BITS64_IDList sourceNodeIdList,
                                                 struct rp__getMetadataSourceNodeAdditionalParameterResponse &r);
struct rp__setMetadataSourceNodeAdditionalParameterResponse {
  struct FailConfigItemList failList;
};
// Takes the list type that the matching get returns. Each record is complete, with no optional
// members, so read a node first and change only what is needed; an unset field would be sent with
// whatever value it holds.
int rp__setMetadataSourceNodeAdditionalParameter(unsigned int sessionId, unsigned int commitId, ULONG64 serverId,
                                                 struct MetadataNodeInfoList metadataNodeInfoList,
                                                 struct rp__setMetadataSourceNodeAdditionalParameterResponse &r);

// Metadata source administration.
struct MetadataDBInfo {
  std::string location;
  // Both sizes are 64-bit, so keep them in 64-bit variables; a 32-bit copy would cut off values
  // above 4294967295.
  ULONG64 totalSize;
  ULONG64 freeSize;
};
// Ties the nodes of one source device to its id. The request and the answer of
// rp__setMetadataNodeTreeList both use this layout.
struct MetadataNodeTreeItem {
  ULONG64 sourceDeviceId;
  struct EntityList sourceNodeList;
};
struct MetadataNodeTreeList {
  std::vector<struct MetadataNodeTreeItem> item;
};
struct rp__testConnectMetadataSourceDeviceResponse {
  // The handle of the started test. Keep it, because rp__getTestConnectMetadataSourceDeviceResult
  // needs it.
  unsigned int testId;
};
// First of two calls: this one answers with a testId, and the result is then asked for with that
// id and the same serverId. It takes no commitId, unlike the operations that store settings.
int rp__testConnectMetadataSourceDevice(unsigned int sessionId, ULONG64 serverId, std::string pluginId,
                                        XML inputXMLString, unsigned int testTotalTime,
                                        struct rp__testConnectMetadataSourceDeviceResponse &r);
// The answer declares no members, so the outcome of the test has no element of its own and must be
// taken from the result of the call.
struct rp__getTestConnectMetadataSourceDeviceResultResponse { };
int rp__getTestConnectMetadataSourceDeviceResult(unsigned int sessionId, ULONG64 serverId, unsigned int testId,
                                                 struct rp__getTestConnectMetadataSourceDeviceResultResponse &r);
struct rp__getMetadataDBInfoResponse {
  struct MetadataDBInfo metadataDBInfo;
};
int rp__getMetadataDBInfo(unsigned int sessionId, ULONG64 serverId, struct rp__getMetadataDBInfoResponse &r);
struct rp__installMetadataSourceDevicePluginResponse {
  // The same record as in the catalogue, so a client can show the new plug-in without reading the
  // whole catalogue again.
  struct SupportMetadataPluginItem installInfo;
};
// No parameter names the plug-in or has room for its package; the caller learns from installInfo
// what was installed.
int rp__installMetadataSourceDevicePlugin(unsigned int sessionId, unsigned int commitId, ULONG64 serverId,
                                          struct rp__installMetadataSourceDevicePluginResponse &r);
struct rp__uninstallMetadataSourceDevicePluginResponse {
  struct FailConfigItem2List failList;
};
// Takes several plug-in ids at once, and failList can name the ones that were not removed while
// others were.
int rp__uninstallMetadataSourceDevicePlugin(unsigned int sessionId, unsigned int commitId, ULONG64 serverId,
                                            struct stringList pluginIdList,
                                            struct rp__uninstallMetadataSourceDevicePluginResponse &r);
struct rp__getMetadataIconResponse {
  // The answer repeats the two id lists of the request but has no member for image data.
  struct stringList pluginIdList;
  struct stringList pluginNodeIdList;
};
int rp__getMetadataIcon(unsigned int sessionId, ULONG64 serverId, struct stringList pluginIdList,
                        struct stringList pluginNodeIdList, struct rp__getMetadataIconResponse &r);
struct rp__setMetadataNodeTreeListResponse {
  struct FailConfigItemList failList;
  // The answer brings back a tree besides the failures, in the same type as the request. Use the
  // returned tree rather than assuming it equals the one sent.
  struct MetadataNodeTreeList metadataNodeTreeList;
};
int rp__setMetadataNodeTreeList(unsigned int sessionId, unsigned int commitId, ULONG64 serverId,
                                struct MetadataNodeTreeList metadataNodeTreeList,
                                struct rp__setMetadataNodeTreeListResponse &r);
struct rp__setMetadataSourceNodeUIParameterResponse {
  // The XML type holds a ready XML fragment that gSOAP places in the message as it stands, so the
  // text has to be well formed. There is no failList; any detail must come from this fragment.
  XML resultXMLString;
};
int rp__setMetadataSourceNodeUIParameter(unsigned int sessionId, unsigned int commitId, ULONG64 serverId,
                                         XML inputXMLString,
                                         struct rp__setMetadataSourceNodeUIParameterResponse &r);
struct rp__getMetadataSourceNodeUIParameterResponse {
  XML resultXMLString;
};
// Reading also needs an input document: besides the server, no parameter says which node is meant,
// so that choice has to be made in the XML.
int rp__getMetadataSourceNodeUIParameter(unsigned int sessionId, ULONG64 serverId, XML inputXMLString,
                                         struct rp__getMetadataSourceNodeUIParameterResponse &r);
struct rp__setMetadataSourceDeviceUIParameterResponse {
  XML resultXMLString;
};
// The device-level twin of rp__setMetadataSourceNodeUIParameter. The signatures match, so only the
// operation name keeps the two levels apart.
int rp__setMetadataSourceDeviceUIParameter(unsigned int sessionId, unsigned int commitId, ULONG64 serverId,
                                           XML inputXMLString,
                                           struct rp__setMetadataSourceDeviceUIParameterResponse &r);
struct rp__getMetadataSourceDeviceUIParameterResponse {
  XML resultXMLString;
};
int rp__getMetadataSourceDeviceUIParameter(unsigned int sessionId, ULONG64 serverId, XML inputXMLString,
                                           struct rp__getMetadataSourceDeviceUIParameterResponse &r);
struct rp__getMetadataSourceNodePropertyUIInfoResponse {
  XML resultXMLString;
};
// Same parameters as rp__getMetadataSourceNodeUIParameter, so the compiler will not notice if one
// is called in place of the other.
int rp__getMetadataSourceNodePropertyUIInfo(unsigned int sessionId, ULONG64 serverId, XML inputXMLString,
                                            struct rp__getMetadataSourceNodePropertyUIInfoResponse &r);
struct rp__getMetadataSourceDevicePropertyUIInfoResponse {
  XML resultXMLString;
};
int rp__getMetadataSourceDevicePropertyUIInfo(unsigned int sessionId, ULONG64 serverId, XML inputXMLString,
                                              struct rp__getMetadataSourceDevicePropertyUIInfoResponse &r);

// String filter profiles: one element name, `stringFilterProfileList`, stands
// for three types; each element reads the type of its own declaration.
struct rp__addStringFilterProfilesResponse {
  struct FailConfigItemList *failList;
};
// Here the element holds full profiles, as it does in the modify operation and in the answer of
// rp__getStringFilterProfiles.
int rp__addStringFilterProfiles(unsigned int sessionId, unsigned int commitId,
                                StringFilterProfileList *stringFilterProfileList,
                                struct rp__addStringFilterProfilesResponse &r);
struct rp__modifyStringFilterProfilesResponse {
  struct FailConfigItemList *failList;
};
int rp__modifyStringFilterProfiles(unsigned int sessionId, unsigned int commitId,
                                   StringFilterProfileList *stringFilterProfileList,
                                   struct rp__modifyStringFilterProfilesResponse &r);
struct rp__removeStringFilterProfilesResponse {
  struct FailConfigItemList *failList;
};
// Needs only the ids, under a different element name from the list of full profiles.
int rp__removeStringFilterProfiles(unsigned int sessionId, unsigned int commitId,
                                   struct BITS64_IDList *stringFilterProfileIdList,
                                   struct rp__removeStringFilterProfilesResponse &r);
struct rp__getStringFilterProfilesResponse {
  struct FailConfigItemList *failList;
  // Either pointer may be null, so an answer can arrive without profiles, without failures or
  // without both.
  StringFilterProfileList *stringFilterProfileList;
};
int rp__getStringFilterProfiles(unsigned int sessionId, struct BITS64_IDList *stringFilterProfileIdList,
                                struct rp__getStringFilterProfilesResponse &r);
struct rp__setStringFilterProfileListResponse { };
// Takes the simple item type for writing, while the get below answers with the read variant. The
// lists are not interchangeable, and there is no failList to single out a bad entry.
int rp__setStringFilterProfileList(unsigned int sessionId, unsigned int commitId,
                                   SysConfigBasicSimpleItemList *stringFilterProfileList,
                                   struct rp__setStringFilterProfileListResponse &r);
struct rp__getStringFilterProfileListResponse {
  SysConfigReadBasicSimpleItemList *stringFilterProfileList;
};
int rp__getStringFilterProfileList(unsigned int sessionId, struct rp__getStringFilterProfileListResponse &r);
